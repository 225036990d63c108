#!/usr/bin/python3
"""The stand-in as an independent client sees it: Debian's python3-tds (pytds).

Usage: pytds_client_test.py PATH_TO_SQLSERVER_STANDIN
Starts the server on a free loopback port with a fresh folder, then checks login, Chinese
text through a table, error numbers, a client-side transaction, parameters of every stored
type and procedures called by RPC; and logins to the older releases it plays, which answer
with an older protocol.
"""
import datetime
import decimal
import os
import secrets
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid

import pytds

BINARY = sys.argv.pop(1)


class Server:
    """The stand-in on a free port with a fresh folder, playing what the arguments say."""

    def __init__(self, *arguments):
        self.folder = tempfile.mkdtemp(prefix="standin-pytds-")
        self.password = "Py-" + secrets.token_hex(8)
        env = dict(os.environ, MSSQL_SA_PASSWORD=self.password)
        self.process = subprocess.Popen(
            [BINARY, "--port", "0", "--data-dir", self.folder, *arguments],
            stdout=subprocess.PIPE, env=env, text=True)
        line = self.process.stdout.readline()
        if "ready on" not in line:
            raise RuntimeError("server did not start: " + line)
        self.port = int(line.strip().rsplit(":", 1)[1])

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def connect(self, password=None, autocommit=True, database="master", dsn="127.0.0.1",
                **tls):
        return pytds.connect(dsn=dsn, port=self.port, user="sa",
                             password=self.password if password is None else password,
                             database=database, autocommit=autocommit, timeout=60,
                             # pytds gives its first attempt only 8% of this; logins hash
                             # the password slowly, more so in a sanitizer build
                             login_timeout=200, **tls)

    def certificate(self):
        return os.path.join(self.folder, "server-certificate.pem")


class PytdsClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def connect(self, password=None, autocommit=True, database="master"):
        return self.server.connect(password, autocommit, database)

    def test_login_right_and_wrong(self):
        with self.connect() as conn:
            cur = conn.cursor()
            cur.execute("SELECT DB_NAME()")
            self.assertEqual(cur.fetchone()[0], "master")
        with self.assertRaises(pytds.Error) as raised:
            self.connect(password=self.server.password + "x")
        self.assertEqual(getattr(raised.exception, "msg_no", None) or
                         getattr(raised.exception, "number", None), 18456)

    def test_chinese_text_round_trip(self):
        text = "中文测试：数据库维护（备份）"
        with self.connect() as conn:
            cur = conn.cursor()
            cur.execute("CREATE DATABASE [pytds_db]")
            cur.execute("USE [pytds_db]")
            cur.execute("CREATE TABLE t (id int, name nvarchar(50))")
            cur.execute("INSERT INTO t VALUES (1, N'" + text + "')")
            cur.execute("SELECT name FROM t WHERE id = 1")
            self.assertEqual(cur.fetchall(), [(text,)])
            cur.execute("SELECT N'" + text + "'")
            self.assertEqual(cur.fetchone()[0], text)

    def test_error_number(self):
        with self.connect() as conn:
            cur = conn.cursor()
            with self.assertRaises(pytds.ProgrammingError) as raised:
                cur.execute("SELECT * FROM no_such_table")
            self.assertEqual(raised.exception.msg_no, 208)
            cur.execute("SELECT 1")
            self.assertEqual(cur.fetchone()[0], 1)

    def test_parameters_of_every_stored_type(self):
        columns = ("id int, b bit, ti tinyint, si smallint, i int, bi bigint, d decimal(10, 2), "
                   "m money, f float, dt datetime, c char(5), vc varchar(20), nc nchar(5), "
                   "nv nvarchar(50)")
        full = (1, True, 200, -3000, 2000000000, 9000000000000000000,
                decimal.Decimal("12345.67"), decimal.Decimal("1234.5678"), 1.5,
                datetime.datetime(2024, 5, 3, 14, 7, 30, 123000), "abc", "varchar text",
                "中文", "中文测试：参数")
        empty = (2,) + (None,) * 13
        with self.connect() as conn:
            cur = conn.cursor()
            cur.execute("CREATE DATABASE [pytds_params]")
            cur.execute("USE [pytds_params]")
            cur.execute("CREATE TABLE t (" + columns + ")")
            for row in (full, empty):
                cur.execute("INSERT INTO t VALUES (" + ", ".join(["%s"] * 14) + ")", row)
                self.assertEqual(cur.rowcount, 1)
            cur.execute("SELECT * FROM t WHERE id = %s AND nv = %s", (1, "中文测试：参数"))
            got = cur.fetchall()
            padded = full[:10] + ("abc  ", "varchar text", "中文   ", "中文测试：参数")
            self.assertEqual(got, [padded])
            cur.execute("SELECT id FROM t WHERE b IS NULL AND nv IS NULL AND id = %s", (2,))
            self.assertEqual(cur.fetchall(), [(2,)])
            cur.execute("SELECT * FROM t WHERE id = %(id)s", {"id": 2})
            self.assertEqual(cur.fetchall(), [empty])

    def test_date_types_keep_their_type_and_precision(self):
        # pytds sends each Python value as the type that holds it whole: datetime as
        # datetime2(6) (with a zone as datetimeoffset), date as date, time as time(6).
        zone = datetime.timezone(datetime.timedelta(hours=5, minutes=30))
        values = [
            (datetime.datetime(2024, 5, 3, 14, 7, 30, 123456), 42, "datetime2"),
            (datetime.date(2024, 5, 3), 40, "date"),
            (datetime.time(1, 2, 3, 456789), 41, "time"),
            (datetime.datetime(2024, 5, 3, 23, 7, 30, 123456, tzinfo=zone), 43,
             "datetimeoffset"),
        ]
        with self.connect() as conn:
            cur = conn.cursor()
            for value, type_code, name in values:
                with self.subTest(name):
                    cur.execute("SELECT %s", (value,))
                    self.assertEqual(cur.description[0][1], type_code)
                    self.assertEqual(cur.fetchone()[0], value)
            cur.execute("CREATE DATABASE [pytds_dates]")
            cur.execute("USE [pytds_dates]")
            cur.execute("CREATE TABLE t (d date, dt datetime, sd smalldatetime, d2 datetime2(6))")
            # A parameter stored into a column takes the column's precision.
            moment = datetime.datetime(2024, 5, 3, 14, 7, 30, 123456)
            cur.execute("INSERT INTO t VALUES (%s, %s, %s, %s)", (moment,) * 4)
            cur.execute("INSERT INTO t VALUES ('2011-12-4 10:04:23', '2011-12-4 10:04:23', "
                        "'2011-12-4 10:04:23', '2011-12-4 10:04:23')")
            cur.execute("SELECT * FROM t ORDER BY d")
            self.assertEqual(cur.fetchall(), [
                (datetime.date(2011, 12, 4), datetime.datetime(2011, 12, 4, 10, 4, 23),
                 datetime.datetime(2011, 12, 4, 10, 4), datetime.datetime(2011, 12, 4, 10, 4, 23)),
                (datetime.date(2024, 5, 3), datetime.datetime(2024, 5, 3, 14, 7, 30, 123000),
                 datetime.datetime(2024, 5, 3, 14, 8), moment),
            ])
            with self.assertRaises(pytds.Error) as raised:
                cur.execute("INSERT INTO t (sd) VALUES ('2080-01-01')")
            self.assertEqual(raised.exception.msg_no, 242)
            # datetime keeps 1/300 s: the finer types take that fraction exactly.
            cur.execute("DECLARE @d datetime = '2024-05-03 14:07:30.997'; "
                        "SELECT CAST(CAST(@d AS datetime2(7)) AS varchar(27)), "
                        "CAST(CAST(@d AS time(7)) AS varchar(16)), "
                        "CASE WHEN @d = CAST('2024-05-03 14:07:30.9966667' AS datetime2) "
                        "THEN 1 ELSE 0 END")
            self.assertEqual(cur.fetchall(),
                             [("2024-05-03 14:07:30.9966667", "14:07:30.9966667", 1)])

    def test_real_and_smallmoney_keep_their_size(self):
        single = struct.unpack("<f", struct.pack("<f", 0.1))[0]
        with self.connect() as conn:
            cur = conn.cursor()
            cur.execute("CREATE DATABASE [pytds_narrow]")
            cur.execute("USE [pytds_narrow]")
            cur.execute("CREATE TABLE t (r real, f24 float(24), f float, sm smallmoney, m money)")
            cur.execute("INSERT INTO t VALUES (0.1, 0.1, 0.1, 214748.3647, 214748.3648)")
            cur.execute("SELECT * FROM t")
            self.assertEqual(cur.fetchall(), [(single, single, 0.1, decimal.Decimal("214748.3647"),
                                               decimal.Decimal("214748.3648"))])
            cur.execute("SELECT name, system_type_id, max_length, precision FROM sys.columns "
                        "WHERE object_id = OBJECT_ID('t') ORDER BY column_id")
            self.assertEqual(cur.fetchall(), [("r", 59, 4, 24), ("f24", 59, 4, 24),
                                              ("f", 62, 8, 53), ("sm", 122, 4, 10),
                                              ("m", 60, 8, 19)])
            for column, value in (("sm", "214748.3648"), ("sm", "-214748.3649"), ("r", "1e39")):
                with self.subTest(column=column, value=value):
                    with self.assertRaises(pytds.Error) as raised:
                        cur.execute(f"INSERT INTO t ({column}) VALUES ({value})")
                    self.assertEqual(raised.exception.msg_no, 8115)

    def test_detach_and_attach_called_by_rpc(self):
        with self.connect() as conn:
            cur = conn.cursor()
            cur.execute("CREATE DATABASE [pytds_rpc]")
            cur.execute("SELECT filename FROM sysdatabases WHERE name = 'pytds_rpc'")
            data = cur.fetchone()[0].strip()
            log = data[:-len(".mdf")] + "_log.ldf"
            cur.callproc("sp_detach_db", ("pytds_rpc",))
            self.assertEqual(cur.get_proc_return_status(), 0)
            cur.execute("SELECT COUNT(*) FROM sysdatabases WHERE name = 'pytds_rpc'")
            self.assertEqual(cur.fetchone()[0], 0)
            cur.callproc("sp_attach_db", {"@dbname": "pytds_rpc", "@filename1": data,
                                          "@filename2": log})
            self.assertEqual(cur.get_proc_return_status(), 0)
            cur.execute("SELECT COUNT(*) FROM sysdatabases WHERE name = 'pytds_rpc'")
            self.assertEqual(cur.fetchone()[0], 1)
            with self.assertRaises(pytds.Error) as raised:
                cur.callproc("sp_detach_db", ("no_such_db",))
            self.assertEqual(raised.exception.msg_no, 15010)

    def test_output_parameter_of_sp_executesql(self):
        with self.connect() as conn:
            cur = conn.cursor()
            got = cur.callproc("sp_executesql", (
                "SET @count = (SELECT COUNT(*) FROM sysdatabases WHERE dbid > @above); "
                "SET @label = N'库数：' + CAST(@count AS nvarchar(10))",
                "@above int, @count int OUTPUT, @label nvarchar(20) OUTPUT",
                0, pytds.output(param_type="int"), pytds.output(param_type="nvarchar(20)")))
            cur.execute("SELECT COUNT(*) FROM sysdatabases")
            count = cur.fetchone()[0]
            self.assertEqual(got[3:], [count, "库数：" + str(count)])

    def test_uniqueidentifier_parameters_keep_their_type(self):
        # pytds sends a uuid.UUID as GUIDTYPE and reads GUIDTYPE back as one, from the bytes
        # in SQL Server's layout.
        key = uuid.UUID("6F9619FF-8B86-D011-B42D-00C04FC964FF")
        with self.connect() as conn:
            cur = conn.cursor()
            cur.execute("CREATE DATABASE [pytds_guid]")
            cur.execute("USE [pytds_guid]")
            cur.execute("CREATE TABLE t (id uniqueidentifier PRIMARY KEY, "
                        "made uniqueidentifier DEFAULT NEWID(), n int)")
            cur.execute("INSERT INTO t (id, n) VALUES (%s, 1), (%s, 2)", (key, uuid.uuid4()))
            cur.execute("SELECT id, made, n FROM t WHERE id = %s", (key,))
            (got, made, n), = cur.fetchall()
            self.assertEqual((got, n), (key, 1))
            self.assertIsInstance(made, uuid.UUID)
            self.assertEqual(made.version, 4)
            cur.execute("SELECT %s, CAST(%s AS nvarchar(36))", (key, key))
            self.assertEqual(cur.fetchall(), [(key, str(key).upper())])
            got = cur.callproc("sp_executesql", (
                "SET @copy = @key", "@key uniqueidentifier, @copy uniqueidentifier OUTPUT",
                key, pytds.output(param_type="uniqueidentifier")))
            self.assertEqual(got[3], key)

    def test_varchar_and_char_travel_as_themselves(self):
        long_text = "aé" * 10000
        with self.connect() as conn:
            cur = conn.cursor()
            cur.execute("CREATE DATABASE [pytds_varchar]")
            cur.execute("USE [pytds_varchar]")
            cur.execute("CREATE TABLE v (c char(4), vc varchar(10), vm varchar(max), "
                        "nv nvarchar(10))")
            cur.execute("INSERT INTO v VALUES (N'é中', N'é中€', "
                        "REPLICATE(CAST('aé' AS varchar(max)), 10000), N'é中')")
            cur.execute("SELECT c, vc, vm, nv, LEN(vc), DATALENGTH(vc) FROM v")
            # TDS type codes: pytds reads BIGCHAR (175) with its BIGVARCHAR reader and names
            # both 167; national text would be NVARCHAR, 231.
            self.assertEqual([column[1] for column in cur.description[:4]],
                             [167, 167, 167, 231])
            self.assertEqual(cur.fetchall(), [("é?  ", "é?€", long_text, "é中", 3, 3)])
            # A varchar parameter goes in the server's code page and comes back unchanged.
            got = cur.callproc("sp_executesql", (
                "SET @out = @in + '!'", "@in varchar(20), @out varchar(20) OUTPUT",
                pytds.output(value="Zoë – €", param_type="varchar(20)"),
                pytds.output(param_type="varchar(20)")))
            self.assertEqual(got[3], "Zoë – €!")

    def test_without_autocommit(self):
        # pytds then opens transactions through transaction-manager requests.
        with self.connect(autocommit=False) as conn:
            cur = conn.cursor()
            cur.execute("SELECT 11")
            self.assertEqual(cur.fetchone()[0], 11)
            conn.commit()
            conn.rollback()

    def test_isolation_level_of_a_transaction_request(self):
        # pytds sends the level in the request that commits and begins the next transaction.
        serializable = 4
        with self.connect(autocommit=False) as conn:
            conn.isolation_level = serializable
            conn.commit()
            cur = conn.cursor()
            cur.execute("SELECT transaction_isolation_level FROM sys.dm_exec_sessions "
                        "WHERE session_id = @@SPID")
            self.assertEqual(cur.fetchone()[0], serializable)


