#pragma once

#include "ServerFileSystem.h"

#include <QString>
#include <vector>

// What a product database says of itself in its settings table, as the window's step 2
// shows it; or why it could not be read.
struct DatabaseSummary {
    QString database;
    QString edition;
    QString version;
    QString problem;
};
DatabaseSummary summaryOf(const QString& database);

// One backup set in a file of the folder, as the server reads the file's header.
struct BackupSetSummary {
    QString file;
    QString database;
    QString set;
    QString finished;
    QString bytes;
};
// Every set of every file in the folder that the server reads as a backup; or, when the
// server cannot list the folder (missing, unreadable for its service), its reason.
struct BackupSets {
    std::vector<BackupSetSummary> sets;
    QString folderProblem;
};
BackupSets backupSetsIn(const QString& folder, ServerFileSystem& files);
