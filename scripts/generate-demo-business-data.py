"""Fills the demo product databases with a shop's books: goods, customers, sales orders, their
lines and their log, and stock movements, in Chinese, generated from fixed seeds so that every
run writes the same rows.

Usage: generate-demo-business-data.py <sa-password-file> <port>

Runs against the stand-in on 127.0.0.1 after tests/fixtures/product-demo.sql has created the
product databases. A database whose tables are complete is left alone; one whose filling was
interrupted has its tables dropped and written again. The group edition's database (tvx_max)
is much larger than the others, so that a check, a backup or a restore of it takes a while.
"""
import random
import sys
from datetime import datetime, timedelta

import pytds

INVALID_OBJECT_NAME = 208
# SQL Server accepts at most this many rows in one INSERT ... VALUES.
ROWS_PER_INSERT = 1000

ORDINARY_SIZE = {"goods": 1500, "customer": 1200, "sale_order": 3000, "stock_move": 6000}
LARGE_SIZE = {"goods": 8000, "customer": 6000, "sale_order": 400000, "stock_move": 400000}
LARGE_DATABASE = "tvx_max"
# Created by the product but never initialised: it stays without any rows.
UNINITIALISED_DATABASE = "tvx_norows"

TABLES = {
    "goods": """goodsid int NOT NULL PRIMARY KEY, code varchar(20) NOT NULL,
        barcode varchar(13) NULL, name nvarchar(60) NOT NULL, packing nvarchar(20) NULL,
        unit nvarchar(4) NULL, category nvarchar(10) NULL, price money NOT NULL,
        cost money NOT NULL, created datetime NOT NULL""",
    "customer": """custid int NOT NULL PRIMARY KEY, code varchar(20) NOT NULL,
        name nvarchar(60) NOT NULL, contact nvarchar(10) NULL, phone varchar(20) NULL,
        address nvarchar(100) NULL, creditlimit money NULL, created datetime NOT NULL""",
    "sale_order": """orderid int NOT NULL PRIMARY KEY, billno varchar(20) NOT NULL,
        custid int NOT NULL, orderdate datetime NOT NULL, operator nvarchar(10) NOT NULL,
        status nvarchar(6) NOT NULL, amount money NOT NULL, memo nvarchar(100) NULL""",
    "sale_order_line": """lineid int NOT NULL PRIMARY KEY, orderid int NOT NULL,
        lineno int NOT NULL, goodsid int NOT NULL, qty decimal(18,3) NOT NULL,
        price money NOT NULL, discount decimal(5,2) NOT NULL, amount money NOT NULL""",
    # The product logs each change of a bill with the whole bill as it then stood.
    "bill_log": """logid int NOT NULL PRIMARY KEY, billno varchar(20) NOT NULL,
        logtime datetime NOT NULL, operator nvarchar(10) NOT NULL, action nvarchar(6) NOT NULL,
        content nvarchar(max) NOT NULL""",
    "stock_move": """moveid int NOT NULL PRIMARY KEY, billno varchar(20) NOT NULL,
        movedate datetime NOT NULL, kind nvarchar(6) NOT NULL, warehouse nvarchar(10) NOT NULL,
        goodsid int NOT NULL, qty decimal(18,3) NOT NULL, cost money NOT NULL,
        memo nvarchar(100) NULL""",
}

