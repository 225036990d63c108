// Which old backups go: older than the days kept, never one of the newest kept, never the
// file just verified.
#include "KeptBackups.h"

#include <gtest/gtest.h>

namespace {

const QDateTime now(QDate(2026, 12, 17), QTime(2, 30));

std::vector<DatedBackup> daily(int days) {
    std::vector<DatedBackup> backups;
    for (int age = 0; age < days; ++age)
        backups.push_back({QStringLiteral("day%1").arg(age), now.addDays(-age).addSecs(-60)});
    return backups;
}

TEST(OldBackups, GoWhenOlderThanTheDaysKeptButNeverBelowTheCountKept) {
    struct Case {
        const char* name;
        std::vector<DatedBackup> backups;
        int keepDays, keepCount;
        QStringList expected;
    };
    const Case cases[] = {
        {"older than three days", daily(6), 3, 1, {"day3", "day4", "day5"}},
        {"count keeps more than days", daily(6), 1, 4, {"day4", "day5"}},
        {"nothing old", daily(3), 7, 1, {}},
        {"keep zero days, one copy", daily(3), 0, 1, {"day1", "day2"}},
        {"unordered input",
         {{"b", now.addDays(-9)}, {"a", now}, {"c", now.addDays(-20)}},
         5,
         1,
         {"b", "c"}},
    };
    for (const Case& c : cases) {
        QStringList doomed =
            backupsToDelete(c.backups, "day0", PathStyle::Posix, now, c.keepDays, c.keepCount);
        doomed.sort();
        EXPECT_EQ(doomed, c.expected) << c.name;
    }
}

// The file just written and verified stays, whatever its name says of its age, and on
// Windows however the letters of its name are cased.
TEST(OldBackups, NeverTheFileJustVerified) {
    std::vector<DatedBackup> backups = daily(5);
    backups.push_back({"D:\\Bak\\odd", now.addDays(-30)});
    QStringList doomed = backupsToDelete(backups, "D:\\Bak\\odd", PathStyle::Posix, now, 2, 0);
    EXPECT_FALSE(doomed.contains("D:\\Bak\\odd"));
    EXPECT_EQ(doomed.size(), 3);
    doomed = backupsToDelete(backups, "d:\\BAK\\ODD", PathStyle::Windows, now, 2, 0);
    EXPECT_FALSE(doomed.contains("D:\\Bak\\odd"));
    EXPECT_EQ(doomed.size(), 3);
    doomed = backupsToDelete(backups, "D:\\Bak\\ODD", PathStyle::Posix, now, 2, 0);
    EXPECT_EQ(doomed.size(), 4);
}

} // namespace
