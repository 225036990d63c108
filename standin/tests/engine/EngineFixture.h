#pragma once

#include "CollectingSink.h"
#include "engine/Engine.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace standin::testing {

// An engine opened in-process on a fresh data folder, with a logged-in sa session.
class EngineFixture : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "Engine-Test-1";

    void SetUp() override {
        char pattern[] = "/tmp/engine-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataDir = pattern;
        setenv("MSSQL_SA_PASSWORD", kPassword, 1);
        engine = Engine::open(dataDir);
        session = login();
    }

    void TearDown() override {
        if (session)
            engine->endSession(*session);
        engine.reset();
        std::filesystem::remove_all(dataDir);
    }

    std::shared_ptr<Session> login(const std::string& database = "") {
        LoginResult result = engine->login({"sa", kPassword, database, {}});
        auto* session = std::get_if<std::shared_ptr<Session>>(&result);
        if (!session) {
            ADD_FAILURE() << "login to '" << database << "' failed";
            return nullptr;
        }
        return *session;
    }

    CollectingSink run(const std::string& batch) { return run(*session, batch); }
    CollectingSink run(Session& on, const std::string& batch) {
        CollectingSink sink;
        engine->execute(on, batch, sink);
        return sink;
    }

    // Runs a batch that must succeed; returns its first result's rows.
    std::vector<Row> rows(const std::string& batch) { return rows(*session, batch); }
    std::vector<Row> rows(Session& on, const std::string& batch) {
        CollectingSink sink = run(on, batch);
        EXPECT_TRUE(sink.errorNumbers().empty())
            << batch << ": " << (sink.messages.empty() ? "" : sink.messages.front().text);
        return sink.results.empty() ? std::vector<Row>{} : sink.results.front().rows;
    }

    // The first error a batch reports, 0 when none.
    int firstError(const std::string& batch) {
        auto numbers = run(batch).errorNumbers();
        return numbers.empty() ? 0 : numbers.front();
    }

    std::filesystem::path dataDir;
    std::unique_ptr<Engine> engine;
    std::shared_ptr<Session> session;
};

inline std::string text(const Value& value) {
    if (auto s = std::get_if<std::string>(&value))
        return *s;
    if (auto i = std::get_if<std::int64_t>(&value))
        return std::to_string(*i);
    if (auto d = std::get_if<double>(&value))
        return std::to_string(*d);
    return "NULL";
}

} // namespace standin::testing
