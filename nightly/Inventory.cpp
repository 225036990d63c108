#include "Inventory.h"

#include "Data.h"
#include "DatabaseError.h"
#include "DatabaseRun.h"
#include "EditionNames.h"
#include "MaintenanceStatements.h"
#include "ProductDatabases.h"

DatabaseSummary summaryOf(const QString& database) {
    DatabaseSummary summary{database, {}, {}, {}};
    try {
        UseDatabase(QStringLiteral("master"));
        if (!databaseExists(database)) {
            summary.problem = QStringLiteral("no such database on the server");
            return summary;
        }
        UseDatabase(database);
        OpenQuery(QStringLiteral("select * from s_data where sysname in('dbver','versionno')"));
        for (DM->Query1.First(); !DM->Query1.Eof(); DM->Query1.Next()) {
            const QString value = DM->Query1.FieldByName("sysvalue").AsString();
            // The query matches both names regardless of case; only the exact spelling
            // marks the version row.
            if (DM->Query1.FieldByName("sysname").AsString() == u"DBVer")
                summary.version = value;
            else
                summary.edition = withEditionName(value);
        }
    } catch (const EDatabaseError& error) {
        summary.problem = failureText(error);
    }
    return summary;
}

BackupSets backupSetsIn(const QString& folder, ServerFileSystem& files) {
    BackupSets found;
    UseDatabase(QStringLiteral("master"));
    const FolderListing listing = files.list(folder);
    found.folderProblem = listing.failure;
    for (const FolderEntry& entry : listing.entries) {
        if (entry.isFolder)
            continue;
        const QString file = joinPath(folder, entry.name, files.machine().style);
        try {
            OpenQuery(backupSetsStatement(file));
        } catch (const EDatabaseError&) {
            continue; // not a backup the server can read
        }
        for (DM->Query1.First(); !DM->Query1.Eof(); DM->Query1.Next())
            found.sets.push_back({file, DM->Query1.FieldByName("DatabaseName").AsString(),
                                  DM->Query1.FieldByName("Position").AsString(),
                                  DM->Query1.FieldByName("BackupFinishDate").AsString(),
                                  DM->Query1.FieldByName("BackupSize").AsString()});
    }
    return found;
}
