// A session's state as Node's tedious driver drives it: transactions through the protocol's
// transaction requests (begin, commit, rollback, savepoints), the reset a connection pool
// asks for before it hands a connection on, SET NOCOUNT, and two sessions' transactions
// meeting on the same data.
//
// Usage: node tedious_session_test.js PATH_TO_SQLSERVER_STANDIN
// tedious comes from NODE_PATH, where the test setup installed it with npm ci.
'use strict';

const assert = require('node:assert/strict');
const { run, scalar, withServer } = require('./tedious_peer');

// connection.beginTransaction and its kin as promises.
function transaction(connection, method, ...args) {
  return new Promise((resolve, reject) => {
    connection[method]((error) => (error ? reject(error) : resolve()), ...args);
  });
}

const rowsOf = async (connection) =>
  (await run(connection, 'execSqlBatch', 'SELECT id FROM t ORDER BY id')).rows.map((r) => r[0]);

async function nestedRequestsCountLikeStatements(connection) {
  await transaction(connection, 'beginTransaction');
  await transaction(connection, 'beginTransaction');
  await run(connection, 'execSqlBatch', 'INSERT INTO t VALUES (1)');
  await transaction(connection, 'commitTransaction');
  assert.equal(await scalar(connection, 'SELECT @@TRANCOUNT'), 1, 'inner commit ends nothing');
  await transaction(connection, 'rollbackTransaction');
  assert.equal(await scalar(connection, 'SELECT @@TRANCOUNT'), 0);
  assert.deepEqual(await rowsOf(connection), [], 'the rollback took the row back');
}

async function savepointsRollBackPartOfTheWork(connection) {
  await transaction(connection, 'beginTransaction', 'outer');
  await run(connection, 'execSqlBatch', 'INSERT INTO t VALUES (1)');
  await transaction(connection, 'saveTransaction', 'before two');
  await run(connection, 'execSqlBatch', 'INSERT INTO t VALUES (2)');
  await transaction(connection, 'saveTransaction', 'before three');
  await run(connection, 'execSqlBatch', 'INSERT INTO t VALUES (3)');
  await transaction(connection, 'rollbackTransaction', 'before two');
  assert.deepEqual(await rowsOf(connection), [1]);
  assert.equal(await scalar(connection, 'SELECT @@TRANCOUNT'), 1);
  // A savepoint made before the one rolled back to is gone with the work after it.
  await assert.rejects(transaction(connection, 'rollbackTransaction', 'before three'),
                       (error) => error.number === 6401 &&
                         error.message === 'Cannot roll back before three. No transaction or ' +
                           'savepoint of that name was found.');
  // The same in T-SQL, on the transaction the request began.
  await run(connection, 'execSqlBatch',
            "INSERT INTO t VALUES (4); SAVE TRAN s; INSERT INTO t VALUES (5); ROLLBACK TRAN s");
  await transaction(connection, 'commitTransaction');
  assert.deepEqual(await rowsOf(connection), [1, 4]);
  await run(connection, 'execSqlBatch', 'DELETE FROM t');
  // The outermost transaction's name rolls back everything.
  await transaction(connection, 'beginTransaction', 'whole');
  await run(connection, 'execSqlBatch', 'INSERT INTO t VALUES (6)');
  await run(connection, 'execSqlBatch', 'ROLLBACK TRAN whole');
  assert.equal(await scalar(connection, 'SELECT @@TRANCOUNT'), 0);
  assert.deepEqual(await rowsOf(connection), []);
  await assert.rejects(transaction(connection, 'saveTransaction', 'nowhere'),
                       (error) => error.number === 628 && error.class === 16);
  // A name has at most 32 characters.
  const longName = 'n'.repeat(33);
  await assert.rejects(run(connection, 'execSqlBatch', `BEGIN TRAN ${longName}`),
                       (error) => error.number === 103 && error.class === 15 &&
                         error.message === `The identifier that starts with '${'n'.repeat(32)}'` +
                           ' is too long. Maximum length is 32.');
  assert.equal(await scalar(connection, 'SELECT @@TRANCOUNT'), 0);
}

// A pool's reset, by the request header's flag and by name: the next user of the connection
// finds no transaction of the last one, and the database it logged in to.
async function resetEndsTheTransaction(connection) {
  for (const reset of [
    () => new Promise((resolve, reject) =>
      connection.reset((error) => (error ? reject(error) : resolve()))),
    () => run(connection, 'callProcedure', 'sp_reset_connection'),
  ]) {
    await run(connection, 'execSqlBatch', 'BEGIN TRAN; INSERT INTO t VALUES (7)');
    await reset();
    assert.equal(await scalar(connection, 'SELECT @@TRANCOUNT'), 0);
    assert.equal(await scalar(connection, 'SELECT DB_NAME()'), 'master');
    await run(connection, 'execSqlBatch', 'USE tedious_session');
    assert.deepEqual(await rowsOf(connection), []);
  }
}

