#include "StepThreeFixture.h"

#include "ColourTextButton.h"
#include "MaintenanceStatements.h"
#include "ProductDemoData.h"
#include "StepOneDriver.h"
#include "TrimText.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;

std::string utf8(const QString& text) {
    return text.toStdString();
}

std::string nationalLiteral(const QString& value) {
    return "N'" + utf8(QString(value).replace("'", "''")) + "'";
}

bool connectionClosed(OdbcTestClient& client) {
    try {
        return !client.run("select 1").succeeded;
    } catch (const testsupport::OdbcError&) {
        return true;
    }
}

void StepThreeFixture::startServer(std::vector<std::string> extraArguments) {
    server = std::make_unique<StandinProcess>(std::filesystem::path(), std::string(),
                                              std::move(extraArguments));
    testsupport::loadProductDemoData(*server);
    admin = std::make_unique<OdbcTestClient>(server->odbcConnectionString());
}

void StepThreeFixture::stopServer() {
    admin.reset();
    server.reset();
}

void StepThreeFixture::openWindow() {
    dm = std::make_unique<TDM>();
    DM = dm.get();
    window = std::make_unique<TFrm_main>();
    window->show();
    if (!QTest::qWaitForWindowActive(window.get()))
        qFatal("the main window did not become active");
}

void StepThreeFixture::closeWindow() {
    cancelModalPolls();
    window.reset();
    dm.reset();
}

void StepThreeFixture::configure() {
    logInAsSa(*window, *server);
}

bool StepThreeFixture::choose(const QString& database) {
    const bool listed = control<QComboBox>("cbb_database")->findText(database) >= 0;
    return listed && !chooseSeeing(database).shown && chosenText() == database;
}

SeenBox StepThreeFixture::chooseSeeing(const QString& database) {
    auto* list = control<QComboBox>("cbb_database");
    SeenBox seen;
    const int entry = list->findText(database);
    if (entry < 0)
        return seen;
    answerNextBox(seen);
    clickListEntry(*list, entry);
    cancelModalPolls();
    return seen;
}

QString StepThreeFixture::backUp(const QString& database, const QString& picked) {
    configure();
    if (!choose(database))
        return {};
    const QDateTime before = QDateTime::currentDateTime();
    const auto seen = click("Button1", {pickFiles(picked), ok(), ok()});
    const QDateTime after = QDateTime::currentDateTime();
    if (boxTexts(seen).value(1) != QStringLiteral("数据库: ") + database + "备份成功！")
        return {};
    return writtenBackup(picked, before, after);
}

QString StepThreeFixture::writtenBackup(const QString& picked, const QDateTime& before,
                                        const QDateTime& after) {
    for (const QDateTime& when : {before, after})
        if (QFileInfo::exists(backupFileName(picked, when)))
            return backupFileName(picked, when);
    return {};
}

std::vector<Seen> StepThreeFixture::click(const char* button, std::vector<Answer> answers) {
    // Each box notes the busy caption as it stood while the box was up.
    ModalScript script(std::move(answers), [this] {
        return caption() + (captionColour() == busyRed ? QStringLiteral(" (red)") : "");
    });
    auto* target = control<QAbstractButton>(button);
    std::vector<Seen> seen = script.run([target] { QTest::mouseClick(target, Qt::LeftButton); });
    if (script.answersLeft() != 0) {
        Seen leftOver;
        leftOver.widget = QStringLiteral("(answers left over)");
        seen.push_back(leftOver);
    }
    return seen;
}

QString StepThreeFixture::caption() const {
    return control<QAbstractButton>("btn_config")->text();
}

QColor StepThreeFixture::captionColour() const {
    return control<ColourTextButton>("btn_config")->textColour();
}

QStringList StepThreeFixture::logLines() const {
    return control<QPlainTextEdit>("Memo1")->toPlainText().split(u'\n');
}

bool StepThreeFixture::logShown() const {
    return control<QPlainTextEdit>("Memo1")->isVisible();
}

QList<bool> StepThreeFixture::stepThreeButtons() const {
    QList<bool> enabled;
    for (const char* name : {"Button1", "Button2", "Button3", "Button4"})
        enabled << control(name)->isEnabled();
    return enabled;
}

QString StepThreeFixture::chosenText() const {
    return trimBlanksAndControls(control<QComboBox>("cbb_database")->currentText());
}

QString StepThreeFixture::freshFolder(const QString& name) const {
    const QString path =
        QString::fromStdString((server->dataDir() / "files").string()) + u'/' + name;
    QDir().mkpath(path);
    return path;
}

void StepThreeFixture::createProductDatabase(const QString& name, int rows) {
    const std::string identifier = "[" + utf8(QString(name).replace("]", "]]")) + "]";
    admin->exec("create database " + identifier);
    admin->exec("use " + identifier);
    // On a server with a Chinese default collation the product keeps its texts in varchar.
    const bool chinese = admin->scalar("select convert(nvarchar(128), serverproperty('Collation'))")
                             .starts_with("Chinese");
    const std::string text = chinese ? "varchar" : "nvarchar";
    admin->exec("create table s_data (sysname " + text + "(50) NOT NULL, sysvalue " + text +
                "(200))");
    admin->exec("insert into s_data values (N'versionno', N'torvex7'), (N'DBVer', N'7.3.0.1118')");
    admin->exec("create table goods (id int, name nvarchar(40))");
    for (int at = 0; at < rows; at += 100) {
        std::string sql = "insert into goods values ";
        for (int i = at; i < std::min(at + 100, rows); ++i)
            sql +=
                (i == at ? "(" : ",(") + std::to_string(i) + ", N'商品 " + std::to_string(i) + "')";
        admin->exec(sql);
    }
    admin->exec("use master");
    registerDatabase(name);
}

void StepThreeFixture::registerDatabase(const QString& name) {
    admin->exec("insert into ymzt (ztid, ztname, dbname) values (99, N'测试', " +
                nationalLiteral(name) + ")");
}

QStringList StepThreeFixture::filesOf(const QString& database) {
    auto inside = sessionIn(database);
    QStringList files;
    for (const auto& row : inside->query("select filename from sysfiles"))
        files << QString::fromStdString(row.at(0).value_or(""));
    return files;
}

int StepThreeFixture::goodsCount(const QString& database) {
    return std::stoi(sessionIn(database)->scalar("select count(*) from goods"));
}

bool StepThreeFixture::isOnline(const QString& database) {
    const auto rows =
        admin->query("select status from sysdatabases where name = " + nationalLiteral(database));
    return rows.size() == 1 && (std::stoi(rows[0].at(0).value_or("0")) & 512) == 0;
}

std::unique_ptr<OdbcTestClient> StepThreeFixture::sessionIn(const QString& database) {
    // The driver's connection string takes the name in braces, with "}" doubled.
    return std::make_unique<OdbcTestClient>(
        server->odbcConnectionString("{" + utf8(QString(database).replace("}", "}}")) + "}"));
}
