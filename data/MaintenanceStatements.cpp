#include "MaintenanceStatements.h"

#include "ValueQuoting.h"

#include <QLocale>

namespace {

// "FILE = n" for a set after the first; nothing for the first, whose statements stay as they
// always were.
QString fileOption(int backupSet) {
    return backupSet == firstBackupSet ? QString()
                                       : QStringLiteral("FILE = ") + QString::number(backupSet);
}

QString withBackupSet(int backupSet) {
    const QString option = fileOption(backupSet);
    return option.isEmpty() ? option : QStringLiteral(" WITH ") + option;
}

} // namespace

QString checkDbStatement(const QString& database) {
    return QStringLiteral("dbcc checkdb(") + quoteStringLiteral(database) + u')';
}

QString backupStatement(const QString& database, const QString& backupFile) {
    return QStringLiteral("backup database ") + quoteIdentifier(database) +
           QStringLiteral(" to disk=") + quoteStringLiteral(backupFile);
}

QString verifyOnlyStatement(const QString& path, int backupSet) {
    return QStringLiteral("RESTORE VERIFYONLY FROM DISK =") + quoteStringLiteral(path) +
           withBackupSet(backupSet);
}

QString backupSetsStatement(const QString& path) {
    return QStringLiteral("RESTORE HEADERONLY FROM DISK = ") + quoteStringLiteral(path);
}

QString backupFileName(const QString& pickedPath, const QDateTime& localTime) {
    // The C locale keeps the digits ASCII whatever the user's locale.
    return pickedPath + u'_' + QLocale::c().toString(localTime, QStringLiteral("yyyyddMM_HHmm")) +
           QStringLiteral(".db");
}

QString databaseFilesStatement() {
    return QStringLiteral("select name,filename from sysfiles");
}

QString masterFilesStatement(const QString& database) {
    return QStringLiteral("select name,physical_name from sys.master_files where database_id = "
                          "db_id(") +
           quoteStringLiteral(database) + QStringLiteral(") order by file_id");
}

QString backupFileListStatement(const QString& path, int backupSet) {
    return QStringLiteral("RESTORE FILELISTONLY FROM DISK = ") + quoteStringLiteral(path) +
           withBackupSet(backupSet);
}

QString takeOfflineStatement(const QString& database) {
    return QStringLiteral("ALTER DATABASE ") + quoteIdentifier(database) +
           QStringLiteral(" SET OFFLINE WITH ROLLBACK IMMEDIATE");
}

QString restoreStatement(const QString& database, const QString& path, const FilePairing& files,
                         int backupSet) {
    const QString option = fileOption(backupSet);
    const QString set = option.isEmpty() ? option : option + QStringLiteral(", ");
    return QStringLiteral("RESTORE DATABASE ") + quoteIdentifier(database) +
           QStringLiteral(" FROM DISK = ") + quoteStringLiteral(path) + QStringLiteral(" WITH ") +
           set + QStringLiteral("MOVE ") + quoteStringLiteral(files.logical1) +
           QStringLiteral(" TO ") + quoteStringLiteral(files.physical1) +
           QStringLiteral(", MOVE ") + quoteStringLiteral(files.logical2) + QStringLiteral(" TO ") +
           quoteStringLiteral(files.physical2) + QStringLiteral(", REPLACE");
}

QString bringOnlineStatement(const QString& database) {
    return QStringLiteral("ALTER DATABASE ") + quoteIdentifier(database) +
           QStringLiteral(" SET ONLINE WITH ROLLBACK IMMEDIATE");
}

// A session shows once per worker thread in sysprocesses, and system sessions may work in a
// user database: neither may receive a kill, and nor may the tool's own session.
QString processLookupStatement(const QString& database) {
    return QStringLiteral("select distinct spid from sysprocesses where dbid in (select dbid "
                          "from sysdatabases where name = ") +
           quoteStringLiteral(database) +
           QStringLiteral(") and spid <> @@SPID and spid in (select session_id from "
                          "sys.dm_exec_sessions where is_user_process = 1)");
}

QString killStatement(int spid) {
    return QStringLiteral("Kill ") + QString::number(spid);
}

QString detachStatement(const QString& database) {
    return QStringLiteral("EXEC sp_detach_db ") + quoteStringLiteral(database);
}

QString attachStatement(const QString& database, const QString& file1, const QString& file2) {
    return QStringLiteral("EXEC sp_attach_db @dbname = ") + quoteStringLiteral(database) +
           QStringLiteral(", @filename1 = ") + quoteStringLiteral(file1) +
           QStringLiteral(", @filename2 = ") + quoteStringLiteral(file2);
}