CATEGORIES = {
    "饮料": (["矿泉水", "绿茶", "橙汁", "可乐", "酸奶", "豆奶", "乌龙茶"], ["瓶", "箱"],
           ["330ml", "500ml", "1.5L", "24瓶/箱"]),
    "休闲食品": (["薯片", "苏打饼干", "五香瓜子", "牛肉干", "巧克力", "话梅"], ["袋", "盒"],
             ["70g", "150g", "250g", "500g"]),
    "粮油": (["东北大米", "高筋面粉", "花生油", "菜籽油", "生抽酱油", "陈醋"], ["袋", "桶", "瓶"],
           ["500ml", "1.8L", "5L", "5kg", "10kg"]),
    "日化": (["洗衣粉", "牙膏", "洗发水", "香皂", "抽纸", "洗洁精"], ["袋", "支", "瓶", "提"],
           ["120g", "400ml", "1kg", "10包/提"]),
    "文具": (["笔记本", "中性笔", "文件夹", "订书机", "便利贴", "计算器"], ["本", "支", "个", "盒"],
           ["A5", "0.5mm", "12支/盒", "标准型"]),
    "小家电": (["电水壶", "电饭煲", "吹风机", "电风扇", "台灯"], ["台", "个"],
            ["1.5L", "3L", "1200W", "落地式"]),
}
BRANDS = ["金穗", "青禾", "福满", "华丰", "瑞祥", "鑫源", "天池", "百合", "永安", "明珠"]
SURNAMES = "王李张刘陈杨赵黄周吴徐孙胡朱高林何郭马罗"
GIVEN_NAMES = ["伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰",
               "涛", "明", "超", "秀英", "建华", "志强", "海燕", "晓东", "玉兰"]
CITIES = {"上海": "浦东新区", "杭州": "西湖区", "南京": "鼓楼区", "苏州": "姑苏区", "宁波": "海曙区",
          "合肥": "蜀山区", "无锡": "梁溪区", "常州": "天宁区"}
ROADS = ["人民路", "解放路", "中山路", "建设路", "新华路", "和平路", "长江路", "文化路"]
SHOP_KINDS = ["商贸有限公司", "超市", "便利店", "百货商行", "贸易有限公司", "食品经营部"]
STATUSES = ["已审核", "已审核", "已审核", "未审核", "已作废"]
STATUS_ACTIONS = {"已审核": "审核", "已作废": "作废"}
ORDER_MEMOS = [None, None, None, "送货上门", "月结客户", "节日促销", "客户自提", "发票随货"]
MOVE_KINDS = [("采购入库", 1), ("销售出库", -1), ("调拨入库", 1), ("调拨出库", -1),
              ("盘盈", 1), ("盘亏", -1), ("退货入库", 1)]
WAREHOUSES = ["总仓", "一号门店仓", "二号门店仓", "退货仓"]
FIRST_DAY = datetime(2023, 1, 1)
DAYS = 730


def text(value):
    if value is None:
        return "NULL"
    return "N'" + str(value).replace("'", "''") + "'"


def moment(value):
    return "'" + value.strftime("%Y-%m-%d %H:%M:%S") + "'"


def money(value):
    return "%.2f" % value


def person(rng):
    return rng.choice(SURNAMES) + rng.choice(GIVEN_NAMES)


def business_moment(rng, day):
    return FIRST_DAY + timedelta(days=day, hours=rng.randint(8, 20), minutes=rng.randint(0, 59),
                                 seconds=rng.randint(0, 59))


def goods_rows(rng, count):
    """Yields (goods, its row): what an order's lines and log need to know of each goods."""
    for goodsid in range(1, count + 1):
        category = rng.choice(list(CATEGORIES))
        names, units, packings = CATEGORIES[category]
        cost = round(rng.uniform(1.5, 400.0), 2)
        goods = {"id": goodsid, "code": "SP%06d" % goodsid,
                 "barcode": "69%011d" % rng.randrange(10 ** 11),
                 "name": rng.choice(BRANDS) + rng.choice(names), "packing": rng.choice(packings),
                 "unit": rng.choice(units), "price": round(cost * rng.uniform(1.1, 1.6), 2)}
        yield goods, "(%d, '%s', '%s', %s, %s, %s, %s, %s, %s, %s)" % (
            goodsid, goods["code"], goods["barcode"], text(goods["name"]), text(goods["packing"]),
            text(goods["unit"]), text(category), money(goods["price"]), money(cost),
            moment(business_moment(rng, rng.randrange(60))))


