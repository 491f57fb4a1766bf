// Windows: the window program's path, folder and name from its command line.
#include "app/win32/ProgramPath.h"

#include <gtest/gtest.h>

namespace {

struct CCommandLineCase {
    const char* pszCommandLine;
    const char* pszPath;
    const char* pszDir;
};

void PrintTo(const CCommandLineCase& c, std::ostream* pOut)
{
    *pOut << "[" << c.pszCommandLine << "]";
}

class ProgramPathTest : public ::testing::TestWithParam<CCommandLineCase> {};

TEST_P(ProgramPathTest, ThePathAndFolderComeFromTheStartOfTheCommandLine)
{
    const CCommandLineCase& c = GetParam();
    const std::string strPath = ProgramPathOfCommandLine(c.pszCommandLine);
    EXPECT_EQ(strPath, c.pszPath);
    EXPECT_EQ(ProgramDirOfPath(strPath), c.pszDir);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ProgramPathTest,
    ::testing::Values(
        CCommandLineCase{R"("C:\Program Files\Quellbrook\LTSM_Update.exe" /C3)",
                         R"(C:\Program Files\Quellbrook\LTSM_Update.exe)", R"(C:\Program Files\Quellbrook\)"},
        CCommandLineCase{R"(C:\Tools\LTSM_Update.exe)", R"(C:\Tools\LTSM_Update.exe)", R"(C:\Tools\)"},
        CCommandLineCase{R"(C:\Tools\LTSM_Update.exe /C5 -C7)", R"(C:\Tools\LTSM_Update.exe)", R"(C:\Tools\)"},
        // Started by its bare name from a console in its own folder.
        CCommandLineCase{"LTSM_Update /C5", "LTSM_Update", ""}, CCommandLineCase{"LTSM_Update", "LTSM_Update", ""},
        // Blanks after the opening quote go with it.
        CCommandLineCase{R"("  C:\Tools\LTSM_Update.exe")", R"(C:\Tools\LTSM_Update.exe)", R"(C:\Tools\)"},
        // A quoted path without its closing quote is no path at all.
        CCommandLineCase{R"("C:\Tools\LTSM_Update.exe /C3)", "", ""}, CCommandLineCase{"", "", ""}));

TEST(ProgramNameTest, TheApplicationNameIsTheFileNameWithoutFolderAndExtension)
{
    EXPECT_EQ(ProgramNameOfPath(R"(C:\Program Files\Quellbrook\LTSM_Update.exe)"), "LTSM_Update");
    EXPECT_EQ(ProgramNameOfPath(R"(C:\Tools\v1.2\Base Update.EXE)"), "Base Update");
    EXPECT_EQ(ProgramNameOfPath("LTSM_Update"), "LTSM_Update");
}

}  // namespace
