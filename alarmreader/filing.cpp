#include "alarmreader/filing.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <utility>

#include "shared/fileddocument.h"
#include "shared/logging.h"
#include "shared/reconnect.h"
#include "shared/sqltext.h"

namespace {

// The due alarms: every row dated on or before the given day. Only the
// program's own date enters the text. Rows come as the server returns them.
const char *const SelectDueStart =
    "SELECT ID_Primkey,Alarm_IDDos,TextAlarme,Alarm_valid,Nom,Prenom FROM Alarmes "
    "WHERE Alarm_Date <= '";
const char *const SelectDueEnd = "'";

enum DueColumn { DueKey = 0, DueIdDos = 1, DueText = 2, DueValid = 3, DueNom = 4, DuePrenom = 5 };

// Sent in the same request as the due alarms: the engine of each of the
// three tables and whether it takes part in transactions...
const char *const SelectEngines =
    ";SELECT t.TABLE_NAME, t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t "
    "LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
    "WHERE t.TABLE_SCHEMA = DATABASE() "
    "AND t.TABLE_NAME IN ('Alarmes','RubriquesBlobs','RubriquesHead')";
// ...and the largest request the server takes, and whether it is a node of a
// replicating cluster (no such variable on a server built without one).
const char *const SelectServer =
    ";SELECT @@max_allowed_packet, (SELECT VARIABLE_VALUE FROM "
    "information_schema.SESSION_VARIABLES WHERE VARIABLE_NAME = 'WSREP_ON')";

// A request of many alarms: each alarm's transaction starts with its claim
// and ends with its commit, autocommit being off for the request. The claim
// locks the alarm's row until the commit: another reader's claim of the
// same row waits, then finds it filed and changes nothing. The body is
// written only when the claim took the row, the header only when the body
// was written (ROW_COUNT() is what the statement before changed); the
// header's last column is the key that the body's insert gave, as text.
// Values are literals that no text can change (each '?' below).
const char *const BatchOpen = "SET autocommit = 0;";
const char *const BatchClaim =
    "UPDATE Alarmes SET Alarm_valid = 1 WHERE ID_Primkey = ? "
    "AND (Alarm_valid IS NULL OR Alarm_valid <> 1);";
const char *const BatchBody =
    "INSERT INTO RubriquesBlobs (RbDate_PrimKey,RbDate_DataRub,RbDate_IDDos) "
    "SELECT NULL,?,? FROM DUAL WHERE ROW_COUNT() = 1;";
const char *const BatchHeader =
    "INSERT INTO RubriquesHead (RbDate_PrimKey,RbDate_IDDos,RbDate_TypeRub,RbDate_NomDate,"
    "RbDate_SubTypeRub,RbDate_Date,RbDate_CreateUser,RbDate_CreateSignUser,RbDate_Duree,"
    "RbDate_Ref_NumDoss,RbDate_RefBlobs_Primkey) "
    "SELECT NULL,?,20030000,'Alarme',NULL,?,'admin','admin',0,0,CAST(LAST_INSERT_ID() AS CHAR) "
    "FROM DUAL WHERE ROW_COUNT() = 1;";
const char *const BatchCommit = "COMMIT;";
const char *const BatchClose = "SET autocommit = 1";
// Results of one alarm's transaction; the claim's is the first.
const int BatchResults = 4;
// The server runs nothing more of a request after a failing statement; the
// failed alarm's transaction is still open.
const char *const Rollback = "ROLLBACK;SET autocommit = 1";

// A request of many alarms stays far below the server's limit, so that
// after a failure the alarms sent again are few bytes.
const qint64 BatchBytes = 4 * 1024 * 1024;

const char *const ClaimAlarm =
    "UPDATE Alarmes SET Alarm_valid = 1 WHERE ID_Primkey = ? "
    "AND (Alarm_valid IS NULL OR Alarm_valid <> 1)";

const char *const InsertBody =
    "INSERT INTO RubriquesBlobs (RbDate_PrimKey,RbDate_DataRub,RbDate_IDDos) "
    "VALUES (NULL,?,?)";

const char *const InsertHeader =
    "INSERT INTO RubriquesHead (RbDate_PrimKey,RbDate_IDDos,RbDate_TypeRub,RbDate_NomDate,"
    "RbDate_SubTypeRub,RbDate_Date,RbDate_CreateUser,RbDate_CreateSignUser,RbDate_Duree,"
    "RbDate_Ref_NumDoss,RbDate_RefBlobs_Primkey) "
    "VALUES (NULL,?,20030000,'Alarme',NULL,?,'admin','admin',0,0,?)";

// Undo of a failed turn for tables that a rollback does not reach.
const char *const DeleteBody = "DELETE FROM RubriquesBlobs WHERE RbDate_PrimKey = ?";
const char *const DeleteHeader = "DELETE FROM RubriquesHead WHERE RbDate_PrimKey = ?";
const char *const ReleaseClaim =
    "UPDATE Alarmes SET Alarm_valid = ? WHERE ID_Primkey = ? AND Alarm_valid = 1";

// For the walk alarm by alarm, each alarm's transaction starts with its
// first statement and ends with its commit or rollback, which saves a round
// trip per alarm over an explicit start. Setting autocommit back commits
// nothing left open.
const char *const AutocommitOff = "SET autocommit = 0";
const char *const AutocommitOn = "SET autocommit = 1";

// The server rolled the alarm's transaction back because it met another
// session's: a deadlock on one server, a certification conflict on a
// cluster. Sent again, its claim finds the alarm filed if the other session
// filed it.
bool annuleParConflit(const QSqlError &erreur)
{
    return erreur.nativeErrorCode() == QLatin1String("1213");
}

// The session went without the server's answer (the client's own error):
// what the server did with the request sent last is unknown.
bool reponsePerdue(const QSqlError &erreur)
{
    const int code = erreur.nativeErrorCode().toInt();
    return code >= 2000 && code < 3000;
}

// The SQL text with each '?' replaced, in order, by one of the values: the
// statements have no other '?', and each value is a literal or a number.
QString remplir(const char *sql, const QStringList &valeurs)
{
    QString texte;
    int valeur = 0;
    for (const char *c = sql; *c; ++c) {
        if (*c == '?' && valeur < valeurs.size())
            texte += valeurs.at(valeur++);
        else
            texte += QLatin1Char(*c);
    }
    return texte;
}

struct AlarmeEchue
{
    qlonglong cle = 0;
    QString dossier;
    QString texte;
    QString nom;
    QString prenom;
    // Alarm_valid as read, NULL included, to put back after a failure.
    QVariant marque;
    // Times its transaction was rolled back by a conflict.
    int conflits = 0;

