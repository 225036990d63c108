#pragma once

#include "Data.h"
#include "ModalScript.h"
#include "OdbcTestClient.h"
#include "StandinProcess.h"
#include "StepOneDriver.h"
#include "main.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

// The main window, its data module and a real stand-in loaded with the demo product data,
// with a second client (sa, master) to look at and change the server behind the window's
// back. Tests drive the window as a person does: clicks, and answers to every box.
class StepThreeFixture : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<testsupport::StandinProcess> server;
    std::unique_ptr<testsupport::OdbcTestClient> admin;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFrm_main> window;

    // Starts the stand-in with the demo data; extra arguments go to its command line.
    void startServer(std::vector<std::string> extraArguments = {});
    void stopServer();
    // A fresh window and data module, shown and active; nothing connected yet.
    void openWindow();
    void closeWindow();

    // Step 1 with a successful SQL Server login as sa.
    void configure();
    // Step 2: picks the list's entry with that text by mouse; false when that brought up a
    // box or the entry is missing.
    bool choose(const QString& database);
    // The same, answering the box the choice brings up; what the box showed (nothing shown
    // when the entry is missing).
    SeenBox chooseSeeing(const QString& database);
    // Steps 1 to 3: a backup of the database through the window to the picked path, check and
    // backup both passing; the file written, empty when there is none.
    QString backUp(const QString& database, const QString& picked);
    // The one file a backup to the picked path may have written, given the local time
    // before and after the click (the minute may turn meanwhile).
    static QString writtenBackup(const QString& picked, const QDateTime& before,
                                 const QDateTime& after);
    // Clicks a button of the window and answers what comes up, in order.
    std::vector<Seen> click(const char* button, std::vector<Answer> answers);

    template <typename T = QWidget> T* control(const char* name) const;
    QString caption() const;
    QColor captionColour() const;
    // The statement log's lines, and whether it is shown.
    QStringList logLines() const;
    bool logShown() const;
    // Enabled flags of Button1 to Button4.
    QList<bool> stepThreeButtons() const;
    QString chosenText() const;

    // A new empty folder on the server's side for backup files.
    QString freshFolder(const QString& name) const;

    // On the second client.
    // A product database with s_data and a table goods of `rows` rows, registered in ymzt.
    void createProductDatabase(const QString& name, int rows);
    void registerDatabase(const QString& name);
    // The database's files as sysfiles lists them: data file, log file.
    QStringList filesOf(const QString& database);
    int goodsCount(const QString& database);
    // Whether the database exists and is online, per sysdatabases.
    bool isOnline(const QString& database);
    // An open connection whose current database is the given one.
    std::unique_ptr<testsupport::OdbcTestClient> sessionIn(const QString& database);
};

template <typename T> T* StepThreeFixture::control(const char* name) const {
    auto* found = window->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("no control %s", name);
    return found;
}

// The busy caption's colour.
inline const QColor busyRed(255, 0, 0);

std::string utf8(const QString& text);
// A Unicode string literal for the second client's statements.
std::string nationalLiteral(const QString& value);
// Whether a client's connection has been closed by the server.
bool connectionClosed(testsupport::OdbcTestClient& client);