class OlderReleases(unittest.TestCase):
    """2005 answers a 7.4 login with TDS 7.2 and sends dates as text; 2008 R2 with 7.3B."""

    def check_release(self, version, product_version, tds_version, expected_date):
        server = Server("--version", version, "--platform", "windows")
        try:
            with server.connect() as conn:
                self.assertEqual(conn.tds_version, tds_version)
                cur = conn.cursor()
                cur.execute("SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), "
                            "CAST('2011-12-04' AS date), "
                            "N'中文' + REPLICATE(CAST(N'x' AS nvarchar(max)), 5000)")
                self.assertEqual(cur.fetchone(),
                                 (product_version, expected_date, "中文" + "x" * 5000))
        finally:
            server.stop()

    def test_2005(self):
        self.check_release("2005", "9.00.5000.00", pytds.tds_base.TDS72, "2011-12-04")

    def test_2008_r2(self):
        self.check_release("2008R2", "10.50.6000.34", pytds.tds_base.TDS73B,
                           datetime.date(2011, 12, 4))


class ChineseCollation(unittest.TestCase):
    """A server installed with Chinese_PRC_CI_AS: char and varchar hold GBK, and pytds reads
    them through the collation each column carries."""

    def test_varchar_holds_gbk_text_measured_in_its_bytes(self):
        server = Server("--collation", "Chinese_PRC_CI_AS")
        try:
            with server.connect() as conn:
                cur = conn.cursor()
                cur.execute("SELECT CONVERT(nvarchar(128), SERVERPROPERTY('Collation'))")
                self.assertEqual(cur.fetchone()[0], "Chinese_PRC_CI_AS")
                cur.execute("CREATE DATABASE [账套_pytds]")
                cur.execute("USE [账套_pytds]")
                cur.execute("CREATE TABLE goods (name varchar(10), code char(6), note text)")
                cur.execute("INSERT INTO goods VALUES ('中文ab', '中', '备注：한국')")
                cur.execute("SELECT name, code, note, DATALENGTH(name), LEN(name),"
                            " DATALENGTH(code) FROM goods")
                self.assertEqual(cur.fetchall(), [("中文ab", "中    ", "备注：??", 6, 4, 6)])
                # Twelve bytes do not go into ten, though six characters would.
                with self.assertRaises(pytds.Error) as raised:
                    cur.execute("INSERT INTO goods (name) VALUES ('中文中文中文')")
                self.assertEqual(raised.exception.msg_no, 8152)
                cur.execute("SELECT name FROM goods WHERE name = '中文AB'")
                self.assertEqual(cur.fetchall(), [("中文ab",)])
        finally:
            server.stop()


