#include "ValueQuoting.h"

#include <gtest/gtest.h>

namespace {

struct Quoting {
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
    testing::Values(Quoting{"plain", "[plain]", "N'plain'", "plain"}, Quoting{"", "[]", "N''", ""},
                    Quoting{"a]b[c", "[a]]b[c]", "N'a]b[c'", "a]b[c"},
                    Quoting{"o'neil", "[o'neil]", "N'o''neil'", "\"o'neil\""},
                    Quoting{"pa;ss", "[pa;ss]", "N'pa;ss'", "\"pa;ss\""},
                    Quoting{"say \"hi\"", "[say \"hi\"]", "N'say \"hi\"'", "\"say \"\"hi\"\"\""},
                    Quoting{"C:\\备份\\x y.db", "[C:\\备份\\x y.db]", "N'C:\\备份\\x y.db'",
                            "C:\\备份\\x y.db"}));

} // namespace
