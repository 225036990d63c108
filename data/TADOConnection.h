#pragma once

#include "OdbcHandle.h"
#include "RecordSet.h"
#include "StatementTimeout.h"

#include <QString>
#include <optional>
#include <vector>

class TADOQuery;

// The one connection to the server. It connects on demand: a statement sent while not
// connected first connects with the connection text last given. It never prompts for a
// login, opens no transaction, and stays connected after a statement (KeepConnection).
class TADOConnection {
public:
    TADOConnection() = default;
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    // The connection text for the next connect; only while not connected.
    void SetConnectionString(const QString& text);
    const QString& ConnectionString() const { return connectionString_; }

    // True: when not connected, opens a connection in the database the connection text
    // names, then makes DefaultDatabase current if one is recorded. A failure of the
    // second step is raised while the connection stays open. False: ends the connection
    // and closes every result open on it.
    void SetConnected(bool connected);
    bool Connected() const { return bool(dbc_); }

    // The recorded database name: applied after every connect, kept across disconnects.
    const QString& DefaultDatabase() const { return defaultDatabase_; }
    // Makes a database current. Nothing happens when the name equals the current
    // database exactly (letter case included). Otherwise the name is recorded and, when
    // connected, the connection switches to it at once; a failed switch is raised and
    // the name stays recorded.
    void SetDefaultDatabase(const QString& name);

    // The server's number for this connection's session (@@SPID), asked once per connect;
    // connects first when needed.
    int SessionId();
    // Asks the server to stop the statement running on this connection (the client's
    // attention). Safe from any thread while another one waits for the statement, which
    // then fails with SQLSTATE HY008; does nothing when no statement runs.
    void Cancel();

private:
    // The query and the command run their statements here, and a query's open result
    // closes with the connection.
    friend class TADOQuery;
    friend class TADOCommand;
    // Tests look at the current database and lower the statement time-out.
    friend struct TADOConnectionProbe;

    // Runs a statement, connecting first when needed, and reads all of its results.
    // With keepRows, returns the rows of its first result that has columns.
    std::optional<RecordSet> run(const QString& statement, bool keepRows);
    void attach(TADOQuery* query);
    void detach(TADOQuery* query);

    // While connected the database the server reports the connection is using,
    // otherwise the recorded name.
    QString currentDatabase() const;
    void connect();
    void disconnect();
    void switchDatabase(const QString& name);
    std::optional<RecordSet> runConnected(const QString& statement, bool keepRows);

    OdbcHandle env_;
    OdbcHandle dbc_;
    // One statement handle serves every statement: each is read to its end before the
    // next one starts.
    OdbcHandle stmt_;
    int appliedTimeout_ = -1;
    std::optional<int> sessionId_;
    QString connectionString_;
    QString defaultDatabase_;
    int statementTimeout_ = kStatementTimeoutSeconds;
    std::vector<TADOQuery*> queries_;
};