// With NOCOUNT on, INSERT, UPDATE, DELETE and SELECT send DONEs without a count; it is the
// session's until it is turned off again.
async function nocountDropsRowCounts(connection) {
  const counted = await run(connection, 'execSqlBatch', 'INSERT INTO t VALUES (8), (9)');
  assert.deepEqual(counted.counts, [2]);
  await run(connection, 'execSqlBatch', 'SET NOCOUNT ON');
  const quiet = await run(connection, 'execSqlBatch',
                          'INSERT INTO t VALUES (10); UPDATE t SET id = id; ' +
                          'DECLARE @n int; SELECT @n = COUNT(*) FROM t; SELECT id FROM t; ' +
                          'DELETE FROM t WHERE id = 10; SELECT @@ROWCOUNT');
  assert.ok(quiet.counts.every((count) => count === undefined), String(quiet.counts));
  assert.deepEqual(quiet.rows, [[8], [9], [10], [1]], '@@ROWCOUNT still counts');
  const procedure = await run(connection, 'execSql', 'INSERT INTO t VALUES (11)');
  assert.ok(procedure.counts.every((count) => count === undefined), String(procedure.counts));
  await run(connection, 'execSqlBatch', 'SET NOCOUNT OFF');
  // What sp_executesql sets lasts only until it ends.
  await run(connection, 'execSql', 'SET NOCOUNT ON; INSERT INTO t VALUES (12)');
  assert.deepEqual((await run(connection, 'execSqlBatch', 'DELETE FROM t')).counts, [4]);
}

// A transaction locks a database only from its first write: one that began and read stops no
// other writer. Two that each wait for what the other holds end with one of them rolled back
// as the deadlock's victim, at once, and the other goes on.
async function transactionsLockWhatTheyWrite(first, connectAgain) {
  const second = await connectAgain();
  await run(second, 'execSqlBatch',
            'CREATE DATABASE tedious_other; USE tedious_other; CREATE TABLE t (id int); ' +
            'USE tedious_session');
  await transaction(first, 'beginTransaction');
  await run(first, 'execSqlBatch', 'SELECT COUNT(*) FROM t');
  const started = Date.now();
  await run(second, 'execSqlBatch', 'INSERT INTO t VALUES (20)');
  await transaction(second, 'beginTransaction');
  await run(second, 'execSqlBatch', 'INSERT INTO t VALUES (21)');
  await transaction(second, 'commitTransaction');
  assert.ok(Date.now() - started < 20000, 'the writer waited for an idle transaction');

  await run(first, 'execSqlBatch', 'INSERT INTO t VALUES (22)'); // holds tedious_session
  await run(second, 'execSqlBatch', 'USE tedious_other');
  await transaction(second, 'beginTransaction');
  await run(second, 'execSqlBatch', 'INSERT INTO t VALUES (23)'); // holds tedious_other
  const firstWaits = run(first, 'execSqlBatch', 'INSERT INTO tedious_other.dbo.t VALUES (24)');
  await new Promise((resolve) => setTimeout(resolve, 500));
  await assert.rejects(run(second, 'execSqlBatch',
                           'INSERT INTO tedious_session.dbo.t VALUES (25)'),
                       (error) => error.number === 1205 && error.class === 13 &&
                         /^Transaction \(Process ID \d+\) was deadlocked on lock resources with /
                           .test(error.message));
  assert.equal(await scalar(second, 'SELECT @@TRANCOUNT'), 0, 'the victim was rolled back');
  await firstWaits;
  await transaction(first, 'commitTransaction');
  assert.deepEqual(await rowsOf(second), [24], "the victim's row is gone");
  await run(second, 'execSqlBatch', 'USE tedious_session');
  assert.deepEqual(await rowsOf(second), [20, 21, 22]);
  second.close();
}

// A transaction spans every database it writes to: a rollback takes back the writes in each
// of them, and a savepoint made before the first write to a database takes back all of it.
async function transactionsSpanDatabases(connection) {
  const otherRows = async () => (await run(connection, 'execSqlBatch',
    'SELECT id FROM tedious_other.dbo.t ORDER BY id')).rows.map((r) => r[0]);
  const before = { here: await rowsOf(connection), other: await otherRows() };
  await transaction(connection, 'beginTransaction');
  await run(connection, 'execSqlBatch', 'INSERT INTO t VALUES (30)');
  await run(connection, 'execSqlBatch', 'INSERT INTO tedious_other.dbo.t VALUES (31)');
  await run(connection, 'execSqlBatch',
            'USE tedious_other; INSERT INTO t VALUES (32); USE tedious_session');
  await transaction(connection, 'rollbackTransaction');
  assert.deepEqual({ here: await rowsOf(connection), other: await otherRows() }, before);

  await run(connection, 'execSqlBatch',
            'BEGIN TRAN; INSERT INTO t VALUES (40); SAVE TRAN mid; ' +
            'INSERT INTO t VALUES (41); INSERT INTO tedious_other.dbo.t VALUES (42); ' +
            'ROLLBACK TRAN mid; INSERT INTO tedious_other.dbo.t VALUES (43); COMMIT');
  assert.deepEqual({ here: await rowsOf(connection), other: await otherRows() },
                   { here: [...before.here, 40], other: [...before.other, 43] });
}

withServer('tedious session test', async (connection, connectAgain) => {
  await run(connection, 'execSqlBatch',
            'CREATE DATABASE tedious_session; USE tedious_session; CREATE TABLE t (id int)');
  await nestedRequestsCountLikeStatements(connection);
  await savepointsRollBackPartOfTheWork(connection);
  await resetEndsTheTransaction(connection);
  await nocountDropsRowCounts(connection);
  await transactionsLockWhatTheyWrite(connection, connectAgain);
  await transactionsSpanDatabases(connection);
});
