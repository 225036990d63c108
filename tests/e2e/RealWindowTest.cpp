// The usual course through the real window: step 1 with a SQL Server login, step 2, a
// backup to a typed path and a restore from it, checked on the server's side.
#include "OdbcTestClient.h"
#include "RealWindowFixture.h"

#include <filesystem>
#include <vector>

namespace {

using testsupport::OdbcTestClient;
namespace fs = std::filesystem;

class RealWindowTest : public RealWindowFixture {
protected:
    long goodsCount() {
        OdbcTestClient client(server_->odbcConnectionString("tvx_pro"));
        return std::stol(client.scalar("select count(*) from e2e_goods"));
    }
};

TEST_F(RealWindowTest, BackUpToATypedPathAndRestoreFromIt) {
    OdbcTestClient admin(server_->odbcConnectionString("tvx_pro"));
    admin.exec("create table e2e_goods (id int, name nvarchar(20))");
    for (int i = 0; i < 100; i += 10) {
        std::string values;
        for (int j = i; j < i + 10; ++j)
            values +=
                (j == i ? "(" : ",(") + std::to_string(j) + ", N'货品" + std::to_string(j) + "')";
        admin.exec("insert into e2e_goods values " + values);
    }
    // xdotool types characters outside the keyboard map by remapping a key for each, which
    // the X server and Qt do not always follow at typing speed: the path stays ASCII here
    // (the window's own tests cover Chinese paths).
    const fs::path folder = server_->dataDir() / "daily backups";
    fs::create_directories(folder);

    const std::string main = startTool();
    ASSERT_FALSE(main.empty()) << "the main window did not appear";

    ASSERT_NO_FATAL_FAILURE(configure(main));
    ASSERT_NO_FATAL_FAILURE(choose(main, "tvx_pro"));
    clickAt(main, backupButton);
    ASSERT_NO_FATAL_FAILURE(typeIntoFileDialog("另存为", (folder / "books").string()));
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return")); // the integrity check's verdict
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return")); // the backup's
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(folder))
        written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].filename().string().starts_with("books_"));

    admin.exec("delete from e2e_goods where id >= 40");
    ASSERT_EQ(goodsCount(), 40);

    ASSERT_NO_FATAL_FAILURE(reloadList(main));
    ASSERT_NO_FATAL_FAILURE(choose(main, "tvx_pro"));
    clickAt(main, restoreButton);
    ASSERT_NO_FATAL_FAILURE(typeIntoFileDialog("打开", written[0].string()));
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "alt+y")); // the confirmation
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return"));

    EXPECT_EQ(goodsCount(), 100);
    EXPECT_TRUE(tool_->running());
}

} // namespace
