// What the tedious peer tests share: the stand-in started on a free loopback port with a
// fresh folder, a logged-in connection, and requests run to their end.
'use strict';

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { Connection, Request } = require('tedious');

function startServer(binary, folder, password, args = []) {
  const server = spawn(binary, ['--port', '0', '--data-dir', folder, ...args], {
    env: { ...process.env, MSSQL_SA_PASSWORD: password },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    readline.createInterface({ input: server.stdout }).once('line', (line) => {
      const match = /ready on .*:(\d+)$/.exec(line);
      if (!match) reject(new Error('server did not start: ' + line));
      else resolve({ server, port: Number(match[1]) });
    });
  });
}

// options: tedious's, over the usual ones (no encryption).
function connect(port, password, options = {}) {
  const connection = new Connection({
    server: '127.0.0.1',
    authentication: { type: 'default', options: { userName: 'sa', password } },
    options: { port, encrypt: false, trustServerCertificate: true, useUTC: true,
               connectTimeout: 120000, requestTimeout: 60000, ...options },
  });
  return new Promise((resolve, reject) => {
    connection.on('connect', (error) => (error ? reject(error) : resolve(connection)));
    connection.connect();
  });
}

// Runs a request; resolves with its rows (arrays of values), the procedure's status, the
// row counts of its DONE tokens (undefined where the DONE carried none) and the type names
// of the last result's columns as tedious names them (DateTimeN with its length, which tells
// smalldatetime, 4, from datetime, 8).
function run(connection, kind, sql, parameters = []) {
  return new Promise((resolve, reject) => {
    const rows = [];
    const counts = [];
    let status;
    let types = [];
    const request = new Request(sql, (error) =>
      (error ? reject(error) : resolve({ rows, status, counts, types })));
    request.on('columnMetadata', (columns) => {
      types = columns.map((c) => c.type.name + (c.type.name === 'DateTimeN' ? c.dataLength : ''));
    });
    for (const [name, type, value, options] of parameters)
      request.addParameter(name, type, value, options);
    request.on('row', (columns) => rows.push(columns.map((c) => c.value)));
    request.on('doneProc', (rowCount, more, returnStatus) => { status = returnStatus; });
    for (const event of ['done', 'doneInProc'])
      request.on(event, (rowCount) => counts.push(rowCount));
    connection[kind](request);
  });
}

// The single value of a one-row, one-column query.
async function scalar(connection, sql) {
  const { rows } = await run(connection, 'execSqlBatch', sql);
  return rows[0][0];
}

// Calls main with a started server and a connection to it; stops the server and removes its
// folder however main ends, and ends the process with main's outcome.
function withServer(name, main) {
  (async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-tedious-'));
    const password = 'Td-' + crypto.randomBytes(8).toString('hex');
    const { server, port } = await startServer(process.argv[2], folder, password);
    try {
      const connection = await connect(port, password);
      await main(connection, () => connect(port, password));
      connection.close();
      console.log(name + ' passed');
    } finally {
      server.kill('SIGTERM');
      fs.rmSync(folder, { recursive: true, force: true });
    }
  })().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}

module.exports = { connect, run, scalar, startServer, withServer };