    QString patient() const
    {
        return QStringLiteral("%1 %2 (%3)").arg(nom, prenom, dossier).simplified();
    }
};

// What the reading turn learnt of the tables and the server.
struct Serveur
{
    bool moteursConnus = false;
    bool alarmesTransactionnelle = false;
    bool corpsTransactionnel = false;
    bool enteteTransactionnel = false;
    // Tables whose engine is not InnoDB, the only one a cluster replicates.
    QStringList horsInnoDB;
    // 0 when unknown.
    qint64 paquetMax = 0;
    bool grappe = false;

    bool toutTransactionnel() const
    {
        return moteursConnus && alarmesTransactionnelle && corpsTransactionnel
            && enteteTransactionnel;
    }
};

// The request that files one alarm, as part of a request of many.
QString transaction(const AlarmeEchue &alarme, const QString &jour)
{
    const QString dossier = SqlText::literal(alarme.dossier);
    return remplir(BatchClaim, {QString::number(alarme.cle)})
        + remplir(BatchBody, {SqlText::literal(FiledDocument::document(alarme.texte)), dossier})
        + remplir(BatchHeader, {dossier, SqlText::literal(jour)})
        + QLatin1String(BatchCommit);
}

enum class Issue { Classee, DejaPrise, Echec, PeutEtre };

// The walk alarm by alarm, for tables of which some do not take part in
// transactions: the prepared statements, kept for the whole walk and bound
// anew for each alarm, and what the tables can undo.
class Tournee
{
public:
    Tournee(const QSqlDatabase &db, const Serveur &serveur)
        : db(db), claim(db), body(db), header(db)
    {
        if (serveur.moteursConnus) {
            alarmesTransactionnelle = serveur.alarmesTransactionnelle;
            corpsTransactionnel = serveur.corpsTransactionnel;
            enteteTransactionnel = serveur.enteteTransactionnel;
        }
    }
    ~Tournee();
    Tournee(const Tournee &) = delete;
    Tournee &operator=(const Tournee &) = delete;

