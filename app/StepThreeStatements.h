#pragma once

#include <QDateTime>
#include <QString>

// The texts of the statements the six operations send, with every value placed by the
// value quoting rule. Callers trim the values first; nothing else is changed in them.

// dbcc checkdb('name')
QString checkDbStatement(const QString& database);
// backup database [name] to disk='file'
QString backupStatement(const QString& database, const QString& backupFile);
// RESTORE VERIFYONLY FROM DISK ='path'
QString verifyOnlyStatement(const QString& path);

// The backup file: the picked path, "_", the local time as year, DAY, month, "_", hour
// (00-23), minute, then ".db". Whatever extension the path has stays in front.
QString backupFileName(const QString& pickedPath, const QDateTime& localTime);

// The restore's statements, in sending order.
QString databaseFilesStatement();
QString backupFileListStatement(const QString& path);
QString takeOfflineStatement(const QString& database);
struct FilePairing {
    QString logical1, physical1, logical2, physical2;
};
QString restoreStatement(const QString& database, const QString& path, const FilePairing& files);
QString bringOnlineStatement(const QString& database);

// The server processes connected to a database, and how one of them is ended.
QString processLookupStatement(const QString& database);
QString killStatement(int spid);

QString detachStatement(const QString& database);
QString attachStatement(const QString& database, const QString& file1, const QString& file2);
