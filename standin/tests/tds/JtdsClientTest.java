// The stand-in as the jTDS JDBC driver (Debian's libjtds-java) sees it: PreparedStatement
// with every stored type and NULL, and CallableStatement calls of the system procedures
// with their return status.
//
// Usage: java -cp /usr/share/java/jtds.jar JtdsClientTest.java PATH_TO_SQLSERVER_STANDIN
import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.SecureRandom;
import java.sql.CallableStatement;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Timestamp;
import java.sql.Types;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.HexFormat;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class JtdsClientTest {
    static void check(boolean condition, String what) {
        if (!condition)
            throw new AssertionError(what);
    }

    static void equal(Object expected, Object actual, String what) {
        check(expected.equals(actual), what + ": expected " + expected + ", got " + actual);
    }

    static List<String> row(ResultSet rows) throws SQLException {
        List<String> values = new ArrayList<>();
        for (int k = 1; k <= rows.getMetaData().getColumnCount(); ++k) {
            Object value = rows.getObject(k);
            values.add(value == null ? "NULL" : value.toString());
        }
        return values;
    }

    static void everyStoredType(Connection connection) throws SQLException {
        try (Statement statement = connection.createStatement()) {
            statement.execute("CREATE DATABASE [jtds_params]");
            statement.execute("USE [jtds_params]");
            statement.execute("CREATE TABLE t (id int, b bit, ti tinyint, si smallint, i int, "
                              + "bi bigint, d decimal(10, 2), m money, f float, dt datetime, "
                              + "c char(5), vc varchar(20), nc nchar(5), nv nvarchar(50))");
        }
        String insert = "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        try (PreparedStatement statement = connection.prepareStatement(insert)) {
            statement.setInt(1, 1);
            statement.setBoolean(2, true);
            statement.setShort(3, (short) 200);
            statement.setShort(4, (short) -3000);
            statement.setInt(5, 2000000000);
            statement.setLong(6, 9000000000000000000L);
            statement.setBigDecimal(7, new BigDecimal("12345.67"));
            statement.setBigDecimal(8, new BigDecimal("1234.5678"));
            statement.setDouble(9, 1.5);
            statement.setTimestamp(10, Timestamp.valueOf("2024-05-03 14:07:30.123"));
            statement.setString(11, "abc");
            statement.setString(12, "varchar text");
            statement.setString(13, "中文");
            statement.setString(14, "中文测试：参数");
            equal(1, statement.executeUpdate(), "rows inserted");
            int[] types = {Types.BIT, Types.TINYINT, Types.SMALLINT, Types.INTEGER,
                           Types.BIGINT, Types.DECIMAL, Types.DECIMAL, Types.DOUBLE,
                           Types.TIMESTAMP, Types.CHAR, Types.VARCHAR, Types.CHAR,
                           Types.VARCHAR}; // jTDS predates NCHAR and NVARCHAR
            statement.setInt(1, 2);
            for (int k = 0; k < types.length; ++k)
                statement.setNull(k + 2, types[k]);
            equal(1, statement.executeUpdate(), "rows of NULLs inserted");
        }
        String select = "SELECT * FROM t WHERE id = ? AND (nv = ? OR nv IS NULL)";
        try (PreparedStatement statement = connection.prepareStatement(select)) {
            statement.setInt(1, 1);
            statement.setString(2, "中文测试：参数");
            try (ResultSet rows = statement.executeQuery()) {
                check(rows.next(), "the full row comes back");
                equal(List.of("1", "true", "200", "-3000", "2000000000", "9000000000000000000",
                              "12345.67", "1234.5678", "1.5", "2024-05-03 14:07:30.123",
                              "abc  ", "varchar text", "中文   ", "中文测试：参数"),
                      row(rows), "the full row");
            }
            statement.setInt(1, 2);
            statement.setNull(2, Types.VARCHAR);
            try (ResultSet rows = statement.executeQuery()) {
                check(rows.next(), "the row of NULLs comes back");
                List<String> expected = new ArrayList<>(List.of("2"));
                for (int k = 0; k < 13; ++k)
                    expected.add("NULL");
                equal(expected, row(rows), "the row of NULLs");
            }
        }
    }

    // jTDS speaks TDS 7.1, to which SQL Server sends the date and time types newer than it
    // as their text; smalldatetime stays a timestamp.
    static void newerDateTypesAsText(Connection connection) throws SQLException {
        try (Statement statement = connection.createStatement()) {
            statement.execute("CREATE TABLE dates (d date, t time(3), d2 datetime2(4), "
                              + "dto datetimeoffset(0), sd smalldatetime)");
            statement.execute("INSERT INTO dates VALUES ('2011-12-4', '10:04:23.5', "
                              + "'2011-12-4 10:04:23.12345', '2011-12-04 10:04:23 +05:30', "
                              + "'2011-12-4 10:04:23')");
            try (ResultSet rows = statement.executeQuery("SELECT * FROM dates")) {
                check(rows.next(), "the row of dates comes back");
                equal(List.of("2011-12-04", "10:04:23.500", "2011-12-04 10:04:23.1235",
                              "2011-12-04 10:04:23 +05:30", "2011-12-04 10:04:00.0"),
                      row(rows), "the dates");
                int[] expected = {Types.VARCHAR, Types.VARCHAR, Types.VARCHAR, Types.VARCHAR,
                                  Types.TIMESTAMP}; // jTDS reports nvarchar as VARCHAR
                for (int k = 0; k < expected.length; ++k)
                    equal(expected[k], rows.getMetaData().getColumnType(k + 1),
                          "the JDBC type of column " + (k + 1));
            }
        }
    }

    // At TDS 7.1 too char and varchar come as themselves in the collation's code page; a
    // varchar(max) value goes in the non-PLP form while it fits 8,000 bytes.
    static void varcharAsItself(Connection connection) throws SQLException {
        try (Statement statement = connection.createStatement()) {
            statement.execute("USE [jtds_params]");
            statement.execute("CREATE TABLE v (c char(4), vc varchar(10), vm varchar(max))");
            statement.execute("INSERT INTO v VALUES (N'é中', N'é中€', "
                              + "REPLICATE(CAST('é' AS varchar(max)), 8000))");
            try (ResultSet rows = statement.executeQuery("SELECT c, vc, vm FROM v")) {
                check(rows.next(), "the varchar row comes back");
                equal(Types.CHAR, rows.getMetaData().getColumnType(1), "the type of char");
                equal(Types.VARCHAR, rows.getMetaData().getColumnType(2), "the type of varchar");
                equal(List.of("é?  ", "é?€", "é".repeat(8000)), row(rows), "the varchar row");
            }
        }
    }

    static int call(Connection connection, String procedure, String... arguments)
        throws SQLException {
        String markers = String.join(", ", java.util.Collections.nCopies(arguments.length, "?"));
        try (CallableStatement call =
                 connection.prepareCall("{? = call " + procedure + "(" + markers + ")}")) {
            call.registerOutParameter(1, Types.INTEGER);
            for (int k = 0; k < arguments.length; ++k)
                call.setString(k + 2, arguments[k]);
            call.execute();
            return call.getInt(1);
        }
    }

    static void detachAndAttach(Connection connection) throws SQLException {
        String data;
        try (Statement statement = connection.createStatement()) {
            statement.execute("USE master");
            statement.execute("CREATE DATABASE [jtds_rpc]");
            try (ResultSet rows = statement.executeQuery(
                     "SELECT filename FROM sysdatabases WHERE name = 'jtds_rpc'")) {
                rows.next();
                data = rows.getString(1).trim();
            }
        }
        String log = data.substring(0, data.length() - ".mdf".length()) + "_log.ldf";
        equal(0, call(connection, "sp_detach_db", "jtds_rpc"), "sp_detach_db's status");
        equal(0, call(connection, "sp_attach_db", "jtds_rpc", data, log), "sp_attach_db's status");
        try {
            call(connection, "sp_detach_db", "no_such_db");
            throw new AssertionError("detaching a missing database succeeded");
        } catch (SQLException expected) {
            equal(15010, expected.getErrorCode(), "the error of a missing database");
        }
    }

    public static void main(String[] args) throws Exception {
        Path folder = Files.createTempDirectory("standin-jtds-");
        byte[] random = new byte[8];
        new SecureRandom().nextBytes(random);
        String password = "Jt-" + HexFormat.of().formatHex(random);
        ProcessBuilder builder =
            new ProcessBuilder(args[0], "--port", "0", "--data-dir", folder.toString());
        builder.environment().put("MSSQL_SA_PASSWORD", password);
        builder.redirectError(ProcessBuilder.Redirect.INHERIT);
        Process server = builder.start();
        try {
            BufferedReader out = new BufferedReader(
                new InputStreamReader(server.getInputStream(), StandardCharsets.UTF_8));
            Matcher ready = Pattern.compile("ready on .*:(\\d+)$").matcher(out.readLine());
            check(ready.find(), "the server starts");
            Class.forName("net.sourceforge.jtds.jdbc.Driver");
            String url = "jdbc:jtds:sqlserver://127.0.0.1:" + ready.group(1)
                         + "/master;ssl=off;loginTimeout=120";
            try (Connection connection = DriverManager.getConnection(url, "sa", password)) {
                everyStoredType(connection);
                newerDateTypesAsText(connection);
                varcharAsItself(connection);
                detachAndAttach(connection);
            }
            System.out.println("jTDS peer test passed");
        } finally {
            server.destroy();
            server.waitFor();
            try (var files = Files.walk(folder)) {
                files.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            }
        }
    }
}
