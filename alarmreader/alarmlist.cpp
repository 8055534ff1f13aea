#include "alarmlist.h"

#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>

#include "reconnect.h"
#include "sqltext.h"

namespace {

const char *const DeletePatientAlarms = "DELETE FROM Alarmes WHERE Alarm_IDDos = ?";

} // namespace

namespace AlarmList {

void montrer(QTableView *view, QSqlTableModel *model, std::initializer_list<int> hiddenColumns)
{
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const int column : hiddenColumns)
        view->setColumnHidden(column, true);
    view->setVisible(true);
}

QList<QString> dossiers(QSqlTableModel *model)
{
    // The driver reports the whole result's size, so rowCount covers every
    // row; fetch anyway in case a driver loads rows lazily.
    while (model->canFetchMore())
        model->fetchMore();
    QList<QString> ids;
    ids.reserve(model->rowCount());
    for (int i = 0; i < model->rowCount(); ++i)
        ids.append(model->record(i).value(QStringLiteral("Alarm_IDDos")).toString());
    return ids;
}

int ligneChoisie(const QTableView *view)
{
    const int row = view->currentIndex().row();
    if (row < 0 || !view->selectionModel()
        || !view->selectionModel()->isRowSelected(row, QModelIndex()))
        return -1;
    return row;
}

bool effacerPatient(QWidget *parent, const QString &idDossier)
{
    // The reader may have stayed open all day: a lost session is opened
    // again before the delete is sent, never after.
    QString lost;
    if (!ensureConnection(&lost)) {
        QMessageBox::warning(parent, QStringLiteral("Suppression impossible"),
                             QStringLiteral("La base de données est injoignable : les alarmes "
                                            "de ce patient n'ont pas été effacées.\n%1")
                                 .arg(lost));
        return false;
    }
    QSqlQuery query{QSqlDatabase()};
    query.prepare(QLatin1String(DeletePatientAlarms));
    query.addBindValue(SqlText::text(idDossier));
    if (query.exec())
        return true;
    const QString error = SqlText::warnFailure("effacer", query);
    QMessageBox::warning(parent, QStringLiteral("Suppression impossible"),
                         QStringLiteral("Les alarmes de ce patient n'ont pas pu être "
                                        "effacées.\n%1").arg(error));
    return false;
}

void signalerRefus(QWidget *parent, const QString &serverError)
{
    QMessageBox::warning(parent, QStringLiteral("Modification refusée"),
                         QStringLiteral("La modification n'a pas été enregistrée : le serveur "
                                        "l'a refusée. La ligne montre de nouveau ce qui est "
                                        "enregistré.\n%1").arg(serverError));
}

} // namespace AlarmList
