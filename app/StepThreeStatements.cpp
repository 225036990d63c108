#include "StepThreeStatements.h"

#include "ValueQuoting.h"

#include <QLocale>

namespace {

QString literal(const QString& value) {
    return quoteStringLiteral(value);
}

QString national(const QString& value) {
    return quoteStringLiteral(value, true);
}

} // namespace

QString checkDbStatement(const QString& database) {
    return QStringLiteral("dbcc checkdb(") + literal(database) + u')';
}

QString backupStatement(const QString& database, const QString& backupFile) {
    return QStringLiteral("backup database ") + quoteIdentifier(database) +
           QStringLiteral(" to disk=") + literal(backupFile);
}

QString verifyOnlyStatement(const QString& path) {
    return QStringLiteral("RESTORE VERIFYONLY FROM DISK =") + literal(path);
}

QString backupFileName(const QString& pickedPath, const QDateTime& localTime) {
    // The C locale keeps the digits ASCII whatever the user's locale.
    return pickedPath + u'_' + QLocale::c().toString(localTime, QStringLiteral("yyyyddMM_HHmm")) +
           QStringLiteral(".db");
}

QString databaseFilesStatement() {
    return QStringLiteral("select name,filename from sysfiles");
}

QString backupFileListStatement(const QString& path) {
    return QStringLiteral("RESTORE FILELISTONLY FROM DISK = ") + literal(path);
}

QString takeOfflineStatement(const QString& database) {
    return QStringLiteral("ALTER DATABASE ") + quoteIdentifier(database) +
           QStringLiteral(" SET OFFLINE WITH ROLLBACK IMMEDIATE");
}

QString restoreStatement(const QString& database, const QString& path, const FilePairing& files) {
    return QStringLiteral("RESTORE DATABASE ") + quoteIdentifier(database) +
           QStringLiteral(" FROM DISK = ") + literal(path) + QStringLiteral(" WITH MOVE ") +
           literal(files.logical1) + QStringLiteral(" TO ") + literal(files.physical1) +
           QStringLiteral(", MOVE ") + literal(files.logical2) + QStringLiteral(" TO ") +
           literal(files.physical2) + QStringLiteral(", REPLACE");
}

QString bringOnlineStatement(const QString& database) {
    return QStringLiteral("ALTER DATABASE ") + quoteIdentifier(database) +
           QStringLiteral(" SET ONLINE WITH ROLLBACK IMMEDIATE");
}

QString processLookupStatement(const QString& database) {
    return QStringLiteral("select spid from sysprocesses where dbid in (select dbid from "
                          "sysdatabases where name = ") +
           literal(database) + u')';
}

QString killStatement(int spid) {
    return QStringLiteral("Kill ") + QString::number(spid);
}

QString detachStatement(const QString& database) {
    return QStringLiteral("EXEC sp_detach_db ") + literal(database);
}

QString attachStatement(const QString& database, const QString& file1, const QString& file2) {
    return QStringLiteral("EXEC sp_attach_db @dbname = ") + national(database) +
           QStringLiteral(", @filename1 = ") + national(file1) + QStringLiteral(", @filename2 = ") +
           national(file2);
}
