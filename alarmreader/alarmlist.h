#ifndef ALARMES_ALARMLIST_H
#define ALARMES_ALARMLIST_H

#include <QList>
#include <QString>

#include <initializer_list>

class QSqlTableModel;
class QTableView;
class QWidget;

// What the reader's two lists of alarms share: reading the patient
// identifiers of their rows, the row the user has picked, deleting a
// patient's alarms and the boxes that say why something was not done.
namespace AlarmList {

// Shows the model in the view: whole rows, one at a time, with the given
// columns (positions of Alarmes) hidden.
void montrer(QTableView *view, QSqlTableModel *model, std::initializer_list<int> hiddenColumns);

// The Alarm_IDDos of every row of the model, in row order, once every row
// has been fetched.
QList<QString> dossiers(QSqlTableModel *model);

// The row of the view's current index when that row is also selected, else
// -1. A view makes its first row current when it takes the focus, without
// selecting it: only a row the user has picked counts.
int ligneChoisie(const QTableView *view);

// Deletes every alarm of the patient: the patient, not the row, is the unit
// of deletion. A lost connection is opened again first. On failure shows
// "Suppression impossible" with the server's text over parent and returns
// false.
bool effacerPatient(QWidget *parent, const QString &idDossier);

// "Modification refusée": an edit made in place was not stored.
void signalerRefus(QWidget *parent, const QString &serverError);

} // namespace AlarmList

#endif
