// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/reconnect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtGlobal>

#include "shared/cluster.h"
#include "shared/connection.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"

namespace {

// The cheapest statement the server must answer itself.
const char *const Ping = "SELECT 1";

quint64 generation = 0;

// Sessions an action may lose before it gives up, and the pause after the
// first.
const int LossesAtMost = 10;
const int PauseAfterLossMs = 300;

} // namespace

quint64 connectionGeneration()
{
    return generation;
}

namespace {

// Opens the (closed) default connection; on failure says why in *error.
bool openDefault(QSqlDatabase &db, QString *error)
{
    QString text;
    if (!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection))) {
        // Never registered: the settings could not be used at start-up. They
        // are read again, so that a corrected file is taken up; still
        // unusable, the reason is the file's.
        if (openDefaultConnection(ConnectionSettings::load(), &text)) {
            ++generation;
            return true;
        }
        if (error)
            *error = text;
        return false;
    }
    QString why;
    QSqlError failure;
    const SessionOpening opening = openSession(db, &why, &failure);
    if (opening == SessionOpening::Opened) {
        ++generation;
        qCInfo(lcCore, "Connexion à la base %s sur %s ouverte à nouveau",
               qUtf8Printable(sessionDatabaseName(db)), qUtf8Printable(db.hostName()));
        return true;
    }
    // The cause as the start-up box says it, then the server's words.
    text = describeFailedOpening(db, opening, why, failure).text();
    // Where and as whom, never the password.
    qCWarning(lcCore, "Ouverture impossible de la base %s sur %s:%d (utilisateur %s) : %s",
              qUtf8Printable(sessionDatabaseName(db)), qUtf8Printable(db.hostName()), db.port(),
              qUtf8Printable(db.userName()), qUtf8Printable(text));
    if (error)
        *error = text;
    return false;
}

} // namespace

bool ensureConnection(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    if (db.isOpen()) {
        QSqlQuery ping(db);
        if (ping.exec(QLatin1String(Ping)))
            return true;
        qCWarning(lcCore, "Connexion à la base %s sur %s perdue (%s) : nouvelle ouverture",
                  qUtf8Printable(sessionDatabaseName(db)), qUtf8Printable(db.hostName()),
                  qUtf8Printable(SqlText::errorText(ping.lastError())));
        db.close();
    }
    return openDefault(db, error);
}

bool reopenConnection(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    if (db.isOpen()) {
        qCWarning(lcCore, "Connexion à la base %s sur %s perdue : nouvelle ouverture",
                  qUtf8Printable(sessionDatabaseName(db)), qUtf8Printable(db.hostName()));
        db.close();
    }
    return openDefault(db, error);
}

bool mayGoOnAfterLoss(const QElapsedTimer &clock, int attempt)
{
    if (attempt >= LossesAtMost)
        return false;
    if (attempt == 1)
        return true;
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection),
                                                   false);
    if (clock.elapsed() + PauseAfterLossMs >= Cluster::patience(db))
        return false;
    QThread::msleep(PauseAfterLossMs);
    return true;
}

bool runRead(const std::function<bool(QSqlError &error)> &read, QSqlError *error)
{
    QSqlError failure;
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    // A connection that failed at start-up is opened first; an open one is
    // used as it is, with no statement to prove it alive.
    if (!db.isOpen()) {
        QString reason;
        if (!openDefault(db, &reason)) {
            if (error)
                *error = QSqlError(reason, reason, QSqlError::ConnectionError);
            return false;
        }
    }
    // A session lost again on the new one (a rolling restart reaching the
    // next node too, a node cut off that a proxy has not taken out yet) is
    // opened once more, while the connect timeout has not gone by.
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 1;; ++attempt) {
        failure = QSqlError();
        if (read(failure))
            return true;
        if (!(isSessionLost(failure) || ServerError::isLockWaitTimeout(failure))
            || !mayGoOnAfterLoss(clock, attempt))
            break;
        QString reason;
        if (!reopenConnection(&reason)) {
            failure = QSqlError(reason, reason, QSqlError::ConnectionError);
            break;
        }
    }
    if (error)
        *error = failure;
    return false;
}
