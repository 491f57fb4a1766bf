// The texts that report how a transfer ended.
#include "update/Outcome.h"

#include <gtest/gtest.h>

namespace {

// Common text appended after each failure head in the parameterized cases; it ends with two line
// breaks.
const std::string TAIL =
    "\n\nFirmware update terminated.\n\nIf some of the firmware file was transferred, the firmware in the "
    "Orvendale ATZB Base may be corrupt.     \n\nYou should retry the firmware update procedure.\n\n"
    "If you continue to have problems, contact Quellbrook Systems for support.\n"
    "     Office hours 8:00 am to 4:30 pm Pacific Time\n"
    "     (503) 555-0147\n     support@quellbrook-systems.example\n     www.quellbrook-systems.example\n\n";

// The completed ending sets bCompleted and has its own caption and the information icon, unlike
// the failure endings tested below.
TEST(OutcomeTest, CompletedUpdateIsReportedWithInformationIcon)
{
    const COutcome outcome = DescribeOutcome(EBootLoaderEnding::E8_Completed);
    EXPECT_TRUE(outcome.bCompleted);
    EXPECT_EQ(outcome.strResultLine, "Orvendale ATZB Base firmware successfully updated");
    EXPECT_EQ(outcome.message,
              (CMessage{"The Orvendale ATZB Base firmware has been successfully updated.     ",
                        "Firmware Update Complete", EMessageIcon::Information}));
}

// The unopenable image gets no result line, no tail and no icon, which is why it is not among the
// failure cases.
TEST(OutcomeTest, UnopenableImageHasItsOwnBoxWithoutIconAndNoResultLine)
{
    const COutcome outcome = DescribeOutcome(EBootLoaderEnding::E5_ImageUnopenable);
    EXPECT_FALSE(outcome.bCompleted);
    EXPECT_EQ(outcome.strResultLine, "");
    EXPECT_EQ(outcome.message,
              (CMessage{"Unable to open the temporary firmware file.               ", "Firmware Update Error",
                        EMessageIcon::None}));
}

struct CHeadCase {
    EBootLoaderEnding ending;
    std::string head;
};

class FailureOutcomeTest : public ::testing::TestWithParam<CHeadCase> {};

// Every failure case shares the result line, the caption and the exclamation icon; only the head
// differs.
TEST_P(FailureOutcomeTest, FailureIsItsHeadFollowedByTheTail)
{
    const COutcome outcome = DescribeOutcome(GetParam().ending);
    EXPECT_FALSE(outcome.bCompleted);
    EXPECT_EQ(outcome.strResultLine, "Firmware update failed");
    EXPECT_EQ(outcome.message, (CMessage{GetParam().head + TAIL, "Firmware Update Error", EMessageIcon::Exclamation}));
}

// Some heads repeat: E1 and E6 give the same head, as do E4 and E7. Every head except that shared
// no-response one ends in five spaces before the tail.
INSTANTIATE_TEST_SUITE_P(
    Heads, FailureOutcomeTest,
    ::testing::Values(
        CHeadCase{EBootLoaderEnding::E1_NoVersionReply, "No response from the Orvendale ATZB Base."},
        CHeadCase{EBootLoaderEnding::E2_InvalidVersionReply,
                  "Invalid version response from the Orvendale ATZB Base.     "},
        CHeadCase{EBootLoaderEnding::E3_NoReadyReply, "No ready response from the Orvendale ATZB Base.     "},
        CHeadCase{EBootLoaderEnding::E4_InvalidReadyReply, "Invalid ready response from the Orvendale ATZB Base.     "},
        CHeadCase{EBootLoaderEnding::E6_NoPageReply, "No response from the Orvendale ATZB Base."},
        CHeadCase{EBootLoaderEnding::E7_InvalidPageReply, "Invalid ready response from the Orvendale ATZB Base.     "},
        CHeadCase{EBootLoaderEnding::E9_EmptyImage,
                  "The firmware file is empty: no firmware was sent to the Orvendale ATZB Base.     "},
        CHeadCase{EBootLoaderEnding::Stopped, "The firmware update was stopped before it completed.     "}));

}  // namespace
