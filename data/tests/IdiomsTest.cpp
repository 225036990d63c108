// The statement idioms and the three ways of reading their results.
#include "DatabaseError.h"
#include "OdbcTestClient.h"
#include "StandinFixture.h"
#include "TADOConnectionProbe.h"

namespace {

// Each test works in database "idioms" on a table of three people, one without a name.
class Idioms : public StandinFixture {
protected:
    static void SetUpTestSuite() {
        StandinFixture::SetUpTestSuite();
        testsupport::OdbcTestClient client(server_->odbcConnectionString());
        client.exec("CREATE DATABASE idioms");
        client.exec("USE idioms");
        client.exec("CREATE TABLE people (id int, name nvarchar(40))");
        client.exec("INSERT INTO people VALUES (1, N'甲')");
        client.exec("INSERT INTO people VALUES (2, NULL)");
        client.exec("INSERT INTO people VALUES (3, N'丙')");
    }

    void SetUp() override {
        StandinFixture::SetUp();
        connect();
        UseDatabase("idioms");
    }
};

TEST_F(Idioms, CountedReadingByName) {
    OpenQuery("select id, name from people order by id");
    DM->Query1.First();
    QStringList names;
    for (int i = 0, n = DM->Query1.RecordCount(); i < n; ++i) {
        names << DM->Query1.FieldByName("name").AsString();
        DM->Query1.Next();
    }
    EXPECT_EQ(names, QStringList({"甲", "", "丙"}));
}

TEST_F(Idioms, ReadingToTheEndByPositionAsIntegers) {
    OpenQuery("select id from people order by id");
    QList<int> ids;
    if (DM->Query1.RecordCount() > 0)
        DM->Query1.First();
    while (!DM->Query1.Eof()) {
        ids << DM->Query1.Fields(0).AsVariant().toInt();
        DM->Query1.Next();
    }
    EXPECT_EQ(ids, QList<int>({1, 2, 3}));
}

TEST_F(Idioms, TwoRowsFromAOneRowResultGiveTheSameValueTwice) {
    OpenQuery("select name from people where id = 3");
    EXPECT_EQ(DM->Query1.Fields(0).AsVariant().toQString(), "丙");
    DM->Query1.Next();
    EXPECT_TRUE(DM->Query1.Eof());
    EXPECT_EQ(DM->Query1.Fields(0).AsVariant().toQString(), "丙");
}

TEST_F(Idioms, EmptyResultAndNullValues) {
    OpenQuery("select id, name from people where id > 100");
    EXPECT_EQ(DM->Query1.RecordCount(), 0);
    EXPECT_TRUE(DM->Query1.Eof());
    EXPECT_EQ(DM->Query1.FieldByName("name").AsString(), "");
    EXPECT_THROW(DM->Query1.Fields(0).AsVariant().toInt(), EDatabaseError);

    OpenQuery("select id, name from people where id = 2");
    EXPECT_EQ(DM->Query1.FieldByName("name").AsString(), "");
    EXPECT_THROW(DM->Query1.Fields(1).AsVariant().toQString(), EDatabaseError);
    EXPECT_THROW(DM->Query1.FieldByName("nosuch"), EDatabaseError);
}

TEST_F(Idioms, OnlyOpenQueryLeavesAResultToRead) {
    EXPECT_THROW(DM->Query1.RecordCount(), EDatabaseError); // nothing opened yet
    OpenQuery("select id from people");
    ExecCommand("update people set id = id where 1 = 0");
    EXPECT_EQ(DM->Query1.RecordCount(), 3); // the command leaves Query1 alone
    ExecQuery("update people set id = id where 1 = 0");
    EXPECT_THROW(DM->Query1.Eof(), EDatabaseError);
    EXPECT_THROW(OpenQuery("update people set id = id where 1 = 0"), EDatabaseError);
}

TEST_F(Idioms, FailuresCarryTheServersNumberAndText) {
    try {
        OpenQuery("select * from nosuch");
        FAIL() << "no failure";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.nativeError(), 208);
        EXPECT_EQ(error.message(), "Invalid object name 'nosuch'.");
    }
    EXPECT_THROW(DM->Query1.RecordCount(), EDatabaseError); // the failed open holds nothing
}

TEST_F(Idioms, AnErrorInALaterResultFailsTheWholeStatement) {
    try {
        OpenQuery("select id from people; select * from nosuch");
        FAIL() << "no failure";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.nativeError(), 208);
    }
    EXPECT_THROW(ExecCommand("select 1 from people; select * from nosuch"), EDatabaseError);
    // Everything was read: the connection is ready for the next statement.
    OpenQuery("select count(*) from people");
    EXPECT_EQ(DM->Query1.Fields(0).AsVariant().toInt(), 3);
}

// Values longer than one read of the driver arrive in pieces that must join exactly.
TEST_F(Idioms, LongTextIsReadWhole) {
    const QString text = QString(1022, u'x') + QString(1500, u'中');
    OpenQuery("select " + quoteStringLiteral(text) + " as v");
    EXPECT_EQ(DM->Query1.FieldByName("v").AsString(), text);
}

// A backup's progress lines are informational and must not fail it; an error that comes
// after them must.
TEST_F(Idioms, MaintenanceStatementsSucceedThroughTheirMessagesAndFailOnLaterErrors) {
    const QString file = QString::fromStdString((server_->dataDir() / "idioms.bak").string());
    ExecQuery("DBCC CHECKDB(" + quoteStringLiteral("idioms") + ")");
    ExecCommand("BACKUP DATABASE [idioms] TO DISK = " + quoteStringLiteral(file));
    ExecCommand("RESTORE VERIFYONLY FROM DISK = " + quoteStringLiteral(file));
    try {
        ExecCommand("BACKUP DATABASE [idioms] TO DISK = '/nonexistent/folder/x.bak'");
        FAIL() << "no failure";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.nativeError(), 3201);
    }
}

TEST_F(Idioms, NamesWithBracketsQuotesAndChineseReachTheServerIntact) {
    const QString database = "a]b'库";
    ExecQuery("CREATE DATABASE " + quoteIdentifier(database));
    UseDatabase(database);
    EXPECT_EQ(serverDatabase(), database);
    EXPECT_EQ(TADOConnectionProbe::currentDatabase(DM->conn1), database);

    const QStringList values = {"中文", "o'neil", "x]y", "\"q\";"};
    ExecQuery("CREATE TABLE texts (v nvarchar(40))");
    for (const QString& value : values)
        ExecQuery("INSERT INTO texts VALUES (" + quoteStringLiteral(value) + ")");
    for (const QString& value : values) {
        OpenQuery("select v from texts where v = " + quoteStringLiteral(value));
        EXPECT_EQ(DM->Query1.RecordCount(), 1) << value.toStdString();
        EXPECT_EQ(DM->Query1.FieldByName("v").AsString(), value);
    }
}

} // namespace
