/*
 * Keeps integer settings in one map whose key is the section and entry joined by '/'. GetInt
 * returns what SetInt last stored for that pair, or the caller's default when nothing was stored.
 */
#pragma once
#include "platform/SettingsStore.h"

#include <map>
#include <string>

// Settings kept in memory for one test.
class CMemorySettingsStore : public ISettingsStore {
public:
    int GetInt(const std::string& strSection, const std::string& strEntry, int nDefault) override
    {
        // Section "a" with entry "b/c" and section "a/b" with entry "c" share the key "a/b/c".
        const auto it = values.find(strSection + "/" + strEntry);
        return it == values.end() ? nDefault : it->second;
    }
    void SetInt(const std::string& strSection, const std::string& strEntry, int nValue) override
    {
        values[strSection + "/" + strEntry] = nValue;
    }

    std::map<std::string, int> values;
};
