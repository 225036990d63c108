// Encrypted logins through the real driver against the stand-in speaking TLS: the default
// connection, the strict setting of freetds.conf with a test CA, and the server that speaks
// only TLS 1.0.
#include "ConnectionTextVariants.h"
#include "Data.h"
#include "DatabaseError.h"
#include "OldTlsServer.h"
#include "StandinProcess.h"
#include "TestCa.h"
#include "TlsProbe.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::StandinProcess;
using testsupport::TestCa;

class Encryption : public testing::Test {
protected:
    void SetUp() override { DM = &dm_; }
    void TearDown() override {
        dm_.conn1.SetConnected(false);
        DM = nullptr;
        qunsetenv("FREETDSCONF");
    }

    // FREETDSCONF names a file holding these lines for the section [127.0.0.1].
    void useFreeTdsSection(const QString& lines) {
        QFile file(confFolder_.filePath("freetds.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[127.0.0.1]\n" + lines).toUtf8());
        file.close();
        qputenv("FREETDSCONF", QFile::encodeName(file.fileName()));
    }

    void connectAsSa(const StandinProcess& server, const std::string& password = {}) {
        dm_.conn1.SetConnected(false);
        dm_.conn1.SetConnectionString(sqlServerConnectionText(
            QString::fromStdString(server.dataSource()), "sa",
            QString::fromStdString(password.empty() ? server.saPassword() : password)));
        dm_.conn1.SetConnected(true);
    }

    QString encryptOption() {
        OpenQuery("select encrypt_option from sys.dm_exec_connections where session_id = @@SPID");
        return DM->Query1.Fields(0).AsString();
    }

    TDM dm_;
    QTemporaryDir confFolder_;
};

TEST_F(Encryption, TheToolsConnectionEncryptsWhereTheServerDemandsIt) {
    StandinProcess forced({}, {}, {"--force-encryption"});
    connectAsSa(forced);
    EXPECT_EQ(encryptOption(), "TRUE");
}

TEST_F(Encryption, TheStrictSettingTakesOnlyTheCertificateNamingTheServer) {
    TestCa ca;
    const std::string goodCertificate = ca.certificateFor("localhost");
    const std::string otherCertificate = ca.certificateFor("db.elsewhere.test");
    const QString strict = QStringLiteral("host = localhost\nencryption = require\nca file = ") +
                           QString::fromStdString(ca.certificate()) + u'\n';
    useFreeTdsSection(strict);
    StandinProcess good({}, {}, {"--certificate", goodCertificate, "--key", ca.keyOf("localhost")});
    connectAsSa(good);
    EXPECT_EQ(encryptOption(), "TRUE") << "require encrypts the whole connection";

    StandinProcess other(
        {}, {}, {"--certificate", otherCertificate, "--key", ca.keyOf("db.elsewhere.test")});
    try {
        connectAsSa(other);
        ADD_FAILURE() << "logged in with a certificate for another name";
    } catch (const EOldTlsServer&) {
        ADD_FAILURE() << "a refused certificate was explained as the old TLS";
    } catch (const EDatabaseError&) {
    }
    // Without the strict lines the same server is reached: the refusal was the check's.
    qunsetenv("FREETDSCONF");
    connectAsSa(other);
}

TEST_F(Encryption, AServerSpeakingOnlyTls10IsNamedWhenTheDriverRefusesIt) {
    StandinProcess old({}, {}, {"--tls-versions", "1.0"});
    useFreeTdsSection("host = 127.0.0.1\nenable tls v1 = no\n");
    try {
        connectAsSa(old);
        FAIL() << "logged in although TLS 1.0 was refused";
    } catch (const EOldTlsServer& error) {
        EXPECT_EQ(error.tlsVersion(), 0x0301);
        EXPECT_TRUE(error.message().contains("only with TLS 1.0")) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains("enable tls v1 = yes"));
    }
    // The line the explanation gives lets the login through.
    useFreeTdsSection("host = 127.0.0.1\nenable tls v1 = yes\n");
    connectAsSa(old);
    EXPECT_EQ(encryptOption(), "FALSE") << "the login alone was encrypted";
}

TEST_F(Encryption, OtherFailuresAgainstAnOldServerAreNotBlamedOnTls) {
    StandinProcess old({}, {}, {"--tls-versions", "1.0"});
    try {
        connectAsSa(old, "wrong password");
        FAIL() << "logged in with a wrong password";
    } catch (const EOldTlsServer&) {
        FAIL() << "a refused password was explained as the old TLS";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.message().contains("Login failed")) << error.message().toStdString();
    }
}

// The probe learns what the server completes a handshake at, whatever this machine's driver
// would allow; a port where nobody listens gives nothing. Inside PRELOGIN a server goes no
// higher than TLS 1.2, as SQL Server does: TLS 1.3 needs TDS 8.0's strict encryption.
TEST(TlsProbe, LearnsTheVersionTheServerSpeaks) {
    const struct {
        std::vector<std::string> standinOptions;
        int version;
    } cases[] = {{{"--tls-versions", "1.0"}, 0x0301},
                 {{"--tls-versions", "1.1"}, 0x0302},
                 {{"--tls-versions", "1.0,1.2"}, 0x0303},
                 {{}, 0x0303},
                 {{"--force-encryption"}, 0x0303}};
    for (const auto& row : cases) {
        StandinProcess server({}, {}, row.standinOptions);
        EXPECT_EQ(negotiatedTlsVersion("127.0.0.1", server.port()), row.version)
            << testing::PrintToString(row.standinOptions);
    }
    StandinProcess gone;
    const int port = gone.port();
    gone.kill();
    EXPECT_EQ(negotiatedTlsVersion("127.0.0.1", port), std::nullopt);
}

} // namespace
