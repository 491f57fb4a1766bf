#pragma once
#include "TestEnv.h"

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, given nothing, removes) an environment variable for one scope and
// puts the old value back at its end.
class CScopedEnv {
public:
    CScopedEnv(const char* pszName, const std::optional<std::string>& value) : m_pszName(pszName)
    {
        if (const char* pszOld = std::getenv(pszName))
            m_old = pszOld;
        Set(value);
    }
    ~CScopedEnv() { Set(m_old); }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    void Set(const std::optional<std::string>& value) const { SetTestEnv(m_pszName, value); }

    const char* m_pszName;
    std::optional<std::string> m_old;
};
