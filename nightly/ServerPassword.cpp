#include "ServerPassword.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

[[noreturn]] void refuse(const QString& why) {
    throw PasswordError(why.toStdString());
}

// The file's status is taken from the open file, so that what is checked is what is read.
void checkOwnerOnly(const QFile& file) {
    struct stat status {};
    if (fstat(file.handle(), &status) != 0)
        refuse(QStringLiteral("password file %1: %2")
                   .arg(file.fileName(), QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(status.st_mode))
        refuse(QStringLiteral("password file %1 is not a regular file").arg(file.fileName()));
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        refuse(QStringLiteral("password file %1 may be read or changed by others than its owner "
                              "(mode %2); make it readable by its owner only: chmod 600 %1")
                   .arg(file.fileName())
                   .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

QString passwordIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("password file %1: %2").arg(path, file.errorString()));
    checkOwnerOnly(file);
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

QString serverPassword(const BackupSettings& settings) {
    if (!settings.passwordFile.isEmpty()) {
        return passwordIn(settings.passwordFile);
    }
    if (qEnvironmentVariableIsSet("MSSQL_SA_PASSWORD"))
        return qEnvironmentVariable("MSSQL_SA_PASSWORD");
    if (!settings.login.isEmpty())
        refuse(QStringLiteral("no password for login %1: set [server] password-file, or "
                              "MSSQL_SA_PASSWORD")
                   .arg(settings.login));
    return {};
}