    // Prepares the statements. False when a statement cannot be prepared
    // (its error is in erreur).
    bool preparer(QSqlError *erreur);

    Issue classer(const AlarmeEchue &alarme, QSqlError *erreur);

private:
    bool prepare(QSqlQuery &query, const char *sql, QSqlError *erreur);
    void defaire(const AlarmeEchue &alarme, bool reclamee, const QVariant &cleCorps,
                 const QVariant &cleEntete);
    void executerReparation(const char *sql, const QVariantList &valeurs);

    QSqlDatabase db;
    QSqlQuery claim;
    QSqlQuery body;
    QSqlQuery header;
    bool autocommitCoupe = false;
    // Unknown engines count as unable to roll back for the record tables,
    // where removing a row that a rollback has already removed is harmless.
    // Not for Alarmes: putting a claim back after a rollback could undo
    // another reader's claim.
    bool alarmesTransactionnelle = true;
    bool corpsTransactionnel = false;
    bool enteteTransactionnel = false;
};

bool Tournee::prepare(QSqlQuery &query, const char *sql, QSqlError *erreur)
{
    if (query.prepare(QLatin1String(sql)))
        return true;
    SqlText::warnFailure("classement", query, lcReader());
    *erreur = query.lastError();
    return false;
}

bool Tournee::preparer(QSqlError *erreur)
{
    if (!prepare(claim, ClaimAlarm, erreur) || !prepare(body, InsertBody, erreur)
        || !prepare(header, InsertHeader, erreur)) {
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QLatin1String(AutocommitOff))) {
        SqlText::warnFailure("classement", query, lcReader());
        *erreur = query.lastError();
        return false;
    }
    autocommitCoupe = true;
    return true;
}

Tournee::~Tournee()
{
    if (!autocommitCoupe)
        return;
    QSqlQuery query(db);
    if (!query.exec(QLatin1String(AutocommitOn)))
        SqlText::warnFailure("classement", query, lcReader());
}

