#pragma once
// Linux: setting an environment variable for a test.
#include <cstdlib>
#include <optional>
#include <string>

inline void SetTestEnv(const char* pszName, const std::optional<std::string>& value)
{
    if (value)
        setenv(pszName, value->c_str(), 1);
    else
        unsetenv(pszName);
}
