#pragma once

#include "TADOCommand.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QObject>
#include <QString>

// The data module: the system's only way to the database server. Nothing connects when
// it is created; destroying it ends the connection if one is open.
class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    TADOConnection conn1;
    TADOCommand comm1{conn1};
    TADOQuery Query1{conn1};
    // The connection text last composed by the connection dialog; empty at creation.
    QString ConnStr;
};

// The one instance, created by the program entry after the main window.
extern TDM* DM;

// The four idioms through which every statement and every change of the current
// database runs.
void UseDatabase(const QString& name);
void OpenQuery(const QString& text);
void ExecQuery(const QString& text);
void ExecCommand(const QString& text);
