// Per-statement cost of OpenQuery("select 1") through the data module, against the same
// statement through plain ODBC calls on a connection of its own, both to a local stand-in.
// Prints microseconds per statement for each and the module's overhead in percent.
#include "Data.h"
#include "OdbcCall.h"
#include "OdbcHandle.h"
#include "StandinProcess.h"
#include "ValueQuoting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The least a client does for one statement: execute, fetch the value, end the results.
class PlainOdbc {
public:
    explicit PlainOdbc(const std::string& connectionString) : env_(SQL_HANDLE_ENV, nullptr) {
        SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                      0);
        dbc_ = OdbcHandle(SQL_HANDLE_DBC, env_.get());
        QString text = QString::fromStdString(connectionString);
        checkOdbc(SQLDriverConnectW(dbc_.get(), nullptr, odbcText(text), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, dbc_.get());
        stmt_ = OdbcHandle(SQL_HANDLE_STMT, dbc_.get());
    }
    ~PlainOdbc() {
        stmt_.reset();
        SQLDisconnect(dbc_.get());
    }

    int selectOne() {
        static const QString statement = QStringLiteral("select 1");
        SQLHSTMT stmt = stmt_.get();
        checkOdbc(SQLExecDirectW(stmt, odbcText(statement), SQL_NTS), SQL_HANDLE_STMT, stmt);
        SQLINTEGER value = 0;
        while (checkOdbc(SQLFetch(stmt), SQL_HANDLE_STMT, stmt) != SQL_NO_DATA)
            SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, nullptr);
        while (checkOdbc(SQLMoreResults(stmt), SQL_HANDLE_STMT, stmt) != SQL_NO_DATA) {
        }
        return value;
    }

private:
    OdbcHandle env_;
    OdbcHandle dbc_;
    OdbcHandle stmt_;
};

int moduleSelectOne() {
    OpenQuery("select 1");
    return DM->Query1.Fields(0).AsVariant().toInt();
}

// Microseconds per statement over one round.
template <typename Statement> double timeRound(int statements, Statement run) {
    auto start = Clock::now();
    for (int i = 0; i < statements; ++i)
        if (run() != 1)
            std::abort();
    std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    return elapsed.count() / statements;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int statements = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = 7;
    testsupport::StandinProcess server;
    TDM dm;
    DM = &dm;
    dm.conn1.setConnectionString(
        "Provider=SQLOLEDB.1;Password=" +
        quoteConnectionValue(QString::fromStdString(server.saPassword())) +
        ";Persist Security Info=False;User ID=sa;Initial Catalog=master;Data Source=" +
        QString::fromStdString(server.dataSource()));
    PlainOdbc plain(server.odbcConnectionString());

    timeRound(statements / 10, moduleSelectOne); // warm both paths up
    timeRound(statements / 10, [&] { return plain.selectOne(); });
    // Rounds alternate so that drift in the machine's load hits both sides alike.
    std::vector<double> moduleTimes, plainTimes;
    for (int round = 0; round < rounds; ++round) {
        moduleTimes.push_back(timeRound(statements, moduleSelectOne));
        plainTimes.push_back(timeRound(statements, [&] { return plain.selectOne(); }));
    }
    const double module = median(moduleTimes);
    const double odbc = median(plainTimes);
    std::printf("statements per round: %d, rounds: %d (medians)\n", statements, rounds);
    std::printf("plain ODBC  select 1: %8.1f us/statement\n", odbc);
    std::printf("OpenQuery   select 1: %8.1f us/statement\n", module);
    std::printf("overhead: %+.1f %% (target <= 10 %%)\n", (module - odbc) / odbc * 100.0);
    return 0;
}
