// Per-statement cost of OpenQuery("select 1") through the data module, against the same
// statement through plain ODBC calls (SQLExecDirectW, fetch, SQLMoreResults) on
// connections of their own, all to one local stand-in. Prints the wall time and this
// process's CPU time per statement, and the module's overhead in percent.
//
// The module applies a 30 s statement time-out. Plain ODBC is measured both with the
// same time-out, for the overhead of the layer itself, and without one, so that any cost
// of the time-out in the driver shows apart from the layer's. A third plain line reads the
// result as the module must (its column names, the value as text), so that the driver's
// share of that work shows apart from the module's own. Many short rounds, of
// which the least is kept, keep the figures steady on a machine busy with other work.
// A last line shows the same statement carried out on the window's server thread, which
// keeps the window painting during long statements, for the cost of the hand-over.
// Arguments: statements per round (200), rounds (60).
#include "Data.h"
#include "OdbcCall.h"
#include "OdbcHandle.h"
#include "ServerCallThread.h"
#include "StandinProcess.h"
#include "StatementTimeout.h"
#include "ValueQuoting.h"

#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// The least a client does for one statement: execute, fetch the value, end the results.
class PlainOdbc {
public:
    PlainOdbc(const std::string& connectionString, int timeoutSeconds)
        : env_(SQL_HANDLE_ENV, nullptr) {
        SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                      0);
        dbc_ = OdbcHandle(SQL_HANDLE_DBC, env_.get());
        QString text = QString::fromStdString(connectionString);
        checkOdbc(SQLDriverConnectW(dbc_.get(), nullptr, odbcText(text), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, dbc_.get());
        stmt_ = OdbcHandle(SQL_HANDLE_STMT, dbc_.get());
        SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_QUERY_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds)), SQL_IS_UINTEGER);
    }
    ~PlainOdbc() {
        stmt_.reset();
        SQLDisconnect(dbc_.get());
    }

    int selectOne() {
        SQLHSTMT stmt = execute();
        SQLINTEGER value = 0;
        while (checkOdbc(SQLFetch(stmt), SQL_HANDLE_STMT, stmt) != SQL_NO_DATA)
            SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, nullptr);
        endResults(stmt);
        return value;
    }

    // The same, read as the module reads any result: the column's name, the value as text.
    int selectOneAsText() {
        SQLHSTMT stmt = execute();
        SQLSMALLINT columns = 0;
        checkOdbc(SQLNumResultCols(stmt, &columns), SQL_HANDLE_STMT, stmt);
        std::array<SQLWCHAR, 256> name;
        SQLSMALLINT nameLength = 0;
        checkOdbc(SQLColAttributeW(stmt, 1, SQL_DESC_LABEL, name.data(),
                                   SQLSMALLINT(name.size() * sizeof(SQLWCHAR)), &nameLength,
                                   nullptr),
                  SQL_HANDLE_STMT, stmt);
        QString value;
        while (checkOdbc(SQLFetch(stmt), SQL_HANDLE_STMT, stmt) != SQL_NO_DATA) {
            std::array<SQLWCHAR, 1024> text;
            SQLLEN length = 0;
            checkOdbc(SQLGetData(stmt, 1, SQL_C_WCHAR, text.data(),
                                 SQLLEN(text.size() * sizeof(SQLWCHAR)), &length),
                      SQL_HANDLE_STMT, stmt);
            value = fromOdbcText(text.data(), length / qsizetype(sizeof(SQLWCHAR)));
        }
        endResults(stmt);
        return value.toInt();
    }

private:
    SQLHSTMT execute() {
        static const QString statement = QStringLiteral("select 1");
        SQLHSTMT stmt = stmt_.get();
        checkOdbc(SQLExecDirectW(stmt, odbcText(statement), SQL_NTS), SQL_HANDLE_STMT, stmt);
        return stmt;
    }
    void endResults(SQLHSTMT stmt) {
        while (checkOdbc(SQLMoreResults(stmt), SQL_HANDLE_STMT, stmt) != SQL_NO_DATA) {
        }
    }

    OdbcHandle env_;
    OdbcHandle dbc_;
    OdbcHandle stmt_;
};

