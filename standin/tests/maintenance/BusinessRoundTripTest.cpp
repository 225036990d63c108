// A shop's books as its software keeps them (identity keys, an index, a join report and a
// money total) backed up and restored under another name: the copy reports the same
// figures to the last ten-thousandth and goes on numbering where the original stopped.
#include "MaintenanceFixture.h"

namespace maintenancetest {
namespace {

using Rows = std::vector<std::vector<testsupport::Cell>>;

// Groups the orders by customer name with each customer's order count and money spent. The order
// by fixes the row order, so the copy's rows can be compared one for one with the original's.
const char* const kReport =
    "select c.name, count(o.id), sum(p.price * o.quantity) from orders o "
    "join customers c on c.id = o.customer join products p on p.id = o.product "
    "group by c.name order by c.name";
// Money summed over every order; the result comes back as text with four decimals and is compared
// with expectedText.
const char* const kGrandTotal =
    "select sum(p.price * o.quantity) from orders o join products p on p.id = o.product";

void createBooks(OdbcTestClient& books) {
    books.exec("create table customers (id int identity(1, 1) primary key, "
               "name nvarchar(40) not null, city nvarchar(20))");
    books.exec("create table products (id int identity(1, 1) primary key, name nvarchar(40), "
               "price money not null)");
    books.exec("create table orders (id int identity(1000, 1) primary key, customer int not null, "
               "product int not null, quantity int not null, placed datetime)");
    books.exec("create index ix_orders_customer on orders (customer)");
    books.exec("insert into customers (name, city) values (N'张三商行', N'北京'), "
               "(N'李四贸易', N'上海'), (N'Wang Trading', null)");
    books.exec("insert into products (name, price) values (N'打印纸', 19.99), (N'墨盒', 5.25), "
               "(N'Server', 1234.5678), (N'Screw', 0.0001)");
    // Order i goes to customer i % 3 + 1 and product i % 4 + 1 with quantity i + 1. So customer 1
    // gets the 20 orders with i = 0, 3, ..., 57, and order ids run from 1000 to 1059.
    for (int i = 0; i < 60; ++i)
        books.exec("insert into orders (customer, product, quantity, placed) values (" +
                   std::to_string(i % 3 + 1) + ", " + std::to_string(i % 4 + 1) + ", " +
                   std::to_string(i + 1) + ", '2024-05-03 14:07:30')");
}

TEST_F(MaintenanceTest, ShopBooksSurviveBackupAndRestoreUnderAnotherName) {
    admin_->exec("create database [books]");
    auto books = connect("books");
    createBooks(*books);
    // Each price times the sum of the quantities that bought it, in ten-thousandths.
    const long long prices[] = {199900, 52500, 12345678, 1};
    // Summing whole ten-thousandths keeps the total exact. For products 1 to 4 the quantities are
    // 15 terms that sum to 435, 450, 465 and 480, which gives 199900*435 + 52500*450 +
    // 12345678*465 + 1*480 = 5851322250.
    long long expected = 0;
    for (int i = 0; i < 60; ++i)
        expected += prices[i % 4] * (i + 1);
    // Splits the total into whole and fractional parts. Adding 10000 and dropping the first digit
    // pads the fraction to four digits: 5851322250 gives 585132 and 12250, then 2250, so the text
    // is "585132.2250".
    const std::string expectedText =
        std::to_string(expected / 10000) + "." + std::to_string(10000 + expected % 10000).substr(1);
    EXPECT_EQ(books->scalar(kGrandTotal), expectedText);
    const Rows report = books->query(kReport);
    ASSERT_EQ(report.size(), 3u);

    const std::string bak = backupPath("books.bak");
    admin_->exec("backup database [books] to disk = '" + bak + "'");
    const std::string folder = server_->dataDir().string();
    // MOVE sends the logical files books and books_log to new physical files, since the original
    // database still holds its own files under their names.
    admin_->exec("restore database [books_copy] from disk = '" + bak + "' with move 'books' to '" +
                 folder + "/books_copy.mdf', move 'books_log' to '" + folder +
                 "/books_copy_log.ldf'");
    auto copy = connect("books_copy");
    EXPECT_EQ(copy->query(kReport), report);
    EXPECT_EQ(copy->scalar(kGrandTotal), expectedText);
    copy->exec("insert into orders (customer, product, quantity) values (1, 1, 1)");
    // The identity's position came across with the data: ids 1000 to 1059 were used, so the copy's
    // next order gets 1060.
    EXPECT_EQ(copy->scalar("select scope_identity()"), "1060");
    // Customer 1's 20 original orders plus the one just inserted.
    EXPECT_EQ(copy->scalar("select count(*) from orders where customer = 1"), "21");
    EXPECT_TRUE(admin_->run("dbcc checkdb('books_copy')").succeeded);
}

} // namespace
} // namespace maintenancetest
