#pragma once

#include "Data.h"
#include "StandinProcess.h"
#include "ValueQuoting.h"

#include <gtest/gtest.h>
#include <memory>

// A data module per test, talking to a real stand-in through FreeTDS. The server is
// shared by the tests of a suite; each test uses databases of its own names.
class StandinFixture : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<testsupport::StandinProcess>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override { DM = &dm; }

    // The connection text the dialog composes for a SQL Server login as sa.
    static QString connectionText(const testsupport::StandinProcess& server) {
        return "Provider=SQLOLEDB.1;Password=" +
               quoteConnectionValue(QString::fromStdString(server.saPassword())) +
               ";Persist Security Info=False;User ID=sa;Initial Catalog=master;Data Source=" +
               QString::fromStdString(server.dataSource());
    }

    void connect(const testsupport::StandinProcess& server) {
        dm.conn1.SetConnectionString(connectionText(server));
        dm.conn1.SetConnected(true);
    }
    void connect() { connect(*server_); }

    // The database the server says this connection is using.
    QString serverDatabase() {
        OpenQuery("select db_name()");
        return DM->Query1.Fields(0).AsVariant().toQString();
    }

    TDM dm;
    static inline std::unique_ptr<testsupport::StandinProcess> server_;
};
