// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_READERPROCESS_H
#define ALARMES_TESTS_READERPROCESS_H

#include <QProcess>
#include <QSqlDatabase>
#include <QString>

#include <memory>

#include "tests/support/recordcheck.h"

// A reader of its own process ("alarmes_worker close": the window, "fermer"
// pressed), for the tests that kill it, cut its link or stall its server
// while it files, and what to check in the tables afterwards.
namespace ReaderProcess {

struct Run
{
    std::unique_ptr<QProcess> process;
    QString output;
    QString errors;

    // Waits (at most `ms`) for the end and reads what it wrote.
    void finish(int ms = 300000);
    // "boxes=N" of its output; -1 when missing.
    int boxes() const;
    // Lines of its log that contain `text`.
    int logLines(const QString &text) const;
};

// Starts the reader on a settings file.
Run start(const QString &settingsFile);

// A connection on `probe` that sees rows not yet committed, to follow the
// filing from outside.
void seeUncommitted(QSqlDatabase probe);
// Waits, polling every millisecond or so, until the bodies in
// RubriquesBlobs seen by `probe` reach `bodies`; false when the reader ended
// first or 60 s went by.
bool waitForBodies(QSqlDatabase probe, int bodies, QProcess *reader);
// Waits (at most 60 s) until no session but `probe`'s own is left on its
// database: the server has done what it was going to do of the requests
// of a reader that is gone.
bool waitForOtherSessions(QSqlDatabase probe);

// What breaks the promise of each alarm filed exactly once, as a text;
// empty when the tables hold it: no alarm marked without exactly one
// entry, no entry for an unmarked alarm, no body without its header nor
// header without its body.
QString broken(const RecordCheck::Figures &f);

} // namespace ReaderProcess

#endif
