#pragma once

#include <QString>
#include <QStringList>

// What the FreeTDS driver would read from its own settings file (freetds.conf) for one
// server. The driver reads that file only for a connection that names a section of it
// (ODBC's SERVERNAME); a connection given by SERVER= takes nothing from it, not even
// [global]. It looks in $FREETDSCONF, then ~/.freetds.conf, then the system's
// /etc/freetds/freetds.conf, and takes the first file that holds the section.
struct FreeTdsServerSettings {
    // The file the section was found in; empty when no file has it.
    QString file;
    // The "key = value" lines of that file's [global] and of the server's section, as written.
    QStringList globalLines;
    QStringList serverLines;

    bool found() const { return !file.isEmpty(); }
};

// The section named as the server (the host, as typed), matched without regard to case as
// the driver matches it.
FreeTdsServerSettings freeTdsSettingsFor(const QString& server);

// The files the driver looks in, in its order.
QStringList freeTdsSettingsFiles();