def customer_rows(rng, count):
    """Yields (customer name, its row)."""
    for custid in range(1, count + 1):
        city = rng.choice(list(CITIES))
        name = city + rng.choice(BRANDS) + rng.choice(SHOP_KINDS)
        address = "%s市%s%s%d号" % (city, CITIES[city], rng.choice(ROADS), rng.randint(1, 999))
        yield name, "(%d, 'KH%05d', %s, %s, '1%d%08d', %s, %s, %s)" % (
            custid, custid, text(name), text(person(rng)), rng.randint(30, 99),
            rng.randrange(10 ** 8), text(address), money(rng.choice([5000, 20000, 50000, 100000])),
            moment(business_moment(rng, rng.randrange(DAYS))))


def bill_snapshot(billno, customer, when, status, lines):
    details = "".join(
        '<明细 行号="%d" 商品编码="%s" 条码="%s" 品名="%s" 规格="%s" 单位="%s" 数量="%d" '
        '单价="%s" 折扣="%d" 金额="%s"/>' % (
            lineno, goods["code"], goods["barcode"], goods["name"], goods["packing"], goods["unit"],
            qty, money(goods["price"]), discount, money(amount))
        for lineno, goods, qty, discount, amount in lines)
    return '<销售单 单号="%s" 客户="%s" 日期="%s" 状态="%s" 金额="%s">%s</销售单>' % (
        billno, customer, when.strftime("%Y-%m-%d %H:%M:%S"), status,
        money(sum(line[4] for line in lines)), details)


