#include "NewestBackupSet.h"

#include "Data.h"
#include "MaintenanceStatements.h"

#include <algorithm>

int newestBackupSet(const QString& path) {
    int newest = firstBackupSet;
    try {
        OpenQuery(backupSetsStatement(path));
        // Read by name: the list's columns grow with every server version.
        for (DM->Query1.First(); !DM->Query1.Eof(); DM->Query1.Next())
            newest = std::max(newest, DM->Query1.FieldByName("Position").AsVariant().toInt());
    } catch (const std::exception&) {
        return firstBackupSet;
    }
    return newest;
}
