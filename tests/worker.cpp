// SPDX-License-Identifier: GPL-3.0-or-later

// A program session run from the command line, for the tests that need
// several at once: each process opens its own connection, as each desktop
// does, and goes through the programs' own code.
//
//   alarmes_worker start
//       opens the entry dialog, as alarmentry does at its start; prints
//       "patients=N", the rows of its first list.
//   alarmes_worker file
//       files the due alarms (the reader's "fermer"); prints
//       "filed=N skipped=N failed=N".
//   alarmes_worker close
//       opens the reader's window and presses "fermer": the filing as the
//       user sees it; prints "boxes=N" and each box's title and text.
//   alarmes_worker save COUNT PATIENT_ID LABEL
//       opens the entry dialog, picks the patient, and saves COUNT alarms
//       whose texts are "LABEL n" (n from 1); prints "saved=N refused=N".
//
// Settings come from ALARMES_CONFIG. A message box is answered at once and
// counted as a refusal. The exit status is 0 when everything went through.
#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTextStream>

#include "alarmentry/alarmedialog.h"
#include "alarmreader/filing.h"
#include "alarmreader/lecturedialog.h"
#include "shared/boxes.h"
#include "shared/connection.h"
#include "tests/support/boxcatcher.h"

namespace {

int start()
{
    BoxCatcher boxes;
    const Alarmedialog dialog;
    QTextStream(stdout) << "patients=" << dialog.proxy->rowCount() << Qt::endl;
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

int save(int count, const QString &patientId, const QString &label)
{
    BoxCatcher boxes;
    Alarmedialog dialog;
    int row = -1;
    for (int i = 0; i < dialog.proxy->rowCount(); ++i) {
        if (dialog.proxy->index(i, PatientIndex::IdColumn).data().toString() == patientId)
            row = i;
    }
    if (row < 0) {
        QTextStream(stderr) << "patient " << patientId << " not listed" << Qt::endl;
        return 2;
    }
    dialog.tableView->selectRow(row);
    int saved = 0;
    for (int n = 1; n <= count; ++n) {
        const int before = boxes.boxes.size();
        dialog.comboBox->setEditText(QStringLiteral("%1 %2").arg(label).arg(n));
        dialog.ma_fonction_globale();
        QCoreApplication::processEvents();
        if (boxes.boxes.size() == before)
            ++saved;
    }
    QTextStream(stdout) << "saved=" << saved << " refused=" << boxes.boxes.size() << Qt::endl;
    return saved == count ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!CreateConnection())
        return 3;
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