Issue Tournee::classer(const AlarmeEchue &alarme, QSqlError *erreur)
{
    // The claim opens the alarm's transaction and locks its row until the
    // commit: another reader's claim of the same row waits, then finds it
    // filed.
    bool reclamee = false;
    QVariant cleCorps;
    QVariant cleEntete;
    const auto echec = [&](const QSqlQuery &query) {
        SqlText::warnFailure("classement", query, lcReader());
        *erreur = query.lastError();
        defaire(alarme, reclamee, cleCorps, cleEntete);
        return Issue::Echec;
    };

    claim.bindValue(0, alarme.cle);
    if (!claim.exec())
        return echec(claim);
    if (claim.numRowsAffected() != 1) {
        if (!db.rollback())
            qCWarning(lcReader, "classement : annulation impossible : %s",
                      qUtf8Printable(db.lastError().text()));
        return Issue::DejaPrise;
    }
    reclamee = true;

    body.bindValue(0, SqlText::text(FiledDocument::document(alarme.texte)));
    body.bindValue(1, SqlText::text(alarme.dossier));
    if (!body.exec())
        return echec(body);
    cleCorps = body.lastInsertId();
    if (!cleCorps.isValid()) {
        // Without the body's key the header could not refer to it.
        *erreur = QSqlError(QStringLiteral("Le serveur n'a pas donné la clé du corps de l'entrée "
                                           "(RubriquesBlobs.RbDate_PrimKey)."),
                            QString(), QSqlError::StatementError);
        qCWarning(lcReader, "classement : %s", qUtf8Printable(erreur->text()));
        defaire(alarme, reclamee, cleCorps, cleEntete);
        return Issue::Echec;
    }

    header.bindValue(0, SqlText::text(alarme.dossier));
    header.bindValue(1, SqlText::text(SqlText::today()));
    header.bindValue(2, SqlText::text(cleCorps.toString()));
    if (!header.exec())
        return echec(header);
    cleEntete = header.lastInsertId();

    if (!db.commit()) {
        *erreur = db.lastError();
        qCWarning(lcReader, "classement : validation impossible : %s",
                  qUtf8Printable(erreur->text()));
        // The commit may have reached the server before the session went.
        if (isSessionLost(*erreur))
            return Issue::PeutEtre;
        defaire(alarme, reclamee, cleCorps, cleEntete);
        return Issue::Echec;
    }
    return Issue::Classee;
}

// Rolls the turn back, then removes by hand what went into tables that do
// not take part in transactions, so that no half-written entry stays.
void Tournee::defaire(const AlarmeEchue &alarme, bool reclamee, const QVariant &cleCorps,
                      const QVariant &cleEntete)
{
    if (!db.rollback())
        qCWarning(lcReader, "classement : annulation impossible : %s",
                  qUtf8Printable(db.lastError().text()));
    if (cleEntete.isValid() && !enteteTransactionnel)
        executerReparation(DeleteHeader, {cleEntete});
    if (cleCorps.isValid() && !corpsTransactionnel)
        executerReparation(DeleteBody, {cleCorps});
    if (reclamee && !alarmesTransactionnelle)
        executerReparation(ReleaseClaim, {alarme.marque, alarme.cle});
    // Ends the transaction that the repairs opened.
    if (!db.commit())
        qCWarning(lcReader, "classement : validation impossible : %s",
                  qUtf8Printable(db.lastError().text()));
}

void Tournee::executerReparation(const char *sql, const QVariantList &valeurs)
{
    QSqlQuery query(db);
    query.prepare(QLatin1String(sql));
    for (const QVariant &valeur : valeurs)
        query.addBindValue(valeur);
    if (!query.exec())
        SqlText::warnFailure("classement (réparation)", query, lcReader());
}

// One walk: the alarms to file, what is known of the server, the figures.
class Marche
{
public:
    Marche(const QSqlDatabase &db, const Classement::Progression &progression,
           Classement::Bilan &bilan)
        : db(db), progression(progression), bilan(bilan)
    {
    }

    bool lire();
    void classer();

private:
    void avancer()
    {
        ++fait;
        if (progression)
            progression(fait, bilan.due);
    }
    void echec(const QSqlError &erreur)
    {
        ++bilan.failed;
        if (!bilan.sessionLost && !bilan.firstError.isValid())
            bilan.firstError = erreur;
    }
    void perte(const QSqlError &erreur)
    {
        qCWarning(lcReader,
                  "classement : connexion perdue, les alarmes suivantes restent à classer");
        bilan.sessionLost = true;
        bilan.firstError = erreur;
    }
    void classerParRequetes();
    void classerUneParUne();

    QSqlDatabase db;
    const Classement::Progression &progression;
    Classement::Bilan &bilan;
    QVector<AlarmeEchue> alarmes;
    Serveur serveur;
    int fait = 0;
};

