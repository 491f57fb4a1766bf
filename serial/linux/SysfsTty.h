#pragma once
// Linux: where sysfs tells about a tty.
#include <filesystem>
#include <string>

// The sysfs root of this computer, or the one the environment variable
// LTSM_SYSFS_ROOT names when that is a directory (a fake tree for tests and
// the simulated Base).
std::string SysfsRootFromEnvironment();

// The name sysfs gives the tty at resolvedDevice (a path without links):
// its path below devDir with every '/' written as '!', as the kernel names
// it ("ttyUSB0", "pts!3" for /dev/pts/3); empty for a path not below devDir.
std::string SysfsTtyName(const std::filesystem::path& resolvedDevice, const std::filesystem::path& devDir = "/dev");
