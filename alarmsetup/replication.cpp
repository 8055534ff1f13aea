// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmsetup/replication.h"

#include <QSqlQuery>
#include <QVariant>

#include "alarmsetup/setupreport.h"
#include "shared/alarmstore.h"
#include "shared/logging.h"
#include "shared/session.h"
#include "shared/sqltext.h"

namespace {

// The engine the table got.
QString selectEngine()
{
    // The store gives only an expression; SELECT makes it a query whose single value is read below
    // as column 0.
    return QLatin1String("SELECT ") + AlarmStore::engineOfTable();
}

const char *const ReplicatedEngine = "InnoDB";

} // namespace

namespace TableSetup {

// run() calls this only after createAlarmTable() returned true, and a false here turns the exit
// status into 1 although the table exists.
bool alarmTableReplicates(Session &session, const Reporter &reporter)
{
    if (!session.facts().galera)
        return true;
    QSqlQuery query(session.database());
    if (!query.exec(selectEngine()) || !query.next()) {
        SqlText::warnFailure("moteur de la table Alarmes", query, lcSetup());
        return true;
    }
    const QString engine = query.value(0).toString();
    // A NULL engine arrives as a row whose value converts to an empty string. Without this test it
    // would differ from InnoDB and be reported as a table that does not replicate.
    if (engine.isEmpty()) {
        qCWarning(lcSetup,
                  "Moteur de la table Alarmes illisible pour ce compte : la réplication sur la "
                  "grappe n'a pas pu être vérifiée");
        return true;
    }
    if (engine.compare(QLatin1String(ReplicatedEngine), Qt::CaseInsensitive) == 0)
        return true;
    // The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the engine's name
    // cannot be taken for a placeholder.
    const QString message =
        QStringLiteral("Ce serveur est un nœud d'une grappe Galera et la table Alarmes y est en "
                       "%1 : la grappe ne copie sur les autres nœuds que les lignes des tables "
                       "InnoDB. Les alarmes enregistrées sur ce serveur manqueraient aux postes "
                       "reliés aux autres nœuds, et inversement.\n\n"
                       "L'administrateur de la grappe doit convertir la table sur ce serveur "
                       "(%2), et régler "
                       "default_storage_engine=InnoDB sur chaque nœud.")
            .arg(engine, AlarmStore::alterTable(QStringLiteral("ENGINE=InnoDB")));
    report(reporter, Notice::Critical, QStringLiteral("Table Alarmes non répliquée"), message);
    return false;
}

} // namespace TableSetup
