#pragma once

#include "CollectingSink.h"
#include "TestFiles.h"
#include "engine/interface/Engine.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace standin::testing {

// One engine per test suite, opened in-process on a fresh data folder (initialising a
// folder costs seconds); each test logs in its own sa session and uses its own databases.
class EngineFixture : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "Engine-Test-1";

    static void SetUpTestSuite() {
        dataDir = makeDataDir();
        engine = Engine::open(dataDir, kPassword);
    }

    static void TearDownTestSuite() {
        engine.reset();
        std::filesystem::remove_all(dataDir);
    }

    void SetUp() override { session = login(); }

    void TearDown() override {
        for (auto& s : sessions)
            engine->endSession(*s);
    }

    std::shared_ptr<Session> login(const std::string& database = "") {
        LoginResult result =
            engine->login({"sa", kPassword, database, {"host", "app", "", 4242}, std::nullopt});
        auto* session = std::get_if<std::shared_ptr<Session>>(&result);
        if (!session) {
            ADD_FAILURE() << "login to '" << database << "' failed";
            return nullptr;
        }
        sessions.push_back(*session);
        return *session;
    }

    CollectingSink run(const std::string& batch) { return run(*session, batch); }
    static CollectingSink run(Session& on, const std::string& batch) {
        CollectingSink sink;
        engine->execute(on, batch, sink);
        return sink;
    }

    // Runs a batch that must succeed; returns its first result's rows.
    std::vector<Row> rows(const std::string& batch) { return rows(*session, batch); }
    static std::vector<Row> rows(Session& on, const std::string& batch) {
        CollectingSink sink = run(on, batch);
        EXPECT_TRUE(sink.errorNumbers().empty())
            << batch << ": " << (sink.messages.empty() ? "" : sink.messages.front().text);
        return sink.results.empty() ? std::vector<Row>{} : sink.results.front().rows;
    }

    // The error numbers a batch reports.
    std::vector<int> errors(const std::string& batch) { return run(batch).errorNumbers(); }

    inline static std::filesystem::path dataDir;
    inline static std::unique_ptr<Engine> engine;
    std::shared_ptr<Session> session;
    std::vector<std::shared_ptr<Session>> sessions;
};

inline Value text(const char* s) {
    return std::string(s);
}
inline Value integer(std::int64_t i) {
    return i;
}

} // namespace standin::testing
