#include "ValueQuoting.h"

#include "CaseName.h"

#include <gtest/gtest.h>

namespace {

struct Quoting {
    const char* name;
    QString value;
    QString identifier;
    QString literal;
    QString connectionValue;
};

class ValueQuotingCases : public testing::TestWithParam<Quoting> {};

TEST_P(ValueQuotingCases, WritesEachFormExactly) {
    const Quoting& q = GetParam();
    EXPECT_EQ(quoteIdentifier(q.value), q.identifier);
    EXPECT_EQ(quoteStringLiteral(q.value), q.literal);
    EXPECT_EQ(quoteConnectionValue(q.value), q.connectionValue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueQuotingCases,
    testing::Values(Quoting{"Plain", "plain", "[plain]", "N'plain'", "plain"},
                    Quoting{"Empty", "", "[]", "N''", ""},
                    Quoting{"Brackets", "a]b[c", "[a]]b[c]", "N'a]b[c'", "a]b[c"},
                    Quoting{"Apostrophe", "o'neil", "[o'neil]", "N'o''neil'", "\"o'neil\""},
                    Quoting{"Semicolon", "pa;ss", "[pa;ss]", "N'pa;ss'", "\"pa;ss\""},
                    Quoting{"DoubleQuotes", "say \"hi\"", "[say \"hi\"]", "N'say \"hi\"'",
                            "\"say \"\"hi\"\"\""},
                    Quoting{"ChinesePathWithABlank", "C:\\备份\\x y.db", "[C:\\备份\\x y.db]",
                            "N'C:\\备份\\x y.db'", "C:\\备份\\x y.db"}),
    testsupport::CaseName());

} // namespace
