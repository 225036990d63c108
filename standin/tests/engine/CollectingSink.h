#pragma once

#include "engine/interface/ResultSink.h"

#include <string>
#include <vector>

namespace standin::testing {

// Keeps what a batch produced, in order, for tests to look at.
class CollectingSink final : public ResultSink {
public:
    struct ResultSet {
        std::vector<ColumnInfo> columns;
        std::vector<Row> rows;
    };

    void columns(const std::vector<ColumnInfo>& columns) override {
        results.push_back({columns, {}});
    }
    void row(const Row& row) override { results.back().rows.push_back(row); }
    void message(const SqlMessage& message) override { messages.push_back(message); }
    void returnStatus(int status) override { returnStatuses.push_back(status); }
    void statementDone(const StatementOutcome& outcome) override { dones.push_back(outcome); }
    void databaseChanged(const std::string& newDatabase, const std::string& oldDatabase) override {
        databaseChanges.emplace_back(newDatabase, oldDatabase);
    }
    void languageChanged(const std::string& newLanguage, const std::string& oldLanguage) override {
        languageChanges.emplace_back(newLanguage, oldLanguage);
    }
    void transactionChanged(TransactionChange change) override {
        transactionChanges.push_back(change);
    }

    std::vector<int> errorNumbers() const {
        std::vector<int> numbers;
        for (const auto& m : messages)
            if (m.isError())
                numbers.push_back(m.number);
        return numbers;
    }
    std::vector<int> messageNumbers() const {
        std::vector<int> numbers;
        for (const auto& m : messages)
            numbers.push_back(m.number);
        return numbers;
    }

    std::vector<ResultSet> results;
    std::vector<SqlMessage> messages;
    std::vector<int> returnStatuses;
    std::vector<StatementOutcome> dones;
    std::vector<std::pair<std::string, std::string>> databaseChanges;
    std::vector<std::pair<std::string, std::string>> languageChanges;
    std::vector<TransactionChange> transactionChanges;
};

} // namespace standin::testing
