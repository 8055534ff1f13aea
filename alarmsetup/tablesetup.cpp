#include "tablesetup.h"

#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "alarmtable.h"
#include "connection.h"
#include "replication.h"
#include "sqltext.h"

namespace {

// Reads no row; succeeds exactly when the table is there for the programs.
const char *const ProbeAlarmTable = "SELECT ID_Primkey FROM Alarmes WHERE 1 = 0";

// The server's code for "Table 'Alarmes' already exists". An account that
// may create the table and nothing else cannot read it to see it is there.
const char *const TableExistsCode = "1050";

bool alarmTableExists()
{
    QSqlQuery probe{QSqlDatabase()};
    return probe.exec(QLatin1String(ProbeAlarmTable));
}

} // namespace

namespace TableSetup {

bool createAlarmTable()
{
    QSqlQuery query{QSqlDatabase()};
    if (query.exec(QLatin1String(AlarmTable::CreateStatement)))
        return true;
    if (query.lastError().nativeErrorCode() == QLatin1String(TableExistsCode))
        return true;
    // Refused because the table is already there (a second run, or an
    // account that may use the table but not create one): nothing to do.
    if (alarmTableExists())
        return true;
    const QString error = SqlText::warnFailure("création de la table Alarmes", query);
    QMessageBox::critical(nullptr, QStringLiteral("Création de la table impossible"),
                          QStringLiteral("La table Alarmes n'a pas pu être créée.\n%1").arg(error),
                          QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}

int run()
{
    // A failed connection has shown its box already; a statement on it
    // could only fail again.
    if (!CreateConnection())
        return 1;
    return createAlarmTable() && alarmTableReplicates() ? 0 : 1;
}

} // namespace TableSetup
