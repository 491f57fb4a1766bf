// What the command line prints: text from files made safe for a terminal,
// and JSON that stays valid UTF-8.
#include "app/UpdateReport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct CTextCase {
    const char* name;
    std::string fromFile;  // a status line as the description file gives it
    std::string terminal;  // as the terminal shows it
    std::string json;      // inside the JSON string
};

class ReportTextTest : public ::testing::TestWithParam<CTextCase> {};

TEST_P(ReportTextTest, TerminalAndJsonShowFileTextSafely)
{
    std::ostringstream out;
    std::ostringstream err;
    MakeTerminalReport(out, err)->Status(GetParam().fromFile);
    EXPECT_EQ(out.str(), GetParam().terminal + "\n");

    std::ostringstream json;
    MakeJsonReport(json)->Status(GetParam().fromFile);
    EXPECT_EQ(json.str(), "{\"event\":\"status\",\"text\":\"" + GetParam().json + "\"}\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReportTextTest,
    ::testing::Values(CTextCase{"Ascii", "v 2.31", "v 2.31", "v 2.31"},
                      CTextCase{"Utf8PassesThrough", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC",
                                "caf\xC3\xA9 \xE2\x82\xAC"},
                      CTextCase{"Windows1252IsReadAsSuch", "caf\xE9", "caf\xC3\xA9", "caf\\u00e9"},
                      CTextCase{"C0ControlsEscaped", "a\x1B[2Jb", "a\\x1B[2Jb", "a\\u001b[2Jb"},
                      CTextCase{"C1ControlsEscapedLikeC0",
                                "a\xC2\x9B"
                                "2Jb",
                                "a\\x9B2Jb", "a\\u009b2Jb"},
                      CTextCase{"C1FromWindows1252Gap", "a\x81z\xE9", "a\\x81z\xC3\xA9", "a\\u0081z\\u00e9"},
                      CTextCase{"BidiOverrideEscaped",
                                "fw\xE2\x80\xAE"
                                "nib.exe",
                                "fw\\u202Enib.exe", "fw\\u202enib.exe"},
                      CTextCase{"QuotesAndBackslash", "a\"b\\c", "a\"b\\c", "a\\\"b\\\\c"}),
    [](const ::testing::TestParamInfo<CTextCase>& param) { return std::string(param.param.name); });

}  // namespace
