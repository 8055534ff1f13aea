// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_LOSTSESSION_H
#define ALARMES_LOSTSESSION_H

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

#include "shared/dbresult.h"

class QSqlQuery;

// A write whose answer was lost with its session is stored or not, but the
// server may not have settled it yet: the lost session may still run it
// (waiting for a lock, or not yet told that its client is gone), or, on a
// cluster, the node that ran it may have sent it to the others without the
// node that a new session reaches having it yet. Looking at once whether it
// is stored, and writing it again when it is not there, could store it
// twice. A session therefore reads its mark with each write whose outcome
// may have to be settled (in the same statement as what it reads anyway),
// and a new session, after the loss, waits until nothing that the lost one
// sent can still be committed before it looks.
namespace LostSession {

// Which session of which server, and, on a cluster node, the node's place
// in the cluster as it was then.
struct Mark
{
    // CONNECTION_ID(); 0 when not read.
    qlonglong session = 0;
    // The host, port and data folder of the server.
    QString server;
    // The second the server started, within a second or two.
    qlonglong started = 0;
    // On a cluster node: the number of the cluster's membership (it grows by
    // one at each change of members; -1 outside the primary component) and
    // the node's own client address as the cluster lists its members; -1
    // and empty elsewhere.
    qlonglong view = -1;
    QString nodeAddress;

    bool known() const { return session > 0; }
};

// The columns that a read puts after its own to learn the mark (as many as
// MarkColumns), and what it then reads them from: "SELECT own, ... ,"
// + markColumns() + markSource(). Every account may read them.
QString markColumns();
QString markSource();
constexpr int MarkColumns = 6;
// The mark from a read whose mark columns start at `first`.
Mark readMark(const QSqlQuery &query, int first);

// On a new session after the loss: waits until nothing that the marked
// session sent can still be committed, and succeeds then: the server ended
// the session (this session ends it if it still runs), the server runs
// anew, or the node left the cluster's membership (whatever it had sent to
// the others is then applied, or never will be, before a read of this
// session). Fails with OutcomeUnknown, the reason (for the log) as its
// explanation, when that cannot be known within patienceMs: a server other
// than the marked one, outside a cluster, or a cluster node that still lists
// the marked one. The connection's session must read causally on a cluster
// (as the programs' sessions do).
DbResult<void> waitUntilOver(const QSqlDatabase &db, const Mark &mark, qint64 patienceMs);

} // namespace LostSession

#endif
