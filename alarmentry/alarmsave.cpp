// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmentry/alarmsave.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QtGlobal>

#include "shared/alarmstore.h"
#include "shared/fileddocument.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/session.h"
#include "shared/sqltext.h"

namespace {

// The session's mark (LostSession), for the case where the insert's answer
// is lost; read before each save, it also shows that the session is alive.
const char *const SelectMark = "SELECT ";
// For an alarm whose last insert got no answer, whether it is stored
// (AlarmStore::isStored), after this.
const char *const ThenStored = ", ";
// The columns of the read above.
enum CheckColumn { MarkColumn = 0, StoredColumn = MarkColumn + LostSession::MarkColumns };

// Bytes that a request takes beyond the text of its statement: the packet
// header and the command byte. (The filing's FiledDocument::RequestOverhead
// counts, beyond its document, the statements of a whole filing request.)
const qint64 PacketFramingBytes = 64;

const char *const What = "sauvegarder";

// The alarm table's texts use a three-byte UTF-8 character set, which holds
// the characters of the Basic Multilingual Plane only. Anything beyond it (an
// emoji, for instance) is refused by a strict server and silently turned
// into '?' by a lenient one.
bool fitsAlarmColumns(const QString &s)
{
    for (const QChar c : s) {
        if (c.isSurrogate())
            return false;
    }
    return true;
}

// Length as the server counts it: in characters, not UTF-16 units.
int characterCount(const QString &s)
{
    return s.toUcs4().size();
}

// What the user calls a column of Alarmes, for a value it refused.
QString valueName(const QString &serverText)
{
    switch (AlarmStore::columnNamedIn(serverText)) {
    case AlarmTable::TextAlarme:
        return QStringLiteral("le texte de l'alarme");
    case AlarmTable::Alarm_IDDos:
        return QStringLiteral("l'identifiant du dossier du patient");
    case AlarmTable::Nom:
        return QStringLiteral("le nom du patient");
    case AlarmTable::Prenom:
        return QStringLiteral("le prénom du patient");
    default:
        return QStringLiteral("une des valeurs de l'alarme");
    }
}

// Why the alarm cannot be stored before anything is sent; empty when it can.
QString refusal(const NewAlarm &alarm)
{
    if (AlarmSave::isEmptyText(alarm.text))
        return AlarmSave::emptyTextMessage();
    if (alarm.patientId.isEmpty()) {
        return QStringLiteral("Le patient choisi n'a pas d'identifiant de dossier : "
                              "l'alarme ne pourrait pas être classée dans son dossier.");
    }
    if (characterCount(alarm.patientId) > AlarmTable::IdDosLength) {
        return QStringLiteral("L'identifiant du dossier de ce patient compte %1 caractères ; "
                              "la table des alarmes n'en garde que %2.")
            .arg(characterCount(alarm.patientId))
            .arg(AlarmTable::IdDosLength);
    }
    if (!fitsAlarmColumns(alarm.text)) {
        return QStringLiteral("Le texte de l'alarme contient des caractères que la base ne "
                              "peut pas enregistrer (émojis ou symboles de ce genre). "
                              "Retirez-les, puis sauvegardez de nouveau.");
    }
    if (!fitsAlarmColumns(alarm.familyName) || !fitsAlarmColumns(alarm.firstName)) {
        return QStringLiteral("Le nom ou le prénom de ce patient contient des caractères que "
                              "la table des alarmes ne peut pas enregistrer.");
    }
    return QString();
}

// Why a text cannot be stored and filed whole by a server whose largest
// request is `limit` bytes (logged); empty when it can.
QString tooLargeReason(const QString &insert, const QString &text, qint64 limit)
{
    // The insert itself, and later the filing's request for this alarm,
    // which carries the record entry (the text with the document's markup).
    const qint64 insertBytes = insert.toUtf8().size() + PacketFramingBytes;
    if (limit <= 0 || (insertBytes <= limit && FiledDocument::fits(text, limit)))
        return QString();
    qCWarning(lcEntry,
              "sauvegarder : texte de %d caractères refusé, trop long pour max_allowed_packet",
              int(text.size()));
    const qint64 needed = qMax(insertBytes, 2 * qint64(FiledDocument::document(text).toUtf8().size())
                                                + FiledDocument::RequestOverhead);
    return QStringLiteral("Le texte est trop long pour ce serveur : l'alarme ne pourrait pas "
                          "être classée dans le dossier du patient (le serveur accepte des "
                          "demandes de %1 octets au plus, il en faudrait %2). Raccourcissez le "
                          "texte, ou demandez à l'administrateur d'augmenter max_allowed_packet "
                          "du serveur ; le texte reste affiché.")
        .arg(limit)
        .arg(needed);
}

// Why the server refused the insert, in French where the text cannot be
// kept as typed; empty when the server's words say it all.
QString insertRefusal(const QSqlError &error, const QString &serverText)
{
    if (ServerError::isUnstorableText(error)) {
        return QStringLiteral("La table des alarmes ne peut pas garder exactement %1 : "
                              "un de ses caractères n'existe pas dans le jeu de caractères "
                              "de sa colonne. Rien n'est enregistré ; le texte reste "
                              "affiché. Demandez à l'administrateur de passer la table "
                              "Alarmes en UTF-8.\n%2")
            .arg(valueName(serverText), serverText);
    }
    return QString();
}

// A failure of the save, of this kind: the explanation is given, or the
// server's words.
DbError failure(DbFailure kind, const QString &explanation, const QSqlError &error = QSqlError())
{
    DbError failed;
    failed.kind = kind;
    failed.error = error;
    failed.explanation = explanation;
    return failed;
}

// Opens a new session after the one the insert went to was lost; when none
// opens, the loss, with what the servers answered now added to it.
DbResult<void> reopenAfterLoss(Session &session, DbError loss)
{
    const DbResult<void> reopened = session.reopen();
    if (!reopened) {
        const QString reason = reopened.error().text();
        qCWarning(lcEntry, "sauvegarder : nouvelle session impossible : %s", qUtf8Printable(reason));
        // What the servers answered now says more than the lost link.
        if (!reason.isEmpty())
            loss.explanation += QLatin1Char('\n') + reason;
        return loss;
    }
    qCInfo(lcEntry, "sauvegarder : session ouverte à nouveau, la sauvegarde reprend");
    return {};
}

} // namespace

