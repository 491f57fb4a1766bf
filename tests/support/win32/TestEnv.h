#pragma once
// Windows: setting an environment variable for a test (an empty value
// removes it).
#include <cstdlib>
#include <optional>
#include <string>

inline void SetTestEnv(const char* pszName, const std::optional<std::string>& value)
{
    _putenv_s(pszName, value ? value->c_str() : "");
}
