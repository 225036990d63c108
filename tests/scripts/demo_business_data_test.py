"""scripts/generate-demo-business-data.py against the real stand-in: the books it writes hold
together, the same rows come out every time, and an interrupted load is completed.

Usage: demo_business_data_test.py <source folder> <stand-in program>
"""
import hashlib
import os
import re
import secrets
import subprocess
import sys
import tempfile
import time
import unittest

import pytds

SOURCE_DIR, STANDIN = sys.argv[1], sys.argv[2]
GENERATOR = os.path.join(SOURCE_DIR, "scripts/generate-demo-business-data.py")
TABLES = {"goods": "goodsid", "customer": "custid", "sale_order": "orderid",
          "sale_order_line": "lineid", "bill_log": "logid", "stock_move": "moveid"}


class DemoBusinessData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="demo-business-data-")
        cls.password = "Sa-" + secrets.token_hex(12)
        cls.password_file = os.path.join(cls.folder.name, "sa-password")
        with open(os.open(cls.password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(cls.password)
        log = open(os.path.join(cls.folder.name, "standin.log"), "w+")
        cls.standin = subprocess.Popen(
            [STANDIN, "--port", "0", "--data-dir", os.path.join(cls.folder.name, "data")],
            env=dict(os.environ, MSSQL_SA_PASSWORD=cls.password), stdout=log,
            stderr=subprocess.STDOUT)
        cls.port = cls.wait_for_port(log)
        with cls.connect() as conn, conn.cursor() as cursor:
            for database in ("tvx_shop", "tvx_norows"):
                cursor.execute("CREATE DATABASE %s" % database)

    @classmethod
    def tearDownClass(cls):
        cls.standin.terminate()
        cls.standin.wait()
        cls.folder.cleanup()

    @classmethod
    def wait_for_port(cls, log):
        for _ in range(600):
            log.seek(0)
            ready = re.search(r"ready on 127\.0\.0\.1:(\d+)", log.read())
            if ready:
                return int(ready.group(1))
            if cls.standin.poll() is not None:
                raise RuntimeError("the stand-in stopped: " + log.read())
            time.sleep(0.1)
        raise RuntimeError("the stand-in did not start")

    @classmethod
    def connect(cls, database="master"):
        # pytds gives its first login attempt 8 % of the limit; a sanitized stand-in on a busy
        # machine can take longer than 15 s * 8 % to answer it.
        return pytds.connect(server="127.0.0.1", port=cls.port, database=database, user="sa",
                             password=cls.password, autocommit=True, login_timeout=60)

    def generate(self):
        result = subprocess.run(["/usr/bin/python3", GENERATOR, self.password_file,
                                 str(self.port)], capture_output=True, text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def rows(self, table):
        with self.connect("tvx_shop") as conn, conn.cursor() as cursor:
            cursor.execute("SELECT * FROM %s ORDER BY %s" % (table, TABLES[table]))
            return cursor.fetchall()

    def digest(self):
        return {table: hashlib.sha256(repr(self.rows(table)).encode()).hexdigest()
                for table in TABLES}

    def test_books_hold_together_repeat_exactly_and_an_interrupted_load_is_completed(self):
        self.assertIn("tvx_shop", self.generate())
        first = self.digest()

        goods = {row[0]: row for row in self.rows("goods")}
        customers = {row[0] for row in self.rows("customer")}
        orders = {row[0]: row for row in self.rows("sale_order")}
        self.assertGreaterEqual(min(len(goods), len(customers), len(orders)), 1000)
        self.assertTrue(re.search("[\u4e00-\u9fff]", goods[1][3]), goods[1])
        totals = {}
        for _, orderid, _, goodsid, qty, price, discount, amount in self.rows("sale_order_line"):
            self.assertIn(goodsid, goods)
            self.assertEqual(price, goods[goodsid][7])
            self.assertAlmostEqual(float(amount), float(qty * price * discount / 100), delta=0.006)
            totals[orderid] = totals.get(orderid, 0) + amount
        for orderid, order in orders.items():
            self.assertIn(order[2], customers)
            self.assertEqual(order[6], totals[orderid], order)
        logged = {row[1] for row in self.rows("bill_log")}
        self.assertEqual(logged, {order[1] for order in orders.values()})

        # Cut short while writing the last table, as by Ctrl+C during the first start.
        with self.connect("tvx_shop") as conn, conn.cursor() as cursor:
            cursor.execute("DELETE FROM stock_move WHERE moveid > 10")
        self.assertIn("tvx_shop", self.generate())
        self.assertEqual(self.digest(), first)

        # Complete: left alone.
        self.assertEqual(self.generate(), "")
        with self.connect("tvx_norows") as conn, conn.cursor() as cursor:
            with self.assertRaises(pytds.ProgrammingError):
                cursor.execute("SELECT COUNT(*) FROM goods")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