bool Marche::lire()
{
    alarmes.clear();
    serveur = Serveur();
    bilan.due = 0;
    bilan.skipped = 0;
    QSqlQuery due(db);
    due.setForwardOnly(true);
    if (!due.exec(QLatin1String(SelectDueStart) + SqlText::today() + QLatin1String(SelectDueEnd)
                  + QLatin1String(SelectEngines) + QLatin1String(SelectServer))) {
        SqlText::warnFailure("classement", due, lcReader());
        bilan.firstError = due.lastError();
        return false;
    }
    while (due.next()) {
        ++bilan.due;
        if (due.value(DueValid).toInt() == 1) {
            ++bilan.skipped;
            continue;
        }
        AlarmeEchue alarme;
        alarme.cle = due.value(DueKey).toLongLong();
        alarme.dossier = due.value(DueIdDos).toString();
        alarme.texte = due.value(DueText).toString();
        alarme.marque = due.value(DueValid);
        alarme.nom = due.value(DueNom).toString();
        alarme.prenom = due.value(DuePrenom).toString();
        alarmes.append(alarme);
    }

    // What follows only chooses the way of filing: without it, the alarms
    // are filed one by one, the way that suits every table.
    if (!due.nextResult()) {
        qCWarning(lcReader, "classement : moteurs des tables inconnus : %s",
                  qUtf8Printable(SqlText::errorText(due.lastError())));
        return true;
    }
    serveur.moteursConnus = true;
    while (due.next()) {
        const QString table = due.value(0).toString();
        const QString moteur = due.value(1).toString();
        const bool transactions =
            due.value(2).toString().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
        if (moteur.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0)
            serveur.horsInnoDB << QStringLiteral("%1 (%2)").arg(table, moteur);
        if (table.compare(QLatin1String("Alarmes"), Qt::CaseInsensitive) == 0)
            serveur.alarmesTransactionnelle = transactions;
        else if (table.compare(QLatin1String("RubriquesBlobs"), Qt::CaseInsensitive) == 0)
            serveur.corpsTransactionnel = transactions;
        else if (table.compare(QLatin1String("RubriquesHead"), Qt::CaseInsensitive) == 0)
            serveur.enteteTransactionnel = transactions;
    }
    if (!due.nextResult() || !due.next()) {
        qCWarning(lcReader, "classement : réglages du serveur inconnus : %s",
                  qUtf8Printable(SqlText::errorText(due.lastError())));
        serveur.moteursConnus = false;
        return true;
    }
    serveur.paquetMax = due.value(0).toLongLong();
    serveur.grappe =
        due.value(1).toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
    return true;
}

void Marche::classer()
{
    if (progression)
        progression(0, bilan.due);
    fait = bilan.skipped;
    if (fait > 0 && progression)
        progression(fait, bilan.due);
    if (alarmes.isEmpty())
        return;

    // A cluster replicates only InnoDB tables: an entry written into another
    // engine would stay on this node, and another reader's claim elsewhere
    // would not see this one's.
    if (serveur.grappe && !serveur.horsInnoDB.isEmpty()) {
        bilan.notReplicated = serveur.horsInnoDB;
        bilan.failed += alarmes.size();
        qCWarning(lcReader,
                  "classement : serveur en grappe et tables non InnoDB (%s) : rien n'est classé",
                  qUtf8Printable(serveur.horsInnoDB.join(QLatin1String(", "))));
        return;
    }

    // An entry larger than the server takes would make it drop the session,
    // and the walk with it: such an alarm is refused on its own.
    QVector<AlarmeEchue> recevables;
    for (const AlarmeEchue &alarme : std::as_const(alarmes)) {
        if (FiledDocument::fits(alarme.texte, serveur.paquetMax)) {
            recevables.append(alarme);
            continue;
        }
        bilan.tooLarge << alarme.patient();
        qCWarning(lcReader,
                  "classement : alarme n° %lld trop grande pour le serveur (max_allowed_packet "
                  "= %lld octets)",
                  alarme.cle, serveur.paquetMax);
        // Named apart in the box: the server's first error stays that of a
        // statement it refused.
        ++bilan.failed;
        avancer();
    }
    alarmes = recevables;

    // On a cluster node, a transaction that another node's commit aborts
    // (certification conflict) is rolled back between two statements of a
    // request, and the request's next statements would then write the entry
    // in a transaction of their own, without the claim: an entry filed twice,
    // or a header without its body. Alarm by alarm, the aborted transaction
    // is told to the next statement, and the alarm sent again.
    if (serveur.toutTransactionnel() && !serveur.grappe)
        classerParRequetes();
    else
        classerUneParUne();
}

