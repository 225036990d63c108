#include "CaseName.h"
#include "ErrorBoxRules.h"
#include "TrimText.h"

#include <gtest/gtest.h>
#include <ostream>

// Readable failures: QString and the cases print as text.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct TextCase {
    const char* name;
    const char* given;
    const char* expected;
};

[[maybe_unused]] void PrintTo(const TextCase& textCase, std::ostream* out) {
    *out << '"' << textCase.given << '"';
}

class ApplicationTitle : public testing::TestWithParam<TextCase> {};

TEST_P(ApplicationTitle, KeepsTheFirstLetterAndLowersTheRestUpToTheFirstDot) {
    EXPECT_EQ(applicationTitleFor(QString::fromUtf8(GetParam().given)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(FileNames, ApplicationTitle,
                         testing::Values(TextCase{"FullPath", "/usr/local/bin/DbTool", "Dbtool"},
                                         TextCase{"AllLowerCase", "dbtool", "dbtool"},
                                         TextCase{"UpperCaseWithExtension", "DBTOOL.EXE", "Dbtool"},
                                         TextCase{"SeveralDots", "/opt/My.Tool.exe", "My"},
                                         TextCase{"DotInAFolderName", "/opt/v1.2/Tool", "Tool"},
                                         TextCase{"NonAsciiCapitals", "ÄRGER-Tool", "Ärger-tool"},
                                         TextCase{"ChineseFirst", "数据库Tool", "数据库tool"},
                                         TextCase{"LeadingDot", ".hidden", ""},
                                         TextCase{"Empty", "", ""}),
                         testsupport::CaseName());

class ErrorBoxText : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorBoxText, AddsAStopWhenTheLastCharacterSortsAfterTheStop) {
    EXPECT_EQ(errorBoxText(QString::fromUtf8(GetParam().given)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    FailureTexts, ErrorBoxText,
    testing::Values(TextCase{"Empty", "", ""},
                    TextCase{"LetterGetsAStop", "Login failed", "Login failed."},
                    TextCase{"EndsWithAStop", "Already ends.", "Already ends."},
                    TextCase{"EndsWithAQuote", "Invalid object name 'ymzt'",
                             "Invalid object name 'ymzt'"},
                    TextCase{"EndsWithAnExclamationMark", "Timeout expired!", "Timeout expired!"},
                    TextCase{"EndsWithAParenthesis", "(no rows)", "(no rows)"},
                    TextCase{"EndsWithABlank", "ends in a blank ", "ends in a blank "},
                    TextCase{"EndsWithALineEnd", "line\n", "line\n"},
                    TextCase{"EndsWithAHyphen", "a-b-", "a-b-"},
                    TextCase{"SlashGetsAStop", "slash/", "slash/."},
                    TextCase{"DigitGetsAStop", "count 0", "count 0."},
                    TextCase{"ChineseGetsAStop", "数据库不存在", "数据库不存在."},
                    TextCase{"IdeographicStopGetsAStop", "结束。", "结束。."},
                    TextCase{"EmojiGetsAStop", "emoji 😀", "emoji 😀."}),
    testsupport::CaseName());

class TrimText : public testing::TestWithParam<TextCase> {};

TEST_P(TrimText, DropsBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(trimBlanksAndControls(QString::fromUtf8(GetParam().given)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Values, TrimText,
    testing::Values(TextCase{"Empty", "", ""}, TextCase{"OnlyBlanks", " \t\r\n", ""},
                    TextCase{"LineEndsAndBlanksAtBothEnds", "\r\n BACKUP DATABASE [a] \r\n",
                             "BACKUP DATABASE [a]"},
                    TextCase{"InnerBlanksKept", "a \n b", "a \n b"},
                    TextCase{"ControlCharacters", "\x01x\x1f", "x"},
                    TextCase{"FullWidthBlanksKept", "\u3000名称\u3000", "\u3000名称\u3000"},
                    TextCase{"NoBreakSpaceKept", "\u00a0x", "\u00a0x"}),
    testsupport::CaseName());

} // namespace
