// The stand-in as Node's tedious driver sees it: parameterized requests (execSql, which
// tedious sends as sp_executesql) with every stored type and NULL, and the system
// procedures called by RPC (callProcedure) with their return status.
//
// Usage: node tedious_client_test.js PATH_TO_SQLSERVER_STANDIN
// tedious comes from NODE_PATH, where the test setup installed it with npm ci.
'use strict';

const assert = require('node:assert/strict');
const { TYPES } = require('tedious');
const { run, withServer } = require('./tedious_peer');

async function everyStoredType(connection) {
  await run(connection, 'execSqlBatch', 'CREATE DATABASE [tedious_params]');
  await run(connection, 'execSqlBatch',
            'USE [tedious_params]; CREATE TABLE t (id int, b bit, ti tinyint, si smallint, ' +
            'i int, bi bigint, d decimal(10, 2), m money, f float, dt datetime, c char(5), ' +
            'vc varchar(20), nc nchar(5), nv nvarchar(50))');
  const when = new Date(Date.UTC(2024, 4, 3, 14, 7, 30, 123));
  const columns = [
    ['id', TYPES.Int], ['b', TYPES.Bit], ['ti', TYPES.TinyInt], ['si', TYPES.SmallInt],
    ['i', TYPES.Int], ['bi', TYPES.BigInt], ['d', TYPES.Decimal, { precision: 10, scale: 2 }],
    ['m', TYPES.Money], ['f', TYPES.Float], ['dt', TYPES.DateTime], ['c', TYPES.Char],
    ['vc', TYPES.VarChar], ['nc', TYPES.NChar], ['nv', TYPES.NVarChar],
  ];
  const full = [1, true, 200, -3000, 2000000000, '9000000000000000000', 12345.67, 1234.5678,
                1.5, when, 'abc', 'varchar text', '中文', '中文测试：参数'];
  const insert = 'INSERT INTO t VALUES (' + columns.map(([n]) => '@' + n).join(', ') + ')';
  for (const row of [full, [2, ...Array(13).fill(null)]]) {
    await run(connection, 'execSql', insert,
              columns.map(([name, type, options], k) => [name, type, row[k], options]));
  }
  const select = await run(connection, 'execSql',
                           'SELECT * FROM t WHERE id = @id AND nv = @nv ORDER BY id',
                           [['id', TYPES.Int, 1], ['nv', TYPES.NVarChar, '中文测试：参数']]);
  assert.deepEqual(select.rows, [[1, true, 200, -3000, 2000000000, '9000000000000000000',
                                  12345.67, 1234.5678, 1.5, when, 'abc  ', 'varchar text',
                                  '中文   ', '中文测试：参数']]);
  const nulls = await run(connection, 'execSql', 'SELECT * FROM t WHERE id = @id',
                          [['id', TYPES.Int, 2]]);
  assert.deepEqual(nulls.rows, [[2, ...Array(13).fill(null)]]);
}

// (max) text holds what it is given, however long, both ways: tedious sends text over 4,000
// characters as a PLP parameter and reads (max) columns in PLP chunks.
async function longTextIsKeptWhole(connection) {
  const note = '中文备注：'.repeat(2000) + 'x'.repeat(10000); // 20,000 characters
  const ascii = 'a'.repeat(9000);
  await run(connection, 'execSqlBatch',
            'USE [tedious_params]; CREATE TABLE notes (id int, body nvarchar(max), a varchar(max))');
  await run(connection, 'execSql', 'INSERT INTO notes VALUES (1, @body, @a)',
            [['body', TYPES.NVarChar, note], ['a', TYPES.VarChar, ascii]]);
  await run(connection, 'execSqlBatch',
            "INSERT INTO notes VALUES (2, REPLICATE(CAST(N'y' AS nvarchar(max)), 9000), NULL)");
  const stored = await run(connection, 'execSql', 'SELECT id, body, a, LEN(body) FROM notes');
  assert.deepEqual(stored.rows, [[1, note, ascii, 20000], [2, 'y'.repeat(9000), null, 9000]]);

  const echoed = await run(connection, 'execSql',
                           'SELECT @p, CAST(@p AS nvarchar(max)), LEN(@p + @p)',
                           [['p', TYPES.NVarChar, 'z'.repeat(4001)]]);
  assert.deepEqual(echoed.rows, [['z'.repeat(4001), 'z'.repeat(4001), 8002]]);
  const grown = await run(connection, 'execSqlBatch',
                          "DECLARE @v nvarchar(max) = REPLICATE(CAST(N'x' AS nvarchar(max)), 10000); " +
                          "SELECT LEN(@v), LEN(@v + N'中'), LEN(REPLICATE(N'x', 10000))");
  assert.deepEqual(grown.rows, [[10000, 10001, 4000]], 'only a (max) type grows past 4,000');
}

