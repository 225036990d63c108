#include "ConnectionText.h"

#include "CaseName.h"
#include "DatabaseError.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kWindowsPrefix =
    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;User ID=sa;"
    "Initial Catalog=master;Data Source=";
const QString kSqlPrefix = "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=False;"
                           "User ID=sa;Initial Catalog=master;Data Source=";
const QString kTail = "TDS_Version=7.4;ClientCharset=UTF-8;";

struct Translation {
    const char* name;
    QString connectionText;
    QString expected;
};

class ConnectionTextTranslation : public testing::TestWithParam<Translation> {};

TEST_P(ConnectionTextTranslation, GivesTheDriverString) {
    EXPECT_EQ(odbcConnectionString(GetParam().connectionText), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionTextTranslation,
    testing::Values(
        Translation{"WindowsLoginOnLoopback", kWindowsPrefix + "127.0.0.1",
                    "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1433;Trusted_Connection=Yes;"
                    "DATABASE={master};" +
                        kTail},
        Translation{"SqlLoginWithPort", kSqlPrefix + "db.example.test,1500",
                    "DRIVER={FreeTDS};SERVER={db.example.test};PORT=1500;UID={sa};PWD={secret};"
                    "DATABASE={master};" +
                        kTail},
        // A server named without a port is reached on SQL Server's own, whatever the
        // driver's configuration says; an instance's port comes from its Browser, and a
        // typed port wins over an instance name.
        Translation{"TypedPortWinsOverTheInstance", kSqlPrefix + "HOST7\\SQLEXPRESS, 1500",
                    "DRIVER={FreeTDS};SERVER={HOST7};PORT=1500;UID={sa};PWD={secret};"
                    "DATABASE={master};" +
                        kTail},
        Translation{"NamedInstance", kSqlPrefix + "HOST7\\SQLEXPRESS",
                    "DRIVER={FreeTDS};SERVER={HOST7\\SQLEXPRESS};UID={sa};PWD={secret};"
                    "DATABASE={master};" +
                        kTail},
        Translation{"DotIsThisMachine", kSqlPrefix + ".",
                    "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1433;UID={sa};PWD={secret};"
                    "DATABASE={master};" +
                        kTail},
        Translation{"LocalInParenthesesWithInstance", kSqlPrefix + "(LOCAL)\\inst",
                    "DRIVER={FreeTDS};SERVER={127.0.0.1\\inst};UID={sa};PWD={secret};"
                    "DATABASE={master};" +
                        kTail},
        Translation{"LocalhostWithPortAndBlanks", kSqlPrefix + "localhost , 1433",
                    "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1433;UID={sa};PWD={secret};"
                    "DATABASE={master};" +
                        kTail},
        // Only blanks and control characters are trimmed, never a full-width blank.
        Translation{"FullWidthBlankEndsThePassword",
                    "Provider=SQLOLEDB.1;Password=pw\u3000 ;Persist Security Info=False;"
                    "User ID=\u00a0sa;Initial Catalog=master;Data Source=h",
                    "DRIVER={FreeTDS};SERVER={h};PORT=1433;UID={\u00a0sa};PWD={pw\u3000};"
                    "DATABASE={master};" +
                        kTail},
        Translation{"EmptyDataSourceIsThisMachine", kSqlPrefix,
                    "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1433;UID={sa};PWD={secret};"
                    "DATABASE={master};" +
                        kTail},
        // The dialog quotes a password holding ; or quotes; every character must reach
        // the driver, } and = included.
        Translation{
            "QuotedPasswordWithEveryAwkwardCharacter",
            "Provider=SQLOLEDB.1;Password=\"a;b'c\"\"d}e{f=g\";User ID=\"o'neil\";"
            "Initial Catalog=master;Data Source=127.0.0.1",
            "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1433;UID={o'neil};PWD={a;b'c\"d}}e{f=g};"
            "DATABASE={master};" +
                kTail},
        Translation{"EmptyPasswordAndUser",
                    "Provider=SQLOLEDB.1;Password=;User ID=;Data Source=127.0.0.1",
                    "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1433;UID={};PWD={};" + kTail},
        Translation{"KeywordsInAnyCaseAndSpacing",
                    " provider = sqloledb.1 ; user id=u;PASSWORD='p;q''r';data source=h;;",
                    "DRIVER={FreeTDS};SERVER={h};PORT=1433;UID={u};PWD={p;q'r};" + kTail},
        Translation{"ChineseDatabaseName",
                    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=账套;"
                    "Data Source=127.0.0.1",
                    "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1433;Trusted_Connection=Yes;"
                    "DATABASE={账套};" +
                        kTail}),
    testsupport::CaseName());

struct Refusal {
    const char* name;
    QString connectionText;
    QString expectedMessage;
};

class ConnectionTextRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ConnectionTextRefusal, FailsWithAClearText) {
    try {
        odbcConnectionString(GetParam().connectionText);
        FAIL() << "no failure";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.message(), GetParam().expectedMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionTextRefusal,
    testing::Values(
        Refusal{"OtherProvider", "Provider=MSDASQL;Data Source=x",
                "Provider 'MSDASQL' is not supported; the connection text must name SQLOLEDB.1."},
        Refusal{"NoProvider", "Data Source=x",
                "Provider '' is not supported; the connection text must name SQLOLEDB.1."},
        // The text is not echoed: it may hold a password.
        Refusal{"UnterminatedQuote", "Provider=SQLOLEDB.1;Password=\"abc;Data Source=x",
                "The connection text is malformed."},
        Refusal{"TextAfterQuotedValue", "Provider=SQLOLEDB.1;Password=\"a\"b;Data Source=x",
                "The connection text is malformed."},
        Refusal{"PairWithoutEquals", "Provider=SQLOLEDB.1;secret;Data Source=x",
                "The connection text is malformed."},
        Refusal{"BadPort", "Provider=SQLOLEDB.1;Data Source=h,99999",
                "The port in Data Source is not valid: 99999"},
        Refusal{"IntegratedSecurityOtherThanSspi",
                "Provider=SQLOLEDB.1;Integrated Security=True;Data Source=h",
                "Integrated Security must be SSPI, not 'True'."}),
    testsupport::CaseName());

// A server with a section of its own in freetds.conf (found as the driver finds it: through
// FREETDSCONF, its name's case aside) is named by that section, so that the driver reads the
// section's settings; a named instance leaves it to the section. Other servers keep SERVER.
TEST(ConnectionTextWithFreeTdsSection, NamesTheServerBySection) {
    QTemporaryDir folder;
    QFile file(folder.filePath("freetds.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[global]\n\ttds version = auto\n[shop-pc]\n\thost = 10.0.0.5\n");
    file.close();
    qputenv("FREETDSCONF", QFile::encodeName(file.fileName()));
    const struct {
        QString server;
        QString pairs;
    } cases[] = {{"SHOP-PC", "SERVERNAME={SHOP-PC};PORT=1433;"},
                 {"SHOP-PC,1500", "SERVERNAME={SHOP-PC};PORT=1500;"},
                 {"SHOP-PC\\SQLEXPRESS", "SERVERNAME={SHOP-PC};UID"},
                 {"OFFICE", "SERVER={OFFICE};PORT=1433;"}};
    for (const auto& row : cases)
        EXPECT_TRUE(odbcConnectionString(kSqlPrefix + row.server).contains(row.pairs))
            << odbcConnectionString(kSqlPrefix + row.server).toStdString();
    qunsetenv("FREETDSCONF");
}

} // namespace
