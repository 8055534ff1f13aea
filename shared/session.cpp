// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/session.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include "shared/cluster.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"

namespace {

// The program's own connection (Session::program()).
const char *const ProgramConnection = "alarmes-programme";

// The cheapest statement the server must answer itself.
const char *const Ping = "SELECT 1";

// Sessions an action may lose before it gives up, and the pause after the
// first.
const int LossesAtMost = 10;
const int PauseAfterLossMs = 300;

// A reopening's failure as the actions report it: the session could not be
// had again, with the opening's explanation.
DbError reopeningFailure(const OpeningFailure::Failure &failure, const QSqlError &error)
{
    const QString text = failure.text();
    DbError lost = DbError::fromOpening(DbFailure::Unreachable, failure, error);
    if (!lost.error.isValid())
        lost.error = QSqlError(text, text, QSqlError::ConnectionError);
    return lost;
}

} // namespace

Session::Session(const QString &name)
    : m_name(name)
{
}

Session::~Session()
{
    if (!m_owned || !QSqlDatabase::contains(m_name))
        return;
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

Session &Session::program()
{
    // The one connection of the windows' thread, under a name of its own:
    // a statement given no connection (Qt's default one) reaches no server
    // rather than this session. Never removed: it ends with the program.
    static Session *const session = [] {
        auto *made = new Session(QLatin1String(ProgramConnection));
        made->m_owned = false;
        return made;
    }();
    return *session;
}

QSqlDatabase Session::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool Session::isOpen() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

QString Session::databaseName() const
{
    return QSqlDatabase::contains(m_name) ? sessionDatabaseName(database())
                                          : m_settings.databaseName;
}

qint64 Session::patience() const
{
    return Cluster::patience(database());
}

void Session::close()
{
    if (QSqlDatabase::contains(m_name))
        database().close();
}

bool Session::openingFailed(OpeningFailure::Failure *failure) const
{
    if (isOpen() || m_failure.firstLine.isEmpty())
        return false;
    if (failure)
        *failure = m_failure;
    return true;
}

DbResult<void> Session::open(const ConnectionSettings &settings)
{
    m_settings = settings;
    m_facts = ServerFacts();
    const DbResult<ServerFacts> opened = openFromSettings(m_name, settings);
    if (!opened) {
        m_failure = opened.error().opening;
        return opened.error();
    }
    m_failure = OpeningFailure::Failure();
    m_facts = opened.value();
    ++m_generation;
    return {};
}

DbResult<void> Session::openAgain()
{
    if (!QSqlDatabase::contains(m_name)) {
        // Never registered: the settings could not be used when the session
        // was opened. They are read again, so that a corrected file is taken
        // up; still unusable, the reason is the file's.
        DbResult<void> opened = open(ConnectionSettings::load());
        if (opened)
            return opened;
        return reopeningFailure(opened.error().opening, opened.error().error);
    }
    QSqlDatabase db = database();
    const DbResult<ServerFacts> opened = openSession(db);
    if (opened) {
        ++m_generation;
        m_facts = opened.value();
        m_failure = OpeningFailure::Failure();
        qCInfo(lcCore, "Connexion à la base %s sur %s ouverte à nouveau",
               qUtf8Printable(sessionDatabaseName(db)), qUtf8Printable(db.hostName()));
        return {};
    }
    // The cause as the start-up box says it, then the server's words.
    const OpeningFailure::Failure described = describeFailedOpening(db, opened.error());
    // Where and as whom, never the password.
    qCWarning(lcCore, "Ouverture impossible de la base %s sur %s:%d (utilisateur %s) : %s",
              qUtf8Printable(sessionDatabaseName(db)), qUtf8Printable(db.hostName()), db.port(),
              qUtf8Printable(db.userName()), qUtf8Printable(described.text()));
    return reopeningFailure(described, opened.error().error);
}

DbResult<void> Session::ensure()
{
    QSqlDatabase db = database();
    if (db.isOpen()) {
        QSqlQuery ping(db);
        if (ping.exec(QLatin1String(Ping)))
            return {};
        qCWarning(lcCore, "Connexion à la base %s sur %s perdue (%s) : nouvelle ouverture",
                  qUtf8Printable(sessionDatabaseName(db)), qUtf8Printable(db.hostName()),
                  qUtf8Printable(SqlText::errorText(ping.lastError())));
        db.close();
    }
    return openAgain();
}

DbResult<void> Session::reopen()
{
    QSqlDatabase db = database();
    if (db.isOpen()) {
        qCWarning(lcCore, "Connexion à la base %s sur %s perdue : nouvelle ouverture",
                  qUtf8Printable(sessionDatabaseName(db)), qUtf8Printable(db.hostName()));
        db.close();
    }
    return openAgain();
}

bool Session::mayGoOnAfterLoss(const QElapsedTimer &clock, int attempt) const
{
    if (attempt >= LossesAtMost)
        return false;
    if (attempt == 1)
        return true;
    if (clock.elapsed() + PauseAfterLossMs >= patience())
        return false;
    QThread::msleep(PauseAfterLossMs);
    return true;
}

DbResult<void> Session::runRead(const std::function<bool(QSqlError &error)> &read)
{
    // A session that failed to open is opened first; an open one is used as
    // it is, with no statement to prove it alive.
    if (!isOpen()) {
        DbResult<void> opened = openAgain();
        if (!opened)
            return opened;
    }
    // A session lost again on the new one (a rolling restart reaching the
    // next node too, a node cut off that a proxy has not taken out yet) is
    // opened once more, while the connect timeout has not gone by.
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 1;; ++attempt) {
        QSqlError failure;
        if (read(failure))
            return {};
        if (!(isSessionLost(failure) || ServerError::isLockWaitTimeout(failure))
            || !mayGoOnAfterLoss(clock, attempt))
            return DbError::from(failure);
        DbResult<void> reopened = reopen();
        if (!reopened)
            return reopened;
    }
}
