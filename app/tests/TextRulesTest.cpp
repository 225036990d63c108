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

INSTANTIATE_TEST_SUITE_P(
    FileNames, ApplicationTitle,
    testing::Values(TextCase{"/usr/local/bin/DbTool", "Dbtool"}, TextCase{"dbtool", "dbtool"},
                    TextCase{"DBTOOL.EXE", "Dbtool"}, TextCase{"/opt/My.Tool.exe", "My"},
                    TextCase{"/opt/v1.2/Tool", "Tool"}, TextCase{"ÄRGER-Tool", "Ärger-tool"},
                    TextCase{"数据库Tool", "数据库tool"}, TextCase{".hidden", ""},
                    TextCase{"", ""}));

class ErrorBoxText : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorBoxText, AddsAStopWhenTheLastCharacterSortsAfterTheStop) {
    EXPECT_EQ(errorBoxText(QString::fromUtf8(GetParam().given)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    FailureTexts, ErrorBoxText,
    testing::Values(TextCase{"", ""}, TextCase{"Login failed", "Login failed."},
                    TextCase{"Already ends.", "Already ends."},
                    TextCase{"Invalid object name 'ymzt'", "Invalid object name 'ymzt'"},
                    TextCase{"Timeout expired!", "Timeout expired!"},
                    TextCase{"(no rows)", "(no rows)"},
                    TextCase{"ends in a blank ", "ends in a blank "}, TextCase{"line\n", "line\n"},
                    TextCase{"a-b-", "a-b-"}, TextCase{"slash/", "slash/."},
                    TextCase{"count 0", "count 0."}, TextCase{"数据库不存在", "数据库不存在."},
                    TextCase{"结束。", "结束。."}, TextCase{"emoji 😀", "emoji 😀."}));

class TrimText : public testing::TestWithParam<TextCase> {};

TEST_P(TrimText, DropsBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(trimBlanksAndControls(QString::fromUtf8(GetParam().given)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Values, TrimText,
                         testing::Values(TextCase{"", ""}, TextCase{" \t\r\n", ""},
                                         TextCase{"\r\n BACKUP DATABASE [a] \r\n",
                                                  "BACKUP DATABASE [a]"},
                                         TextCase{"a \n b", "a \n b"}, TextCase{"\x01x\x1f", "x"},
                                         TextCase{"\u3000名称\u3000", "\u3000名称\u3000"},
                                         TextCase{"\u00a0x", "\u00a0x"}));

} // namespace
