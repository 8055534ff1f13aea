// SPDX-License-Identifier: GPL-3.0-or-later

// A program session run from the command line, for the tests that need
// several at once: each process opens its own connection, as each desktop
// does, and goes through the programs' own code.
//
//   alarmes_worker start
//       opens the entry dialog, as alarmentry does at its start; prints
//       "patients=N boxes=N", the rows of its first list and the boxes
//       shown, then each box's title and text.
//   alarmes_worker file
//       files the due alarms (the reader's "fermer"); prints
//       "filed=N skipped=N failed=N".
//   alarmes_worker close
//       opens the reader's window and presses "fermer": the filing as the
//       user sees it; prints "boxes=N" and each box's title and text.
//   alarmes_worker save COUNT PATIENT_ID LABEL
//       finds the patient in the index as the entry's list does, and saves
//       COUNT alarms due today whose texts are "LABEL n" (n from 1) through
//       the entry's save; prints "saved=N refused=N".
//
// Settings come from ALARMES_CONFIG. A message box is answered at once (a
// failed start prints "boxes=N" and its boxes, and ends with status 3). The
// exit status is 0 when everything went through.
#include <QApplication>
#include <QDate>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

#include "alarmentry/alarmedialog.h"
#include "alarmentry/alarmsave.h"
#include "alarmentry/patientindex.h"
#include "alarmreader/filing.h"
#include "alarmreader/lecturedialog.h"
#include "shared/boxes.h"
#include "shared/connection.h"
#include "shared/session.h"
#include "tests/support/boxcatcher.h"

namespace {

// The most patients the save looks through for its patient (the list reads
// them in one page).
const int PatientsRead = 10000;

int start()
{
    BoxCatcher boxes;
    const Alarmedialog dialog;
    // A first list that could not be read is said once the dialog is up.
    QCoreApplication::processEvents();
    QTextStream out(stdout);
    out << "patients=" << dialog.proxy->rowCount() << " boxes=" << boxes.boxes.size() << Qt::endl;
    for (const BoxCatcher::Box &box : boxes.boxes)
        out << "box: " << box.title << " | " << box.text << Qt::endl;
    return boxes.boxes.isEmpty() ? 0 : 1;
}

int file()
{
    const Filing::Summary summary = Filing().fileDue();
    QTextStream(stdout) << "filed=" << summary.filed << " skipped=" << summary.skipped
                        << " failed=" << summary.failed << Qt::endl;
    return summary.complete() ? 0 : 1;
}

int close()
{
    BoxCatcher boxes;
    Lecturalarme window;
    window.show();
    window.pushButton_4->click();
    QCoreApplication::processEvents();
    QTextStream out(stdout);
    out << "boxes=" << boxes.boxes.size() << Qt::endl;
    for (const BoxCatcher::Box &box : boxes.boxes)
        out << "box: " << box.title << " | " << box.text << Qt::endl;
    return boxes.boxes.isEmpty() ? 0 : 1;
}

// The patient of that identifier as the entry's list reads it, with its
// names; false when the index has no such patient.
bool findPatient(const QString &patientId, NewAlarm &alarm)
{
    PatientIndex index;
    QVector<QVector<QVariant>> rows;
    QStringList columns;
    // As the entry's list reads it: again on a new session when it is lost.
    if (!Session::program().runRead([&](QSqlError &failure) {
            return index.readPage(Session::program(), nullptr, nullptr, PatientsRead, rows, columns,
                                  failure);
        }))
        return false;
    for (const QVector<QVariant> &row : rows) {
        if (row.at(PatientIndex::IdColumn).toString() == patientId) {
            alarm.patientId = patientId;
            alarm.familyName = row.at(PatientIndex::FamilyNameColumn).toString();
            alarm.firstName = row.at(PatientIndex::FirstNameColumn).toString();
            return true;
        }
    }
    return false;
}

int save(int count, const QString &patientId, const QString &label)
{
    NewAlarm alarm;
    if (!findPatient(patientId, alarm)) {
        QTextStream(stderr) << "patient " << patientId << " not listed" << Qt::endl;
        return 2;
    }
    alarm.dueOn = alarm.enteredOn = QDate::currentDate();
    AlarmSave saver;
    int saved = 0;
    for (int n = 1; n <= count; ++n) {
        alarm.text = QStringLiteral("%1 %2").arg(label).arg(n);
        const AlarmSave::Result result = saver.store(Session::program(), alarm);
        if (AlarmSave::outcomeOf(result) == AlarmSave::Outcome::Stored)
            ++saved;
        else
            QTextStream(stderr) << "not saved: " << result.error().text() << Qt::endl;
    }
    QTextStream(stdout) << "saved=" << saved << " refused=" << count - saved << Qt::endl;
    return saved == count ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    {
        // A failed start's box is answered and said, never left waiting.
        BoxCatcher boxes;
        if (!CreateConnection()) {
            QCoreApplication::processEvents();
            QTextStream out(stdout);
            out << "boxes=" << std::max<qsizetype>(1, boxes.boxes.size()) << Qt::endl;
            for (const BoxCatcher::Box &box : boxes.boxes)
                out << "box: " << box.title << " | " << box.text << Qt::endl;
            return 3;
        }
    }
    if (args.value(0) == QLatin1String("start") && args.size() == 1)
        return start();
    if (args.value(0) == QLatin1String("file") && args.size() == 1)
        return file();
    if (args.value(0) == QLatin1String("close") && args.size() == 1)
        return close();
    if (args.value(0) == QLatin1String("save") && args.size() == 4)
        return save(args.at(1).toInt(), args.at(2), args.at(3));
    QTextStream(stderr)
        << "usage: alarmes_worker start | file | close | save COUNT PATIENT_ID LABEL" << Qt::endl;
    return 2;
}
