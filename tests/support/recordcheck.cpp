// SPDX-License-Identifier: GPL-3.0-or-later

#include <QHash>
#include <QPair>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "shared/fileddocument.h"
#include "tests/support/recordcheck.h"
#include "tests/support/testdb.h"

namespace RecordCheck {

// Reads the three record tables in one snapshot and counts how well alarms, headers and bodies
// match. measure indexes the bodies by key, lets each header claim one body of its own patient,
// groups the claimed bodies by patient and document, then has each alarm take the group that
// FiledDocument::document gives for its text. Bodies left unclaimed become orphans, and entries
// left untaken become strays.
QString utf8(const QVariant &blob)
{
    const QByteArray bytes = blob.toByteArray();
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

Figures measure()
{
    Figures f;

    // The three tables as of one moment, so that a filing that commits
    // while they are read cannot look half done.
    QSqlQuery q(TestDb::admin());
    q.exec(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT"));
    // Bodies by key: (patient, document).
    QHash<qlonglong, QPair<QString, QString>> bodies;
    q.setForwardOnly(true);
    q.exec(
        QStringLiteral("SELECT RbDate_PrimKey, RbDate_IDDos, RbDate_DataRub FROM RubriquesBlobs"));
    while (q.next())
        bodies.insert(q.value(0).toLongLong(), {q.value(1).toString(), utf8(q.value(2))});
    f.bodies = bodies.size();

    // Entries per (patient, document).
    QHash<QPair<QString, QString>, int> entries;
    QSet<qlonglong> named;
    q.exec(QStringLiteral("SELECT RbDate_IDDos, RbDate_RefBlobs_Primkey FROM RubriquesHead"));
    while (q.next()) {
        ++f.headers;
        const qlonglong ref = q.value(1).toLongLong();
        const auto body = bodies.constFind(ref);
        // A header that names another patient's body claims nothing. Unless another header claims
        // that body, it is counted again below, so one such mismatch adds 2 orphans.
        if (body == bodies.constEnd() || body->first != q.value(0).toString()) {
            ++f.orphans;
            continue;
        }
        if (named.contains(ref)) {
            ++f.orphans; // a second header on one body
            continue;
        }
        named.insert(ref);
        ++entries[*body];
    }
    f.orphans += f.bodies - named.size();

    int matched = 0;
    q.exec(QStringLiteral("SELECT Alarm_IDDos, TextAlarme, Alarm_valid FROM Alarmes"));
    while (q.next()) {
        ++f.alarms;
        const auto key = qMakePair(q.value(0).toString(),
                                   FiledDocument::document(q.value(1).toString()));
        const int n = entries.value(key);
        // Taken out so that a second alarm with the same patient and text finds 0 entries instead
        // of counting these twice.
        entries.remove(key);
        const bool mark = q.value(2).toInt() == 1;
        matched += n;
        f.marked += mark ? 1 : 0;
        if (n == 1)
            ++f.complete;
        if (n > 1)
            f.duplicates += n - 1;
        if (mark && n == 0)
            ++f.markedWithoutEntry;
    }
    // Each claimed body is one entry, so with 10 claimed and 8 taken by alarms, 2 are strays.
    // Duplicates are already among those taken.
    f.strays = named.size() - matched;
    q.exec(QStringLiteral("COMMIT"));
    return f;
}

} // namespace RecordCheck
