#include "platform/FileText.h"

#include <gtest/gtest.h>

namespace {

struct CUtf8Case {
    const char* name;
    std::string bytes;
    bool bValid;
};

class Utf8ValidityTest : public ::testing::TestWithParam<CUtf8Case> {};

TEST_P(Utf8ValidityTest, IsRecognised)
{
    EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().bValid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ValidityTest,
    ::testing::Values(CUtf8Case{"Ascii", "cafe 1.2", true}, CUtf8Case{"TwoBytes", "caf\xC3\xA9", true},
                      CUtf8Case{"ThreeBytes", "\xE2\x82\xAC", true}, CUtf8Case{"FourBytes", "\xF0\x9F\x93\xA1", true},
                      CUtf8Case{"Latin1Byte", "caf\xE9", false}, CUtf8Case{"StrayContinuation", "\x80", false},
                      CUtf8Case{"Truncated", "caf\xC3", false}, CUtf8Case{"OverlongSlash", "\xC0\xAF", false},
                      CUtf8Case{"OverlongThree", "\xE0\x80\xAF", false}, CUtf8Case{"Surrogate", "\xED\xA0\x80", false},
                      CUtf8Case{"AboveUnicode", "\xF4\x90\x80\x80", false},
                      CUtf8Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", false}),
    [](const ::testing::TestParamInfo<CUtf8Case>& param) { return std::string(param.param.name); });

TEST(FileTextTest, ValidUtf8PassesUnchanged)
{
    EXPECT_EQ(FileTextToUtf8("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(FileTextTest, OtherTextIsReadAsWindows1252)
{
    // "café" and the euro sign, as a Windows editor saves them.
    EXPECT_EQ(FileTextToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    // Curly quotes and the trade mark sign from the 0x80-0x9F row.
    EXPECT_EQ(FileTextToUtf8("\x93x\x94\x99"), "\xE2\x80\x9Cx\xE2\x80\x9D\xE2\x84\xA2");
    // A byte the code page leaves undefined becomes the C1 control of its number.
    EXPECT_EQ(FileTextToUtf8("\x81"), "\xC2\x81");
    EXPECT_EQ(FileTextToUtf8("\xFF"), "\xC3\xBF");
}

}  // namespace
