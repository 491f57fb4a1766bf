// Linux: finding a tty in sysfs, and which sysfs tree the programs read.
#include "serial/linux/SysfsTty.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

// One case: a device path, the device directory it is taken relative to, and the sysfs name
// expected for it; an empty expected name means the path is refused.
struct CNameCase {
    const char* pszLabel;
    const char* pszDevice;
    const char* pszDevDir;
    const char* pszExpected;
};

// Each instantiated case runs the one test below with its own CNameCase row.
class SysfsTtyNameTest : public ::testing::TestWithParam<CNameCase> {};

TEST_P(SysfsTtyNameTest, NamesTheTtyAsTheKernelDoes)
{
    // The rows show the rule: the part of the path below the device directory, with each inner
    // slash turned into '!', so /dev/pts/3 under /dev gives pts!3 and /dev/a/b/c gives a!b!c; a
    // trailing slash on the directory changes nothing.
    EXPECT_EQ(SysfsTtyName(GetParam().pszDevice, GetParam().pszDevDir), GetParam().pszExpected);
}

// The label lambda turns pszLabel into the test name suffix, so labels must be unique and valid
// gtest names; the refused rows cover the directory itself, a path outside it, a prefix that
// matches only as text, a climb out through "..", and a relative path.
INSTANTIATE_TEST_SUITE_P(Devices, SysfsTtyNameTest,
                         ::testing::Values(CNameCase{"UsbAdapter", "/dev/ttyUSB0", "/dev", "ttyUSB0"},
                                           CNameCase{"Uart", "/dev/ttyS12", "/dev", "ttyS12"},
                                           CNameCase{"PseudoTerminal", "/dev/pts/3", "/dev", "pts!3"},
                                           CNameCase{"TwoLevelsDown", "/dev/a/b/c", "/dev", "a!b!c"},
                                           CNameCase{"DevDirWithSlash", "/dev/ttyACM1", "/dev/", "ttyACM1"},
                                           CNameCase{"OtherDevDir", "/tmp/x/dev/ttyUSB3", "/tmp/x/dev", "ttyUSB3"},
                                           CNameCase{"DevDirItself", "/dev", "/dev", ""},
                                           CNameCase{"OutsideDevDir", "/tmp/ttyUSB0", "/dev", ""},
                                           CNameCase{"NameThatOnlyStartsLikeIt", "/devx/ttyUSB0", "/dev", ""},
                                           CNameCase{"EscapesUpwards", "/dev/../tmp/ttyUSB0", "/dev", ""},
                                           CNameCase{"RelativePath", "ttyUSB0", "/dev", ""}),
                         [](const auto& testInfo) { return std::string(testInfo.param.pszLabel); });

// The states LTSM_SYSFS_ROOT can be in; only Directory moves the expected root away from /sys.
enum class ERootVariable { Unset, Empty, Directory, Missing, File };

class SysfsRootTest : public ::testing::TestWithParam<ERootVariable> {};

TEST_P(SysfsRootTest, TakesTheVariableOnlyWhenItNamesADirectory)
{
    CTestDir scratch;
    // A real plain file, so the File case names something that exists but is not a directory.
    std::ofstream(scratch.File("file")) << "x";
    // Left as nullopt for Unset, so the variable is not set at all, which differs from the Empty
    // case's empty string.
    std::optional<std::string> value;
    std::string strExpected = "/sys";
    switch (GetParam()) {
    case ERootVariable::Unset:
        break;
    case ERootVariable::Empty:
        value = "";
        break;
    case ERootVariable::Directory:
        value = scratch.Path();
        strExpected = scratch.Path();
        break;
    case ERootVariable::Missing:
        value = scratch.File("missing");
        break;
    case ERootVariable::File:
        value = scratch.File("file");
        break;
    }
    // The variable holds the case's value while SysfsRootFromEnvironment runs, and every value but
    // an existing directory must give /sys.
    CScopedEnv variable("LTSM_SYSFS_ROOT", value);
    EXPECT_EQ(SysfsRootFromEnvironment(), strExpected);
}

INSTANTIATE_TEST_SUITE_P(Variable, SysfsRootTest,
                         ::testing::Values(ERootVariable::Unset, ERootVariable::Empty, ERootVariable::Directory,
                                           ERootVariable::Missing, ERootVariable::File));

}  // namespace
