// Paths in the style of the server's machine: which stand for themselves, how a name is
// joined to a folder, and when two name the same file.
#include "ServerPath.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerPath, ANameIsJoinedToTheFolderUnlessItNamesItsOwnRoot) {
    const struct {
        QString folder, name;
        PathStyle style;
        QString joined;
    } cases[] = {
        {"D:\\bak", "shop", PathStyle::Windows, "D:\\bak\\shop"},
        {"D:\\", "shop", PathStyle::Windows, "D:\\shop"},
        {"D:\\bak", "E:\\other\\shop", PathStyle::Windows, "E:\\other\\shop"},
        {"D:\\bak", "\\\\nas\\backups\\shop", PathStyle::Windows, "\\\\nas\\backups\\shop"},
        {"/var/opt/mssql/backup", "shop", PathStyle::Posix, "/var/opt/mssql/backup/shop"},
        {"/var/opt/mssql/backup", "/srv/shop", PathStyle::Posix, "/srv/shop"},
        // A drive letter typed against a Linux server goes as typed; the server answers.
        {"/var/opt/mssql/backup", "D:\\bak\\missing.db", PathStyle::Posix, "D:\\bak\\missing.db"},
        {"/var/opt/mssql/backup", "c:/bak/shop", PathStyle::Posix, "c:/bak/shop"},
        // On Linux a backslash is part of a name.
        {"/srv", "a\\b", PathStyle::Posix, "/srv/a\\b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinPath(c.folder, c.name, c.style), c.joined) << c.name.toStdString();
}

TEST(ServerPath, WindowsIgnoresLetterCaseAndLinuxDoesNot) {
    EXPECT_TRUE(samePath("D:\\Bak\\TVX_CY_20261712_0230.db", "d:\\bak\\tvx_cy_20261712_0230.DB",
                         PathStyle::Windows));
    EXPECT_FALSE(samePath("/bak/TVX_CY.db", "/bak/tvx_cy.db", PathStyle::Posix));
    EXPECT_TRUE(samePath("/bak/tvx_cy.db", "/bak/tvx_cy.db", PathStyle::Posix));
}

} // namespace
