#include "Data.h"

TDM* DM = nullptr;

TDM::TDM(QObject* parent) : QObject(parent) {}

TDM::~TDM() {
    if (DM == this)
        DM = nullptr;
}

void UseDatabase(const QString& name) {
    DM->conn1.SetDefaultDatabase(name);
}

void OpenQuery(const QString& text) {
    DM->Query1.Close();
    DM->Query1.SQL.Clear();
    DM->Query1.SQL.Add(text);
    DM->Query1.Open();
}

void ExecQuery(const QString& text) {
    DM->Query1.Close();
    DM->Query1.SQL.Clear();
    DM->Query1.SQL.Add(text);
    DM->Query1.ExecSQL();
}

void ExecCommand(const QString& text) {
    DM->comm1.CommandText = text;
    DM->comm1.Execute();
}
