#pragma once

#include <QDateTime>
#include <QString>

// The texts of the statements the six operations send, with every value placed by the
// value quoting rule. A database name or a path inside a string literal is a Unicode
// literal, so that a character outside the server's code page arrives as typed. Callers
// trim the values first; nothing else is changed in them.

// dbcc checkdb(N'name')
QString checkDbStatement(const QString& database);
// backup database [name] to disk=N'file'
QString backupStatement(const QString& database, const QString& backupFile);

// BACKUP appends to an existing file, so a file may hold several backup sets, numbered from 1
// in the order they were written. Set 1 is the server's default and is not named in the
// statements below; a later set is, WITH FILE = n.
constexpr int firstBackupSet = 1;

// RESTORE VERIFYONLY FROM DISK =N'path'
QString verifyOnlyStatement(const QString& path, int backupSet = firstBackupSet);
// One row per backup set in the file, its number in column Position.
QString backupSetsStatement(const QString& path);

// The backup file: the picked path, "_", the local time as year, DAY, month, "_", hour
// (00-23), minute, then ".db". Whatever extension the path has stays in front.
QString backupFileName(const QString& pickedPath, const QDateTime& localTime);

// The restore's statements, in sending order.
// The database's own files, read from inside it.
QString databaseFilesStatement();
// The same from master, for a database that cannot be used (offline, or left in the middle
// of a restore): its logical and physical names, data file first.
QString masterFilesStatement(const QString& database);
QString backupFileListStatement(const QString& path, int backupSet = firstBackupSet);
QString takeOfflineStatement(const QString& database);
struct FilePairing {
    QString logical1, physical1, logical2, physical2;
};
QString restoreStatement(const QString& database, const QString& path, const FilePairing& files,
                         int backupSet = firstBackupSet);
QString bringOnlineStatement(const QString& database);

// The user sessions connected to a database, each id once, the caller's own session left
// out; and how one of them is ended.
QString processLookupStatement(const QString& database);
QString killStatement(int spid);

QString detachStatement(const QString& database);
QString attachStatement(const QString& database, const QString& file1, const QString& file2);
