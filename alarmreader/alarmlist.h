// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMLIST_H
#define ALARMES_ALARMLIST_H

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <initializer_list>

#include "shared/alarmtable.h"

class AlarmListModel;
class QSqlError;
class QTableView;
class QWidget;

// What the reader's two lists of alarms share: how a list is shown, the row
// the user has picked, deleting a patient's alarms and the boxes that say
// why something was not done.
namespace AlarmList {

// Shows the model in the view: whole rows, one at a time, with the given
// columns hidden, due days in the program's locale and edited in the form
// dd/MM/yyyy, a click on a header sorting by that column (a second click
// reverses). The rows stay in key order until then. rowsChanged is called
// each time the rows change (read again, sorted, edited, removed or a page
// added);
// an edit the model refused is said in a box over the view's window.
void setUpView(QTableView *view, AlarmListModel *model,
               std::initializer_list<AlarmTable::Column> hiddenColumns,
               const std::function<void()> &rowsChanged);

// The row of the view's current index when that row is also selected, else
// -1. A view makes its first row current when it takes the focus, without
// selecting it: only a row the user has picked counts.
int pickedRow(const QTableView *view);

// Deletes every alarm of the patient of the model's row: the patient, not
// the row, is the unit of deletion. A row whose identifier is NULL, empty or
// blank names no patient: its alarm alone is deleted (deleteAlarm). Asks first ("Effacer les
// alarmes", naming the patient and counting the alarms that would go; Oui / Non, default Non).
// Returns true when the table may have changed (deleted, or nothing left to delete), false when
// nothing was done: the user said Non, or a failure that a box over parent has shown.
bool deletePatient(QWidget *parent, const AlarmListModel *model, int row);

// Deletes the alarm of the model's row alone, by its key, after a question
// naming the patient, the due day and the start of the text ("Effacer cette
// alarme"; Oui / Non, default Non). fromEffacer: asked by "effacer" on a row
// without a patient identifier, which the question then explains. Returns
// true when the table may have changed, false when nothing was done.
bool deleteAlarm(QWidget *parent, const AlarmListModel *model, int row, bool fromEffacer = false);

// Moves the due day of the model's row to `day`, through the same checked
// edit as a day typed into its cell (refusals are said by the model's
// submitRefused). A filed alarm is not postponed. True when stored.
bool postpone(AlarmListModel *model, int row, const QDate &day);

// "Modification refusée": an edit made in place was not stored.
void reportRefusedEdit(QWidget *parent, const QString &explanation);

// "Lecture impossible": a list could not be read; what names the list.
void reportUnreadList(QWidget *parent, const QString &what, const QSqlError &error);

// What a screen reader says of either list, beside its name.
QString listHelp();

// "3 alarmes à classer": the listed alarms not yet filed.
QString unfiledText(int count);

} // namespace AlarmList

#endif
