// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMPRINT_H
#define ALARMES_ALARMPRINT_H

#include <QDate>
#include <QString>

class AlarmListModel;
class QTextDocument;
class QWidget;

// The printed due list: a heading with the day, then one line per listed
// alarm, in the order shown (patient, due day, text, filed or not).
namespace AlarmPrint {

// The list as a document, for the day given; the caller owns it.
QTextDocument *document(const AlarmListModel &model, const QDate &day);

// "Alarmes échues 2027-01-04": the printed document's name for the day,
// which the print dialog offers as the PDF file's name.
QString docName(const QDate &day);

// Qt's print preview of the list, from which it is printed or saved as PDF.
void showPreview(QWidget *parent, const AlarmListModel &model);

} // namespace AlarmPrint

#endif
