#include "ProductDatabases.h"

#include "Data.h"
#include "TrimText.h"
#include "ValueQuoting.h"

QStringList registeredDatabases() {
    OpenQuery(QStringLiteral("SELECT dbname From ymzt"));
    QStringList names;
    for (DM->Query1.First(); !DM->Query1.Eof(); DM->Query1.Next()) {
        const QString name = trimBlanksAndControls(DM->Query1.FieldByName("dbname").AsString());
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

bool databaseExists(const QString& name) {
    OpenQuery(QStringLiteral("select count(*) from master.dbo.sysdatabases where name = ") +
              quoteStringLiteral(name));
    return DM->Query1.Fields(0).AsVariant().toInt() > 0;
}