// Each date and time type comes back as itself, from a column and as a parameter.
async function dateTypesAsDeclared(connection) {
  await run(connection, 'execSqlBatch',
            'USE [tedious_params]; CREATE TABLE dates (d date, sd smalldatetime, t time(3), ' +
            'd2 datetime2(6), dto datetimeoffset(2))');
  await run(connection, 'execSqlBatch',
            "INSERT INTO dates VALUES ('2011-12-4', '2011-12-4 10:04:23', '10:04:23.5', " +
            "'2011-12-4 10:04:23.123', '2011-12-04 10:04:23.12 +05:30')");
  const stored = await run(connection, 'execSql', 'SELECT * FROM dates');
  assert.deepEqual(stored.types, ['Date', 'DateTimeN4', 'Time', 'DateTime2', 'DateTimeOffset']);
  assert.deepEqual(stored.rows[0].map((value) => value.toISOString()),
                   ['2011-12-04T00:00:00.000Z', '2011-12-04T10:04:00.000Z',
                    '1970-01-01T10:04:23.500Z', '2011-12-04T10:04:23.123Z',
                    '2011-12-04T04:34:23.120Z']);

  const when = new Date(Date.UTC(2024, 4, 3, 14, 7, 30, 123));
  const parameters = [
    ['d', TYPES.Date, 'Date'], ['t', TYPES.Time, 'Time'], ['d2', TYPES.DateTime2, 'DateTime2'],
    ['dto', TYPES.DateTimeOffset, 'DateTimeOffset'], ['sd', TYPES.SmallDateTime, 'DateTimeN4'],
  ];
  const echoed = await run(connection, 'execSql',
                           'SELECT ' + parameters.map(([name]) => '@' + name).join(', '),
                           parameters.map(([name, type]) => [name, type, when, { scale: 3 }]));
  assert.deepEqual(echoed.types, parameters.map(([, , name]) => name));
  assert.deepEqual(echoed.rows[0].map((value) => value.toISOString()),
                   ['2024-05-03T00:00:00.000Z', '1970-01-01T14:07:30.123Z',
                    '2024-05-03T14:07:30.123Z', '2024-05-03T14:07:30.123Z',
                    '2024-05-03T14:07:00.000Z']); // tedious sends whole minutes
}

// char and varchar arrive as themselves, in the collation's code page: what it holds comes
// back unchanged, other characters as '?'.
async function varcharTravelsAsItself(connection) {
  await run(connection, 'execSqlBatch',
            'USE [tedious_params]; CREATE TABLE v (c char(4), vc varchar(10), vm varchar(max))');
  const long = 'é'.repeat(19999) + '€'; // 20,000 characters, sent as a PLP varchar(max)
  await run(connection, 'execSql', "INSERT INTO v VALUES (N'é中', @vc, @vm)",
            [['vc', TYPES.NVarChar, 'é中€'], ['vm', TYPES.VarChar, long]]);
  const stored = await run(connection, 'execSql', 'SELECT c, vc, vm, LEN(vm) FROM v');
  assert.deepEqual(stored.types, ['Char', 'VarChar', 'VarChar', 'IntN']);
  assert.deepEqual(stored.rows, [['é?  ', 'é?€', long, 20000]]);
  const echoed = await run(connection, 'execSql', 'SELECT @p, LEN(@p), DATALENGTH(@p)',
                           [['p', TYPES.VarChar, 'Zoë – €']]);
  assert.deepEqual(echoed.types, ['VarChar', 'IntN', 'IntN']);
  assert.deepEqual(echoed.rows, [['Zoë – €', 7, 7]]);
}

async function detachAndAttach(connection) {
  await run(connection, 'execSqlBatch', 'USE master; CREATE DATABASE [tedious_rpc]');
  const file = await run(connection, 'execSql',
                         "SELECT filename FROM sysdatabases WHERE name = 'tedious_rpc'");
  const data = file.rows[0][0].trim();
  const log = data.slice(0, -'.mdf'.length) + '_log.ldf';
  const detach = await run(connection, 'callProcedure', 'sp_detach_db',
                           [['dbname', TYPES.NVarChar, 'tedious_rpc']]);
  assert.equal(detach.status, 0);
  const attach = await run(connection, 'callProcedure', 'sp_attach_db',
                           [['dbname', TYPES.NVarChar, 'tedious_rpc'],
                            ['filename1', TYPES.NVarChar, data],
                            ['filename2', TYPES.NVarChar, log]]);
  assert.equal(attach.status, 0);
  const count = await run(connection, 'execSql',
                          "SELECT COUNT(*) FROM sysdatabases WHERE name = 'tedious_rpc'");
  assert.deepEqual(count.rows, [[1]]);
  await assert.rejects(run(connection, 'callProcedure', 'sp_detach_db',
                           [['dbname', TYPES.NVarChar, 'no_such_db']]),
                       (error) => error.number === 15010);
}

withServer('tedious peer test', async (connection) => {
  await everyStoredType(connection);
  await longTextIsKeptWhole(connection);
  await dateTypesAsDeclared(connection);
  await varcharTravelsAsItself(connection);
  await detachAndAttach(connection);
});
