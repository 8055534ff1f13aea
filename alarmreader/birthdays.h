// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BIRTHDAYS_H
#define ALARMES_BIRTHDAYS_H

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "shared/dbresult.h"
#include "shared/session.h"

// The patients' birth dates, where the host's patient index (IndexNomPrenom)
// has them, so that the reader's lists and printout tell homonyms apart.
// Of the index, the programs rely on its first column, the patient
// identifier; the birth date is its first column of type DATE after the
// first three (the identifier and the names). Both are found by their
// places, once per session, then the dates are read by identifier, only
// for the patients not asked yet. An account without the right to read the
// index, or an index without such a column, gives no date: the lists show
// the patient without it, and nothing fails.
class BirthDays
{
public:
    // Reads the dates of these patients not asked yet, on the session.
    // Fails only on a failure of the session (the read is sent again on a
    // new one first); a refused read leaves the dates unknown.
    DbResult<void> read(Session &session, const QStringList &patientIds);

    // The patient's birth date; invalid when unknown.
    QDate of(const QString &patientId) const { return days.value(patientId); }

private:
    bool findColumns(Session &session, QSqlError &error);
    bool readDays(Session &session, const QStringList &ids, QSqlError &error);

    // The session's opening these columns were found on.
    quint64 generation = 0;
    bool columnsFound = false;
    // Quoted for a statement; empty when the index gives no date.
    QString idColumn;
    QString dayColumn;
    QHash<QString, QDate> days;
    QSet<QString> asked;
};

#endif
