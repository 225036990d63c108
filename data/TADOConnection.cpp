#include "TADOConnection.h"

#include "ConnectionText.h"
#include "DatabaseError.h"
#include "InstanceNotFound.h"
#include "OdbcCall.h"
#include "OdbcConnect.h"
#include "OdbcStatement.h"
#include "OldTlsServer.h"
#include "ServerWait.h"
#include "TADOQuery.h"
#include "ValueQuoting.h"

#include <algorithm>
#include <array>

TADOConnection::~TADOConnection() {
    try {
        disconnect();
    } catch (const EDatabaseError&) {
        // The program is ending: a connection that cannot be closed cleanly is dropped.
    }
}

void TADOConnection::SetConnectionString(const QString& text) {
    if (Connected())
        throw EDatabaseError(QStringLiteral("Operation is not allowed when the object is open."));
    connectionString_ = text;
}

void TADOConnection::SetConnected(bool connected) {
    if (connected && !Connected())
        connect();
    else if (!connected && Connected())
        disconnect();
}

void TADOConnection::connect() {
    if (connectionString_.isEmpty())
        throw EDatabaseError(QStringLiteral("No connection text has been given."));
    const QString odbcText = odbcConnectionString(connectionString_);
    if (!env_)
        env_ = newOdbcEnvironment();
    const ServerAddress address = ServerAddress::parse(
        parseConnectionText(connectionString_).value(QStringLiteral("data source")));
    OdbcHandle dbc = newOdbcConnection(env_, kConnectTimeoutSeconds);
    waitForServer([&] {
        try {
            connectOdbc(dbc, odbcText);
        } catch (const EDatabaseError& error) {
            explainUnreachableInstance(error, address);
            explainOldTlsServer(error, address);
            throw;
        }
    });
    stmt_ = OdbcHandle(SQL_HANDLE_STMT, dbc.get());
    appliedTimeout_ = -1;
    sessionId_.reset();
    dbc_ = std::move(dbc);
    if (!defaultDatabase_.isEmpty())
        switchDatabase(defaultDatabase_);
}

void TADOConnection::disconnect() {
    for (TADOQuery* query : queries_)
        query->Close();
    stmt_.reset();
    OdbcHandle dbc = std::move(dbc_);
    checkOdbc(SQLDisconnect(dbc.get()), SQL_HANDLE_DBC, dbc.get());
}

void TADOConnection::SetDefaultDatabase(const QString& name) {
    if (name == currentDatabase())
        return;
    defaultDatabase_ = name;
    if (Connected())
        switchDatabase(name);
}

QString TADOConnection::currentDatabase() const {
    if (!Connected())
        return defaultDatabase_;
    // FreeTDS keeps this from the server's database-change notices: no round trip.
    std::array<SQLWCHAR, 512> name{};
    SQLINTEGER length = 0;
    checkOdbc(SQLGetConnectAttrW(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, name.data(),
                                 SQLINTEGER(name.size() * sizeof(SQLWCHAR)), &length),
              SQL_HANDLE_DBC, dbc_.get());
    return fromOdbcText(name.data(),
                        std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), name.size() - 1));
}

void TADOConnection::switchDatabase(const QString& name) {
    runConnected(QStringLiteral("USE ") + quoteIdentifier(name), false);
}

std::optional<RecordSet> TADOConnection::run(const QString& statement, bool keepRows) {
    SetConnected(true);
    return runConnected(statement, keepRows);
}

std::optional<RecordSet> TADOConnection::runConnected(const QString& statement, bool keepRows) {
    const int timeout = statementTimeoutSeconds(statement, statementTimeout_);
    if (timeout != appliedTimeout_) {
        setStatementTimeout(stmt_.get(), timeout);
        appliedTimeout_ = timeout;
    }
    std::optional<RecordSet> result;
    waitForServer([&] { result = runStatement(stmt_.get(), statement, keepRows); });
    return result;
}

int TADOConnection::SessionId() {
    if (!sessionId_) {
        RecordSet spid = *run(QStringLiteral("select @@SPID"), true);
        sessionId_ = spid.Fields(0).AsVariant().toInt();
    }
    return *sessionId_;
}

void TADOConnection::Cancel() {
    if (stmt_)
        SQLCancel(stmt_.get());
}

void TADOConnection::attach(TADOQuery* query) {
    queries_.push_back(query);
}

void TADOConnection::detach(TADOQuery* query) {
    std::erase(queries_, query);
}