void Marche::classerParRequetes()
{
    const qint64 limite = qMin(BatchBytes, serveur.paquetMax > 0 ? serveur.paquetMax - FiledDocument::RequestOverhead
                                                                 : BatchBytes);
    int suivante = 0;
    while (suivante < alarmes.size()) {
        // The transactions of the next alarms, as many as one request takes.
        QString requete;
        int nombre = 0;
        const QString jour = SqlText::today();
        while (suivante + nombre < alarmes.size() && nombre < Classement::AlarmsPerRequest) {
            const QString une = transaction(alarmes.at(suivante + nombre), jour);
            if (nombre > 0 && qint64(requete.size() + une.size()) > limite)
                break;
            requete += une;
            ++nombre;
        }

        // Autocommit off, then the results of each alarm's statements in
        // turn, then autocommit on; a failing statement gives the last
        // result of the request.
        requete = QLatin1String(BatchOpen) + requete + QLatin1String(BatchClose);
        int terminees = 0;
        QSqlError erreur;
        // The failing statement was the commit of its alarm.
        bool surValidation = false;
        {
            QSqlQuery lot(db);
            bool ok = lot.exec(requete);
            for (; ok && terminees < nombre; ++terminees) {
                bool reclamee = false;
                for (int resultat = 0; ok && resultat < BatchResults; ++resultat) {
                    ok = lot.nextResult();
                    if (ok && resultat == 0)
                        reclamee = lot.numRowsAffected() == 1;
                    if (!ok)
                        surValidation = resultat == BatchResults - 1;
                }
                if (!ok)
                    break;
                if (reclamee)
                    ++bilan.filed;
                else
                    ++bilan.skipped;
                avancer();
            }
            if (!ok) {
                erreur = lot.lastError();
            } else if (!lot.nextResult()) {
                // Every alarm of the request is committed; only autocommit
                // could not be set back.
                qCWarning(lcReader, "classement : autocommit non rétabli : %s",
                          qUtf8Printable(SqlText::errorText(lot.lastError())));
                QSqlQuery retour(db);
                if (!retour.exec(QLatin1String(BatchClose)))
                    SqlText::warnFailure("classement", retour, lcReader());
            }
        }
        if (terminees == nombre) {
            suivante += nombre;
            continue;
        }

        const AlarmeEchue &fautive = alarmes.at(suivante + terminees);
        qCWarning(lcReader, "classement : échec de l'alarme n° %lld : %s", fautive.cle,
                  qUtf8Printable(SqlText::errorText(erreur)));
        if (isSessionLost(erreur)) {
            perte(erreur);
            if (reponsePerdue(erreur)) {
                // Sent whole, the transactions of this request may have been
                // committed before the answers were lost.
                bilan.maybeFiled += nombre - terminees;
            } else {
                // The server said why it stopped: nothing after the failing
                // statement ran, and only a commit refused so may have been
                // done.
                bilan.maybeFiled += surValidation ? 1 : 0;
                bilan.failed += nombre - terminees - (surValidation ? 1 : 0);
            }
            // The later alarms were never sent.
            bilan.failed += alarmes.size() - suivante - nombre;
            return;
        }
        QSqlQuery annulation(db);
        if (!annulation.exec(QLatin1String(Rollback))) {
            SqlText::warnFailure("classement", annulation, lcReader());
            // Without a rollback nothing more can be sent in safety; a
            // session that is gone has rolled the transaction back.
            echec(erreur);
            if (isSessionLost(annulation.lastError()))
                perte(annulation.lastError());
            bilan.failed += alarmes.size() - suivante - terminees - 1;
            return;
        }
        suivante += terminees;
        AlarmeEchue &alarme = alarmes[suivante];
        if (annuleParConflit(erreur) && alarme.conflits < Classement::ConflictRetries) {
            ++alarme.conflits;
            qCWarning(lcReader,
                      "classement : alarme n° %lld envoyée de nouveau après un conflit (erreur %s)",
                      alarme.cle, qUtf8Printable(erreur.nativeErrorCode()));
            continue;
        }
        echec(erreur);
        avancer();
        ++suivante;
    }
}