int moduleSelectOne() {
    OpenQuery("select 1");
    return DM->Query1.Fields(0).AsVariant().toInt();
}

double processCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

struct Figures {
    double wall = 1e18; // least over the rounds: the one least disturbed by other load
    double cpu = 1e18;
};

// One round of statements; keeps the least time per statement seen.
template <typename Statement> void timeRound(int statements, Statement run, Figures& figures) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuMicroseconds();
    for (int i = 0; i < statements; ++i)
        if (run() != 1)
            std::abort();
    std::chrono::duration<double, std::micro> wall = std::chrono::steady_clock::now() - wallStart;
    figures.wall = std::min(figures.wall, wall.count() / statements);
    figures.cpu = std::min(figures.cpu, (processCpuMicroseconds() - cpuStart) / statements);
}

double percent(double value, double base) {
    return (value - base) / base * 100.0;
}

} // namespace

int main(int argc, char** argv) {
    const int statements = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 60;
    // The server thread belongs to an application; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int applicationArgc = 1;
    QApplication application(applicationArgc, argv);
    testsupport::StandinProcess server;
    TDM dm;
    DM = &dm;
    dm.conn1.SetConnectionString(
        "Provider=SQLOLEDB.1;Password=" +
        quoteConnectionValue(QString::fromStdString(server.saPassword())) +
        ";Persist Security Info=False;User ID=sa;Initial Catalog=master;Data Source=" +
        QString::fromStdString(server.dataSource()));
    PlainOdbc sameTimeout(server.odbcConnectionString(), kStatementTimeoutSeconds);
    PlainOdbc bare(server.odbcConnectionString(), 0);

    Figures module, plain, plainBare, plainAsText, threaded, warmUp;
    timeRound(statements, moduleSelectOne, warmUp);
    timeRound(
        statements, [&] { return sameTimeout.selectOne(); }, warmUp);
    timeRound(
        statements, [&] { return bare.selectOne(); }, warmUp);
    timeRound(
        statements, [&] { return sameTimeout.selectOneAsText(); }, warmUp);
    // Rounds alternate so that changes in the machine's load hit every side alike.
    for (int round = 0; round < rounds; ++round) {
        timeRound(statements, moduleSelectOne, module);
        timeRound(
            statements, [&] { return sameTimeout.selectOne(); }, plain);
        timeRound(
            statements, [&] { return bare.selectOne(); }, plainBare);
        timeRound(
            statements, [&] { return sameTimeout.selectOneAsText(); }, plainAsText);
        const ServerCallThread serverCalls;
        timeRound(statements, moduleSelectOne, threaded);
    }
    std::printf("select 1, %d rounds of %d statements, least per statement\n", rounds, statements);
    std::printf("%-34s %9s %9s\n", "", "wall us", "cpu us");
    std::printf("%-34s %9.1f %9.1f\n", "plain ODBC, no time-out", plainBare.wall, plainBare.cpu);
    std::printf("%-34s %9.1f %9.1f\n", "plain ODBC, 30 s time-out", plain.wall, plain.cpu);
    std::printf("%-34s %9.1f %9.1f\n", "plain ODBC, 30 s, names and text", plainAsText.wall,
                plainAsText.cpu);
    std::printf("%-34s %9.1f %9.1f\n", "OpenQuery (30 s time-out)", module.wall, module.cpu);
    std::printf("overhead of OpenQuery vs plain ODBC, same time-out: %+.1f %% wall (target <= 10 "
                "%%), %+.1f %% cpu\n",
                percent(module.wall, plain.wall), percent(module.cpu, plain.cpu));
    std::printf("overhead of OpenQuery vs plain ODBC, no time-out:   %+.1f %% wall\n",
                percent(module.wall, plainBare.wall));
    std::printf("of which reading names and text in the driver:      %+.1f %% wall, %+.1f %% cpu\n",
                percent(plainAsText.wall, plain.wall), percent(plainAsText.cpu, plain.cpu));
    std::printf("%-34s %9.1f %9.1f\n", "OpenQuery on the server thread", threaded.wall,
                threaded.cpu);
    std::printf("cost of the hand-over to the server thread: %+.1f us wall per statement\n",
                threaded.wall - module.wall);
    return 0;
}
