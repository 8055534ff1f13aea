// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_PATIENTPICK_H
#define ALARMES_TESTS_PATIENTPICK_H

#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTableView>
#include <QTest>

#include "alarmentry/alarmedialog.h"

// Narrows the entry dialog's list to the typed text and picks the patient
// of that identifier, as a user clicking its row. False when the list does
// not show that patient.
inline bool pickPatient(Alarmedialog &d, const QString &typed, const QString &id)
{
    d.lineEdit->setText(typed);
    for (int row = 0; row < d.proxy->rowCount(); ++row) {
        if (d.proxy->data(d.proxy->index(row, PatientIndex::IdColumn)).toString() == id) {
            d.tableView->selectRow(row);
            return true;
        }
    }
    return false;
}

// The same, failing the current test when the patient is not listed.
inline void pick(Alarmedialog &d, const QString &typed, const QString &id)
{
    if (!pickPatient(d, typed, id))
        QFAIL(qPrintable(QStringLiteral("patient %1 not listed").arg(id)));
}

#endif