void Marche::classerUneParUne()
{
    Tournee tournee(db, serveur);
    QSqlError erreurPreparation;
    if (!tournee.preparer(&erreurPreparation)) {
        for (int i = 0; i < alarmes.size(); ++i)
            echec(erreurPreparation);
        return;
    }
    for (int i = 0; i < alarmes.size(); ++i) {
        QSqlError erreur;
        Issue issue = tournee.classer(alarmes.at(i), &erreur);
        while (issue == Issue::Echec && annuleParConflit(erreur)
               && alarmes[i].conflits < Classement::ConflictRetries) {
            ++alarmes[i].conflits;
            qCWarning(lcReader,
                      "classement : alarme n° %lld envoyée de nouveau après un conflit (erreur %s)",
                      alarmes.at(i).cle, qUtf8Printable(erreur.nativeErrorCode()));
            issue = tournee.classer(alarmes.at(i), &erreur);
        }
        switch (issue) {
        case Issue::Classee:
            ++bilan.filed;
            break;
        case Issue::DejaPrise:
            ++bilan.skipped;
            break;
        case Issue::PeutEtre:
            ++bilan.maybeFiled;
            perte(erreur);
            break;
        case Issue::Echec:
            echec(erreur);
            if (isSessionLost(erreur))
                perte(erreur);
            break;
        }
        // Once the session is lost the remaining alarms stay unfiled for the
        // next close, without sending (and logging) one failed statement each.
        if (bilan.sessionLost) {
            bilan.failed += alarmes.size() - i - 1;
            return;
        }
        avancer();
    }
}

} // namespace

Classement::Classement(const QString &connectionName)
    : connexion(connectionName)
{
}

QString Classement::document(const QString &texte)
{
    return FiledDocument::document(texte);
}

Classement::Bilan Classement::classerEchues(const Progression &progression)
{
    Bilan bilan;
    // The connection as it is: a connection that failed to open is not
    // opened again here.
    if (!QSqlDatabase::database(connexion, false).isValid()) {
        // A query on an unknown connection would fall back to the default one.
        bilan.readFailed = true;
        bilan.firstError = QSqlError(QStringLiteral("Connexion « %1 » inconnue.").arg(connexion),
                                     QString(), QSqlError::ConnectionError);
        qCWarning(lcReader, "classement : %s", qUtf8Printable(bilan.firstError.text()));
        return bilan;
    }

    // The due alarms are read whole before anything is written, so that the
    // statements of the walk run on the same connection. On the programs'
    // own connection a session lost since the last action is opened again
    // and the reading sent once more: it writes nothing.
    Marche marche(QSqlDatabase::database(connexion, false), progression, bilan);
    const auto lecture = [&](QSqlError &erreur) {
        if (marche.lire())
            return true;
        erreur = bilan.firstError;
        return false;
    };
    QSqlError erreurLecture;
    const bool lu = connexion == QLatin1String(QSqlDatabase::defaultConnection)
        ? runRead(lecture, &erreurLecture)
        : lecture(erreurLecture);
    if (!lu) {
        bilan.readFailed = true;
        bilan.firstError = erreurLecture;
        bilan.sessionLost = isSessionLost(erreurLecture)
            || erreurLecture.type() == QSqlError::ConnectionError;
        return bilan;
    }
    marche.classer();
    return bilan;
}