class Encryption(unittest.TestCase):
    """pytds encrypts when given a CA file: the whole connection, or the login alone."""

    def encrypt_option(self, server, **tls):
        with server.connect(**tls) as conn:
            with conn.cursor() as cur:
                cur.execute("SELECT encrypt_option FROM sys.dm_exec_connections"
                            " WHERE session_id = @@SPID")
                return cur.fetchone()[0]

    def test_certificate_checked_by_ca_and_name(self):
        server, stranger = Server(), Server()
        try:
            trusted = dict(cafile=server.certificate(), validate_host=True)
            self.assertEqual(self.encrypt_option(server, dsn="localhost", **trusted), "TRUE")
            self.assertEqual(self.encrypt_option(server, dsn="localhost", enc_login_only=True,
                                                 **trusted), "FALSE")
            self.assertEqual(self.encrypt_option(server), "FALSE")
            refusals = [
                ("a name pytds does not find in it", dict(dsn="127.0.0.1", **trusted),
                 "does not match host name"),
                ("another server's certificate",
                 dict(dsn="localhost", cafile=stranger.certificate(), validate_host=True),
                 "certificate verify failed"),
            ]
            for name, tls, message in refusals:
                # pytds passes on pyOpenSSL's own error for a certificate it cannot verify
                with self.subTest(name), self.assertRaisesRegex(Exception, message):
                    self.encrypt_option(server, **tls)
        finally:
            server.stop()
            stranger.stop()

    def test_server_playing_tls_1_0_takes_a_client_allowing_it(self):
        """TLS first, as TDS 8.0 opens: the versions are the server's whatever the framing."""
        server = Server("--tls-versions", "1.0")
        try:
            def handshake(context):
                context.check_hostname = False
                context.verify_mode = ssl.CERT_NONE
                with socket.create_connection(("127.0.0.1", server.port), timeout=30) as raw:
                    with context.wrap_socket(raw) as tls:
                        return tls.version()

            old = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            old.minimum_version = ssl.TLSVersion.TLSv1
            old.set_ciphers("DEFAULT:@SECLEVEL=0")
            self.assertEqual(handshake(old), "TLSv1")
            with self.assertRaises(ssl.SSLError):
                handshake(ssl.create_default_context())
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
