#pragma once
#include <string>

// The per-user store of integer settings, by section and entry.
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    virtual int GetInt(const std::string& strSection, const std::string& strEntry, int nDefault) = 0;
    virtual void SetInt(const std::string& strSection, const std::string& strEntry, int nValue) = 0;
};

inline constexpr char SETTINGS_SECTION[] = "Settings";
inline constexpr char COM_PORT_ENTRY[] = "ComPort";