def order_rows(rng, count, goods, customers):
    """Yields (order row, its line rows, its log rows): an order's amount is the sum of its
    lines; each order is logged when entered and again when audited or voided."""
    operators = [person(rng) for _ in range(8)]
    lineid = logid = 0
    for orderid in range(1, count + 1):
        when = business_moment(rng, orderid * DAYS // (count + 1))
        billno = "XS%s%05d" % (when.strftime("%Y%m%d"), orderid % 100000)
        custid = rng.randint(1, len(customers))
        operator, status = rng.choice(operators), rng.choice(STATUSES)
        lines = []
        for lineno in range(1, rng.randint(1, 5) + 1):
            item = rng.choice(goods)
            qty = rng.choice([1, 1, 2, 3, 5, 6, 10, 12, 24])
            discount = rng.choice([100, 100, 100, 95, 90, 88])
            lines.append((lineno, item, qty, discount,
                          round(qty * item["price"] * discount / 100, 2)))
        line_rows = []
        for lineno, item, qty, discount, amount in lines:
            lineid += 1
            line_rows.append("(%d, %d, %d, %d, %d, %s, %d, %s)" % (
                lineid, orderid, lineno, item["id"], qty, money(item["price"]), discount,
                money(amount)))
        log_rows = []
        changes = [("新增", when, "未审核")]
        if status != "未审核":
            changes.append((STATUS_ACTIONS[status], when + timedelta(hours=2), status))
        for action, logged, state in changes:
            logid += 1
            log_rows.append("(%d, '%s', %s, %s, %s, %s)" % (
                logid, billno, moment(logged), text(operator), text(action),
                text(bill_snapshot(billno, customers[custid - 1], logged, state, lines))))
        order = "(%d, '%s', %d, %s, %s, %s, %s, %s)" % (
            orderid, billno, custid, moment(when), text(operator), text(status),
            money(sum(line[4] for line in lines)), text(rng.choice(ORDER_MEMOS)))
        yield order, line_rows, log_rows


def stock_move_rows(rng, count, goods_count):
    for moveid in range(1, count + 1):
        when = business_moment(rng, moveid * DAYS // (count + 1))
        kind, sign = rng.choice(MOVE_KINDS)
        memo = None if rng.random() < 0.7 else "%s经手" % person(rng)
        yield "(%d, 'KC%s%05d', %s, %s, %s, %d, %d, %s, %s)" % (
            moveid, when.strftime("%Y%m%d"), moveid % 100000, moment(when), text(kind),
            text(rng.choice(WAREHOUSES)), rng.randint(1, goods_count),
            sign * rng.choice([1, 2, 5, 10, 20, 50, 100]), money(rng.uniform(1.5, 400.0)),
            text(memo))


class TableWriter:
    """Sends rows to one table in INSERTs of up to ROWS_PER_INSERT rows."""

    def __init__(self, cursor, table):
        self.cursor, self.table, self.rows = cursor, table, []
        cursor.execute("CREATE TABLE %s (%s)" % (table, TABLES[table]))

    def add(self, row):
        self.rows.append(row)
        if len(self.rows) == ROWS_PER_INSERT:
            self.flush()

    def add_all(self, rows):
        for row in rows:
            self.add(row)

    def flush(self):
        if self.rows:
            self.cursor.execute("INSERT INTO %s VALUES %s" % (self.table, ",".join(self.rows)))
            self.rows = []


def row_count(cursor, table):
    """The table's number of rows, or None when there is no such table."""
    try:
        cursor.execute("SELECT COUNT(*) FROM %s" % table)
        return cursor.fetchone()[0]
    except pytds.ProgrammingError as e:
        if getattr(e, "number", None) != INVALID_OBJECT_NAME:
            raise
        return None


def fill(cursor, database, size):
    # Each table has its own random stream, so changing one table's rows leaves the others.
    def rng(table):
        return random.Random("%s/%s" % (database, table))

    goods_table, goods = TableWriter(cursor, "goods"), []
    for item, row in goods_rows(rng("goods"), size["goods"]):
        goods.append(item)
        goods_table.add(row)
    goods_table.flush()

    customer_table, customers = TableWriter(cursor, "customer"), []
    for name, row in customer_rows(rng("customer"), size["customer"]):
        customers.append(name)
        customer_table.add(row)
    customer_table.flush()

    orders = TableWriter(cursor, "sale_order")
    lines = TableWriter(cursor, "sale_order_line")
    log = TableWriter(cursor, "bill_log")
    for order, line_rows, log_rows in order_rows(rng("sale_order"), size["sale_order"], goods,
                                                 customers):
        orders.add(order)
        lines.add_all(line_rows)
        log.add_all(log_rows)
    for writer in (orders, lines, log):
        writer.flush()

    # Filled last: its full count marks the database as complete.
    moves = TableWriter(cursor, "stock_move")
    for row in stock_move_rows(rng("stock_move"), size["stock_move"], size["goods"]):
        moves.add(row)
    moves.flush()


def product_databases(cursor):
    cursor.execute("SELECT name FROM sysdatabases WHERE name LIKE 'tvx[_]%' ORDER BY name")
    return [name for (name,) in cursor.fetchall() if name != UNINITIALISED_DATABASE]


def main():
    password_file, port = sys.argv[1], int(sys.argv[2])
    with open(password_file, encoding="utf-8") as f:
        password = f.read().strip("\r\n")
    with pytds.connect(server="127.0.0.1", port=port, database="master", user="sa",
                       password=password, autocommit=True, login_timeout=60) as conn:
        with conn.cursor() as cursor:
            for database in product_databases(cursor):
                large = database == LARGE_DATABASE
                size = LARGE_SIZE if large else ORDINARY_SIZE
                cursor.execute("USE %s" % database)
                counts = {table: row_count(cursor, table) for table in TABLES}
                if None not in counts.values() and counts["stock_move"] == size["stock_move"]:
                    continue
                print("Writing the business tables of %s%s ..."
                      % (database, " (about 750 MB, a few minutes)" if large else ""), flush=True)
                for table, count in counts.items():
                    if count is not None:
                        cursor.execute("DROP TABLE %s" % table)
                fill(cursor, database, size)


if __name__ == "__main__":
    main()
