// Encryption as Node's tedious asks for it: none, the whole connection after PRELOGIN, and
// TDS 8.0 strict (TLS first, ALPN tds/8.0); the server's certificate trusted blindly or
// checked against a CA and a name; a server that forces encryption; and a cancel that
// reaches a statement inside TLS.
//
// Usage: node tedious_encryption_test.js PATH_TO_SQLSERVER_STANDIN
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { connect, run, scalar, startServer } = require('./tedious_peer');

const encryptOptionSql =
  'SELECT encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID';

// The session's encrypt_option, or the error's text when the login fails.
async function encryptOption(server, options) {
  let connection;
  try {
    connection = await connect(server.port, server.password, options);
  } catch (error) {
    return 'refused: ' + error.message;
  }
  try {
    return await scalar(connection, encryptOptionSql);
  } finally {
    connection.close();
  }
}

// Checks the certificate against a CA file, as a client that trusts nothing blindly does.
const checked = (caFile, serverName) => ({
  trustServerCertificate: false,
  serverName,
  cryptoCredentialsDetails: { ca: fs.readFileSync(caFile) },
});

async function main(open, forcing) {
  const ownCertificate = path.join(open.folder, 'server-certificate.pem');
  const strangerCertificate = path.join(forcing.folder, 'server-certificate.pem');
  const cases = [
    ['not encrypting', open, { encrypt: false }, 'FALSE'],
    ['encrypting, trusting blindly', open, { encrypt: true }, 'TRUE'],
    ['encrypting, checking', open, { encrypt: true, ...checked(ownCertificate, 'localhost') },
     'TRUE'],
    ['strict', open, { encrypt: 'strict', ...checked(ownCertificate, 'localhost') }, 'TRUE'],
    ['strict, a name the certificate lacks', open,
     { encrypt: 'strict', ...checked(ownCertificate, 'elsewhere.example') }, /refused: .*altnames/],
    ['strict, another CA', open,
     { encrypt: 'strict', ...checked(strangerCertificate, 'localhost') }, /refused: .*certificate/],
    ['not encrypting, server forcing', forcing, { encrypt: false },
     /refused: Server requires encryption/],
    ['encrypting, server forcing', forcing, { encrypt: true }, 'TRUE'],
    ['strict, server forcing', forcing,
     { encrypt: 'strict', ...checked(strangerCertificate, 'localhost') }, 'TRUE'],
  ];
  for (const [name, server, options, expected] of cases) {
    const answer = await encryptOption(server, options);
    if (expected instanceof RegExp) assert.match(answer, expected, name);
    else assert.equal(answer, expected, name);
  }

  // The cancel of a timed-out request travels inside TLS; the session goes on.
  const connection = await connect(open.port, open.password,
                                   { encrypt: true, requestTimeout: 1000 });
  await assert.rejects(run(connection, 'execSqlBatch', "WAITFOR DELAY '00:00:30'"),
                       /Timeout/);
  assert.equal(await scalar(connection, 'SELECT 1'), 1);
  connection.close();
}

(async () => {
  const servers = [];
  try {
    for (const args of [[], ['--force-encryption']]) {
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-tedious-tls-'));
      const password = 'Td-' + crypto.randomBytes(8).toString('hex');
      const { server, port } = await startServer(process.argv[2], folder, password, args);
      servers.push({ process: server, folder, password, port });
    }
    await main(servers[0], servers[1]);
    console.log('tedious encryption passed');
  } finally {
    for (const server of servers) {
      server.process.kill('SIGTERM');
      fs.rmSync(server.folder, { recursive: true, force: true });
    }
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
