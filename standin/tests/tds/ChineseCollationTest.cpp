// A server installed with Chinese_PRC_CI_AS, as FreeTDS ODBC sees it: char, varchar and text
// hold GBK (code page 936) with their lengths in its bytes, a literal without N keeps what
// GBK holds, and every character column carries the collation, from which the driver
// converts the text itself.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <gtest/gtest.h>
#include <sqlext.h>

namespace {

using testsupport::Cell;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
using Rows = std::vector<std::vector<Cell>>;

class ChineseCollation : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new StandinProcess({}, {}, {"--collation", "Chinese_PRC_CI_AS"});
        OdbcTestClient admin(server_->odbcConnectionString());
        admin.exec("create database [账套]");
        OdbcTestClient books(server_->odbcConnectionString("账套"));
        books.exec("create table goods (name varchar(10), code char(6), note text, "
                   "wide nvarchar(10))");
        books.exec("insert into goods values ('中文ab', '中', '备注：한국', N'中文ab')");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static inline StandinProcess* server_ = nullptr;
};

TEST_F(ChineseCollation, VarcharHoldsGbkTextMeasuredInItsBytes) {
    OdbcTestClient books(server_->odbcConnectionString("账套"));
    const testsupport::OdbcResult goods =
        books.exec("select name, code, note, wide from goods").front();
    EXPECT_EQ(goods.rows, (Rows{{"中文ab", "中    ", "备注：??", "中文ab"}}));
    ASSERT_EQ(goods.columnTypes.size(), 4u);
    EXPECT_EQ(goods.columnTypes[0], SQL_VARCHAR);
    EXPECT_EQ(goods.columnTypes[1], SQL_CHAR);
    EXPECT_EQ(goods.columnTypes[3], SQL_WVARCHAR);
    EXPECT_EQ(books.query("select datalength(name), len(name), datalength(code), "
                          "datalength(wide) from goods"),
              (Rows{{"6", "4", "6", "8"}}));
    // Six characters, twelve bytes: too long for varchar(10).
    EXPECT_EQ(books.run("insert into goods (name) values (N'中文中文中文')").nativeErrors(),
              (std::vector<int>{8152, 3621}));
    EXPECT_EQ(books.query("select name from goods where name = '中文AB'"), (Rows{{"中文ab"}}));
}

TEST_F(ChineseCollation, LiteralsWithoutNKeepWhatGbkHolds) {
    OdbcTestClient master(server_->odbcConnectionString());
    EXPECT_EQ(master.query("select '中文', '한국어', 'ก', cast(N'数据库' as varchar(4))"),
              (Rows{{"中文", "???", "?", "数据"}}));
    EXPECT_EQ(master.query("select convert(nvarchar(128), serverproperty('Collation')), "
                           "collation_name from sys.databases where name = N'账套'"),
              (Rows{{"Chinese_PRC_CI_AS", "Chinese_PRC_CI_AS"}}));
}

} // namespace