AlarmSave::Outcome AlarmSave::outcomeOf(const Result &result)
{
    if (result)
        return result->already ? Outcome::AlreadyStored : Outcome::Stored;
    switch (result.kind()) {
    case DbFailure::Unreachable:
        return Outcome::Unreachable;
    case DbFailure::OutcomeUnknown:
        return Outcome::MaybeStored;
    default:
        return Outcome::Refused;
    }
}

bool AlarmSave::isEmptyText(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString AlarmSave::emptyTextMessage()
{
    return QStringLiteral("Le texte de l'alarme est vide : rien n'est enregistré. Choisissez "
                          "ou tapez un texte, puis sauvegardez de nouveau.");
}

AlarmSave::SentAlarm AlarmSave::sentForm(const NewAlarm &alarm)
{
    return SentAlarm{alarm.patientId, SqlText::dayText(alarm.dueOn),
                     SqlText::dayText(alarm.enteredOn), alarm.text};
}

QString AlarmSave::insertStatement(const NewAlarm &alarm)
{
    // One plain statement, one exchange: every value a literal of its UTF-8
    // bytes (the days as their text), each under its column.
    const SentAlarm sent = sentForm(alarm);
    return AlarmStore::insertAlarm({{AlarmTable::TextAlarme, alarm.text},
                                    {AlarmTable::Alarm_Date, sent.dueOn},
                                    {AlarmTable::Alarm_AlarmDate, sent.enteredOn},
                                    {AlarmTable::Nom, alarm.familyName},
                                    {AlarmTable::Prenom, alarm.firstName},
                                    {AlarmTable::Alarm_IDDos, alarm.patientId}});
}

AlarmSave::Result AlarmSave::store(Session &session, const NewAlarm &given)
{
    const QString refused = refusal(given);
    if (!refused.isEmpty())
        return failure(DbFailure::Refused, refused);
    // The names are copies for display: keep what the columns hold.
    NewAlarm alarm = given;
    alarm.familyName.truncate(AlarmTable::NomLength);
    alarm.firstName.truncate(AlarmTable::PrenomLength);
    const QString statement = insertStatement(alarm);

    const SentAlarm sent = sentForm(alarm);
    // A session lost under the insert (its node stopping, killed or cut off)
    // is opened again, on the next listed node where need be, and the save
    // goes on there: sent again when the server refused it unrun, looked for
    // first when its outcome is unknown.
    QElapsedTimer clock;
    clock.start();
    QString serverText;
    for (int attempt = 1;; ++attempt) {
        const int lost = unknownIndex(sent);
        const bool outcomeUnknown = lost >= 0;
        // Whether the lost insert is stored can be read only once nothing
        // can store it any more.
        if (outcomeUnknown) {
            const DbResult<void> settled = settleLost(session, unknownOutcomes.at(lost).mark,
                                                      serverText);
            if (!settled)
                return settled.error();
        }
        const DbResult<ServerCheck> check = checkServer(session, sent, outcomeUnknown);
        if (!check)
            return check.error();
        if (outcomeUnknown) {
            unknownOutcomes.removeAt(lost);
            if (check->alreadyStored) {
                // The insert whose answer was lost had been stored: once is
                // enough. Within the same save, that is the save's success.
                qCInfo(lcEntry, "sauvegarder : l'alarme dont la réponse s'était perdue est déjà "
                                "enregistrée ; rien n'est envoyé");
                return Stored{alarm, attempt == 1};
            }
        }
        // The session's own limit, fixed when it was opened (a reopened
        // session has read its own).
        const QString tooLarge = tooLargeReason(statement, alarm.text, session.facts().maxPacket);
        if (!tooLarge.isEmpty())
            return failure(DbFailure::TooLarge, tooLarge);
        bool sessionLost = false;
        const DbResult<void> inserted = insert(session, statement, {sent, check->mark}, sessionLost);
        if (inserted)
            return Stored{alarm, false};
        if (!sessionLost || !session.mayGoOnAfterLoss(clock, attempt))
            return inserted.error();
        serverText = inserted.error().text();
        const DbResult<void> reopened = reopenAfterLoss(session, inserted.error());
        if (!reopened)
            return reopened.error();
    }
}

int AlarmSave::unknownIndex(const SentAlarm &sent) const
{
    for (int i = 0; i < unknownOutcomes.size(); ++i) {
        if (unknownOutcomes.at(i).sent == sent)
            return i;
    }
    return -1;
}

DbResult<void> AlarmSave::settleLost(Session &session, const LostSession::Mark &mark,
                                     const QString &serverText)
{
    if (!mark.known())
        return {};
    const DbResult<void> ready = session.ensure();
    if (!ready)
        return failure(DbFailure::Unreachable, ready.error().text(), ready.error().error);
    const DbResult<void> over = LostSession::waitUntilOver(session.database(), mark,
                                                           session.patience());
    if (over)
        return {};
    qCWarning(lcEntry, "sauvegarder : l'issue de l'insertion perdue ne se sait pas encore : %s",
              qUtf8Printable(over.error().text()));
    return failure(DbFailure::OutcomeUnknown, serverText);
}

DbResult<AlarmSave::ServerCheck> AlarmSave::checkServer(Session &session, const SentAlarm &sent,
                                                        bool outcomeUnknown)
{
    // For an alarm whose last insert got no answer, the read that proves the
    // session alive also says whether it is stored.
    const QString stored = outcomeUnknown ? QLatin1String(ThenStored)
                                                + AlarmStore::isStored(sent.patientId, sent.dueOn,
                                                                       sent.enteredOn, sent.text)
                                          : QString();
    const QString sql = QLatin1String(SelectMark) + LostSession::markColumns() + stored
                        + LostSession::markSource();
    ServerCheck check;
    const DbResult<void> read = session.runRead([&](QSqlError &failed) {
        QSqlQuery query{session.database()};
        if (!query.exec(sql) || !query.next()) {
            failed = query.lastError();
            SqlText::warnFailure(What, query, lcEntry());
            return false;
        }
        check.mark = LostSession::readMark(query, MarkColumn);
        check.alreadyStored = outcomeUnknown && query.value(StoredColumn).toInt() == 1;
        return true;
    });
    if (read)
        return check;
    return failure(DbFailure::Unreachable, read.error().text(), read.error().error);
}

DbResult<void> AlarmSave::insert(Session &session, const QString &statement, const Unknown &sent,
                                 bool &lost)
{
    QSqlQuery query{session.database()};
    for (int resent = 0;; ++resent) {
        if (query.exec(statement))
            return {};
        // A conflict rolled the insert back: nothing is stored, so sending it
        // again cannot store it twice. Any other failure is reported.
        if (!ConflictRetry::mayResend(query.lastError(), resent))
            break;
        qCWarning(lcEntry,
                  "sauvegarder : conflit avec une autre session (%s), nouvel envoi (erreur %s)",
                  qUtf8Printable(SqlText::errorText(query.lastError())),
                  qUtf8Printable(query.lastError().nativeErrorCode()));
    }
    // The statement is all literals: its text is not logged.
    const QSqlError error = query.lastError();
    const QString serverText = SqlText::errorText(error);
    qCWarning(lcEntry, "sauvegarder : échec de l'insertion dans Alarmes : %s",
              qUtf8Printable(serverText));
    lost = isSessionLost(error);
    if (lost && ServerError::wasNotRun(error)) {
        // Refused unrun by a node that may not work: not stored.
        return failure(DbFailure::Unreachable, serverText, error);
    }
    if (lost) {
        // The mark of the first lost insert stays: a later one of the same
        // alarm was sent only once that one was known not stored.
        if (unknownIndex(sent.sent) < 0)
            unknownOutcomes.append(sent);
        return failure(DbFailure::OutcomeUnknown, serverText, error);
    }
    // Not stored: refused, or a conflict sent again as often as it may be.
    const DbFailure kind = ServerError::isConflict(error) ? DbFailure::Conflict : DbFailure::Refused;
    return failure(kind, insertRefusal(error, serverText), error);
}
