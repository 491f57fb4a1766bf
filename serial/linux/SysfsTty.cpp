// Linux: where sysfs tells about a tty.
#include "serial/linux/SysfsTty.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

std::string SysfsRootFromEnvironment()
{
    const char* pszRoot = std::getenv("LTSM_SYSFS_ROOT");
    std::error_code ec;
    // Unset, empty or non-directory values all fall back to the real root.
    if (pszRoot != nullptr && *pszRoot != '\0' && fs::is_directory(pszRoot, ec))
        return pszRoot;
    return "/sys";
}

std::string SysfsTtyName(const fs::path& resolvedDevice, const fs::path& devDir)
{
    const fs::path below = resolvedDevice.lexically_normal().lexically_relative(devDir.lexically_normal());
    // Empty or "." is devDir itself, and a leading ".." lies outside it. For example, /dev/pts/3
    // against /dev gives pts/3, which becomes pts!3.
    if (below.empty() || below == "." || *below.begin() == "..")
        return {};
    std::string strName = below.generic_string();
    std::replace(strName.begin(), strName.end(), '/', '!');
    return strName;
}
