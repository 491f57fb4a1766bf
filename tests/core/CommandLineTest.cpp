// The window program's command line and its program directory.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// A case's args come after the program name; nPreset is the expected value, with −1 meaning
// untouched.
struct CPresetCase {
    const char* name;
    std::vector<std::string> args;
    int nPreset;
};

class PortPresetTest : public ::testing::TestWithParam<CPresetCase> {};

TEST_P(PortPresetTest, OnlyAValidUpperCaseCSwitchPresetsThePort)
{
    // Starts at −1, so each case expecting −1 proves Parse left the value as it was.
    int8_t nPreset = -1;
    CCommandLine(nPreset).Parse(GetParam().args);
    EXPECT_EQ(nPreset, GetParam().nPreset);
}

// Only 1 to 100 after an upper-case C switched by '/' or '-' is taken. Digits are read up to the
// first non-digit ("12abc" gives 12). Values past 32 or 64 bits are refused rather than wrapped to
// 5. A later invalid switch keeps the earlier value, and the last valid one wins.
INSTANTIATE_TEST_SUITE_P(Switches, PortPresetTest,
                         ::testing::Values(CPresetCase{"None", {}, -1}, CPresetCase{"Slash", {"/C5"}, 5},
                                           CPresetCase{"Dash", {"-C5"}, 5}, CPresetCase{"LowerCase", {"/c5"}, -1},
                                           CPresetCase{"Zero", {"/C0"}, -1}, CPresetCase{"AboveHundred", {"/C101"}, -1},
                                           CPresetCase{"Hundred", {"/C100"}, 100}, CPresetCase{"NoNumber", {"/C"}, -1},
                                           CPresetCase{"NoSwitchCharacter", {"C5"}, -1},
                                           CPresetCase{"InvalidSecondChangesNothing", {"/C5", "/C0"}, 5},
                                           CPresetCase{"LastWins", {"/C5", "/C7"}, 7},
                                           CPresetCase{"SpaceMakesTwoArguments", {"/C", "5"}, -1},
                                           CPresetCase{"AtoiReading", {"/C12abc"}, 12},
                                           CPresetCase{"Negative", {"/C-3"}, -1},
                                           CPresetCase{"LeadingZerosAndSign", {"/C+007"}, 7},
                                           CPresetCase{"WrapsTo5In32Bits", {"/C4294967301"}, -1},
                                           CPresetCase{"WrapsTo5In64Bits", {"/C18446744073709551621"}, -1},
                                           CPresetCase{"HugeAfterValidKeepsIt", {"/C5", "/C99999999999999999999"}, 5},
                                           CPresetCase{"OtherSwitchesIgnored", {"/X", "-C3", "--help"}, 3}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// argv0 is split into the folder, kept with its trailing slash, and the name without extension.
struct CPathCase {
    const char* name;
    std::string argv0;
    std::string dir;
    std::string program;
};

class ProgramPathTest : public ::testing::TestWithParam<CPathCase> {};

TEST_P(ProgramPathTest, DirectoryUpToTheLastSlashAndNameWithoutExtension)
{
    // A bare name has an empty folder, so the caller can prepend it unchanged.
    EXPECT_EQ(ProgramDirOf(GetParam().argv0), GetParam().dir);
    // Only the extension after the last dot is dropped: "orvendale-update.bin" gives
    // "orvendale-update".
    EXPECT_EQ(ProgramNameOf(GetParam().argv0), GetParam().program);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramPathTest,
    ::testing::Values(CPathCase{"FullPath", "/opt/ltsm/bin/LTSM_Update", "/opt/ltsm/bin/", "LTSM_Update"},
                      CPathCase{"PathWithBlanks", "/opt/Quellbrook Systems/LTSM_Update", "/opt/Quellbrook Systems/",
                                "LTSM_Update"},
                      CPathCase{"BareName", "LTSM_Update", "", "LTSM_Update"},
                      CPathCase{"Relative", "./LTSM_Update", "./", "LTSM_Update"},
                      CPathCase{"Extension", "/x/orvendale-update.bin", "/x/", "orvendale-update"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
