// The settings file and the password file, read before anything reaches the server.
#include "BackupSettings.h"
#include "DriverSettings.h"
#include "ServerPassword.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString written(const QTemporaryDir& dir, const QString& name, const QByteArray& text,
                mode_t mode = 0600) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

TEST(BackupSettingsFile, ReadsEverySettingWithCommentsAndBlanks) {
    QTemporaryDir dir;
    const BackupSettings settings = readBackupSettings(written(dir, "backup.conf", R"(
# the shop's server
[server]
address = SHOP-PC\TORVEX
login = sa
password-file = /etc/torvex-dbtool/password

[backup]
; the server's own folder
folder = D:\backup
databases = tvx_cy, tvx_pro ,tvx_cy
keep-days = 7
keep-count = 2
restore-test = yes
)"));
    EXPECT_EQ(settings.address, "SHOP-PC\\TORVEX");
    EXPECT_EQ(settings.login, "sa");
    EXPECT_EQ(settings.passwordFile, "/etc/torvex-dbtool/password");
    EXPECT_EQ(settings.folder, "D:\\backup");
    EXPECT_EQ(settings.databases, QStringList({"tvx_cy", "tvx_pro"}));
    EXPECT_EQ(settings.keepDays, 7);
    EXPECT_EQ(settings.keepCount, 2);
    EXPECT_TRUE(settings.restoreTest);
}

TEST(BackupSettingsFile, RefusesWhatItCannotUseNamingTheLine) {
    struct Case {
        QByteArray text;
        const char* expected;
    };
    const Case cases[] = {
        {"[server]\naddress=a\n[backup]\nfolder=/b\nkeep-dayz=3\n",
         ":5: unknown setting backup/keep-dayz"},
        {"[server]\naddress=a\n[backup]\nfolder=/b\nkeep-days=-1\n",
         ":5: \"-1\" is not a whole number"},
        {"[server]\naddress=a\n[backup]\nfolder=/b\nrestore-test=1\n",
         ":5: \"1\" is neither yes nor no"},
        {"[server]\naddress=a\nencryption=yes\n", ":3: encryption \"yes\" is none of"},
        {"[server]\naddress=a\nca file=/no/such.pem\n", ":3: ca file /no/such.pem is not a"},
        {"[server]\naddress=a\ncheck certificate hostname=1\n", ":3: \"1\" is neither"},
        {"[server]\naddress\n", ":2: expected key = value"},
        {"[backup]\nfolder=/b\n", "[server] address is missing"},
        {"[server]\naddress=a\n", "[backup] folder is missing"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        try {
            readBackupSettings(written(dir, "bad.conf", c.text));
            ADD_FAILURE() << c.text.constData();
        } catch (const SettingsError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
                << error.what();
        }
    }
}

TEST(PasswordFile, IsReadOnlyWhenOnlyItsOwnerMayReadIt) {
    QTemporaryDir dir;
    BackupSettings settings;
    settings.login = "sa";
    settings.passwordFile = written(dir, "password", "Sh0p-Secret\n", 0600);
    EXPECT_EQ(serverPassword(settings), "Sh0p-Secret");
    for (const mode_t mode : {0640, 0604, 0620}) {
        settings.passwordFile = written(dir, "password", "Sh0p-Secret\n", mode);
        try {
            serverPassword(settings);
            ADD_FAILURE() << std::oct << mode;
        } catch (const PasswordError& error) {
            const std::string why = error.what();
            EXPECT_NE(why.find("chmod 600"), std::string::npos) << why;
            EXPECT_EQ(why.find("Sh0p-Secret"), std::string::npos) << why;
        }
    }
    settings.passwordFile = dir.filePath("missing");
    EXPECT_THROW(serverPassword(settings), PasswordError);
}

// The companion's own freetds.conf: the machine's lines for the server first (its [global]
// and its section, found without regard to case), then the settings' own, which win.
TEST(DriverSettingsFile, CarriesTheMachinesLinesThenTheSettings) {
    QTemporaryDir dir;
    qputenv("FREETDSCONF", QFile::encodeName(written(dir, "machine.conf",
                                                     "[global]\n\ttds version = auto\n"
                                                     "[shop-pc]\n\thost = shop-pc.lan\n"
                                                     "\tenable tls v1 = yes\n"
                                                     "[other]\n\thost = elsewhere\n")));
    BackupSettings strict;
    strict.address = "SHOP-PC\\SQLEXPRESS";
    strict.encryption = "require";
    strict.caFile = "/etc/ssl/shop-ca.pem";
    strict.checkCertificateHostname = false;
    EXPECT_EQ(driverSettingsText(strict).toStdString(),
              "[global]\n\ttds version = auto\n[SHOP-PC]\n\thost = shop-pc.lan\n\tenable tls v1 = "
              "yes\n\tinstance = SQLEXPRESS\n\tencryption = require\n\tca file = "
              "/etc/ssl/shop-ca.pem\n\tcheck certificate hostname = no\n");
    BackupSettings plain;
    plain.address = "OFFICE,1500";
    EXPECT_EQ(driverSettingsText(plain).toStdString(),
              "[global]\n[OFFICE]\n\thost = OFFICE\n\tencryption = request\n");
    qunsetenv("FREETDSCONF");
}

} // namespace
