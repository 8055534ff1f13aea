#include "filing.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "sqltext.h"

namespace {

// The due alarms: every row dated on or before the given day. Only the
// program's own date enters the text. Rows come as the server returns them.
const char *const SelectDueStart =
    "SELECT ID_Primkey,Alarm_IDDos,TextAlarme,Alarm_valid FROM Alarmes WHERE Alarm_Date <= '";
const char *const SelectDueEnd = "'";

enum DueColumn { DueKey = 0, DueIdDos = 1, DueText = 2, DueValid = 3 };

// Claims one alarm for this reader inside its transaction. No row changed
// means that another reader has filed it (or it was deleted) meanwhile.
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

// For the walk, each alarm's transaction starts with its first statement
// and ends with its commit or rollback, which saves a round trip per alarm
// over an explicit start. Setting autocommit back commits nothing left open.
const char *const AutocommitOff = "SET autocommit = 0";
const char *const AutocommitOn = "SET autocommit = 1";

// Which of the three tables take part in transactions.
const char *const SelectEngines =
    "SELECT t.TABLE_NAME, e.TRANSACTIONS FROM information_schema.TABLES t "
    "JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
    "WHERE t.TABLE_SCHEMA = DATABASE() "
    "AND t.TABLE_NAME IN ('Alarmes','RubriquesBlobs','RubriquesHead')";

const char *const DocumentPrefix =
    "<html><head><meta name=\"qrichtext\" content=\"1\"/></head>"
    "<body style=\"font-size:20pt;font-family:Arial\"><p>";
const char *const DocumentSuffix = "</p></body></html>";

// The server's session is gone (server stopped or restarted, connection
// cut): every later statement of the walk would fail the same way.
bool connexionPerdue(const QSqlError &erreur)
{
    static const QStringList codes{QStringLiteral("2006"), QStringLiteral("2013"),
                                   QStringLiteral("2055")};
    return codes.contains(erreur.nativeErrorCode());
}

struct AlarmeEchue
{
    qlonglong cle = 0;
    QString dossier;
    QString texte;
    // Alarm_valid as read, NULL included, to put back after a failure.
    QVariant marque;
};

enum class Issue { Classee, DejaPrise, Echec };

// One walk over the due alarms: the prepared statements, kept for the whole
// walk and bound anew for each alarm, and what the tables can undo.
class Tournee
{
public:
    explicit Tournee(const QSqlDatabase &db)
        : db(db), claim(db), body(db), header(db)
    {
    }
    ~Tournee();
    Tournee(const Tournee &) = delete;
    Tournee &operator=(const Tournee &) = delete;

    // Prepares the statements and learns the tables' engines. False when a
    // statement cannot be prepared (its error is in erreur).
    bool preparer(QSqlError *erreur);

    Issue classer(const AlarmeEchue &alarme, QSqlError *erreur);

private:
    bool prepare(QSqlQuery &query, const char *sql, QSqlError *erreur);
    void lireMoteurs();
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
    SqlText::warnFailure("classement", query);
    *erreur = query.lastError();
    return false;
}

bool Tournee::preparer(QSqlError *erreur)
{
    lireMoteurs();
    if (!prepare(claim, ClaimAlarm, erreur) || !prepare(body, InsertBody, erreur)
        || !prepare(header, InsertHeader, erreur)) {
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QLatin1String(AutocommitOff))) {
        SqlText::warnFailure("classement", query);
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
        SqlText::warnFailure("classement", query);
}

void Tournee::lireMoteurs()
{
    QSqlQuery query(db);
    if (!query.exec(QLatin1String(SelectEngines))) {
        SqlText::warnFailure("classement", query);
        return;
    }
    while (query.next()) {
        const QString table = query.value(0).toString();
        const bool transactions =
            query.value(1).toString().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
        if (table.compare(QLatin1String("Alarmes"), Qt::CaseInsensitive) == 0)
            alarmesTransactionnelle = transactions;
        else if (table.compare(QLatin1String("RubriquesBlobs"), Qt::CaseInsensitive) == 0)
            corpsTransactionnel = transactions;
        else if (table.compare(QLatin1String("RubriquesHead"), Qt::CaseInsensitive) == 0)
            enteteTransactionnel = transactions;
    }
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
        SqlText::warnFailure("classement", query);
        *erreur = query.lastError();
        defaire(alarme, reclamee, cleCorps, cleEntete);
        return Issue::Echec;
    };

    claim.bindValue(0, alarme.cle);
    if (!claim.exec())
        return echec(claim);
    if (claim.numRowsAffected() != 1) {
        if (!db.rollback())
            qWarning("classement : annulation impossible : %s",
                     qUtf8Printable(db.lastError().text()));
        return Issue::DejaPrise;
    }
    reclamee = true;

    body.bindValue(0, SqlText::text(Classement::document(alarme.texte)));
    body.bindValue(1, SqlText::text(alarme.dossier));
    if (!body.exec())
        return echec(body);
    cleCorps = body.lastInsertId();
    if (!cleCorps.isValid()) {
        // Without the body's key the header could not refer to it.
        *erreur = QSqlError(QStringLiteral("Le serveur n'a pas donné la clé du corps de l'entrée "
                                           "(RubriquesBlobs.RbDate_PrimKey)."),
                            QString(), QSqlError::StatementError);
        qWarning("classement : %s", qUtf8Printable(erreur->text()));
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
        qWarning("classement : validation impossible : %s", qUtf8Printable(erreur->text()));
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
        qWarning("classement : annulation impossible : %s", qUtf8Printable(db.lastError().text()));
    if (cleEntete.isValid() && !enteteTransactionnel)
        executerReparation(DeleteHeader, {cleEntete});
    if (cleCorps.isValid() && !corpsTransactionnel)
        executerReparation(DeleteBody, {cleCorps});
    if (reclamee && !alarmesTransactionnelle)
        executerReparation(ReleaseClaim, {alarme.marque, alarme.cle});
    // Ends the transaction that the repairs opened.
    if (!db.commit())
        qWarning("classement : validation impossible : %s", qUtf8Printable(db.lastError().text()));
}

void Tournee::executerReparation(const char *sql, const QVariantList &valeurs)
{
    QSqlQuery query(db);
    query.prepare(QLatin1String(sql));
    for (const QVariant &valeur : valeurs)
        query.addBindValue(valeur);
    if (!query.exec())
        SqlText::warnFailure("classement (réparation)", query);
}

} // namespace

Classement::Classement(const QString &connectionName)
    : connexion(connectionName)
{
}

QString Classement::document(const QString &texte)
{
    QString corps = texte;
    corps.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return QLatin1String(DocumentPrefix) + corps + QLatin1String(DocumentSuffix);
}

Classement::Bilan Classement::classerEchues(const Progression &progression)
{
    Bilan bilan;
    // The connection as it is: a connection that failed to open is not
    // opened again here.
    const QSqlDatabase db = QSqlDatabase::database(connexion, false);
    if (!db.isValid()) {
        // A query on an unknown connection would fall back to the default one.
        bilan.readFailed = true;
        bilan.firstError = QSqlError(QStringLiteral("Connexion « %1 » inconnue.").arg(connexion),
                                     QString(), QSqlError::ConnectionError);
        qWarning("classement : %s", qUtf8Printable(bilan.firstError.text()));
        return bilan;
    }

    QSqlQuery due(db);
    due.setForwardOnly(true);
    if (!due.exec(QLatin1String(SelectDueStart) + SqlText::today()
                  + QLatin1String(SelectDueEnd))) {
        SqlText::warnFailure("classement", due);
        bilan.readFailed = true;
        bilan.firstError = due.lastError();
        return bilan;
    }

    // The whole result is held on the client side, so the statements of each
    // turn can run on the same connection during the walk.
    const int total = due.size();
    if (progression)
        progression(0, total);

    Tournee tournee(db);
    QSqlError erreurPreparation;
    const bool prete = tournee.preparer(&erreurPreparation);

    // Once the session is lost the remaining alarms stay unfiled for the
    // next close, without sending (and logging) one failed statement each.
    bool perdue = false;
    while (due.next()) {
        ++bilan.due;
        if (due.value(DueValid).toInt() == 1) {
            ++bilan.skipped;
        } else if (!prete) {
            if (++bilan.failed == 1)
                bilan.firstError = erreurPreparation;
        } else if (perdue) {
            ++bilan.failed;
        } else {
            AlarmeEchue alarme;
            alarme.cle = due.value(DueKey).toLongLong();
            alarme.dossier = due.value(DueIdDos).toString();
            alarme.texte = due.value(DueText).toString();
            alarme.marque = due.value(DueValid);
            QSqlError erreur;
            switch (tournee.classer(alarme, &erreur)) {
            case Issue::Classee:
                ++bilan.filed;
                break;
            case Issue::DejaPrise:
                ++bilan.skipped;
                break;
            case Issue::Echec:
                if (++bilan.failed == 1)
                    bilan.firstError = erreur;
                perdue = connexionPerdue(erreur);
                if (perdue)
                    qWarning("classement : connexion perdue, les alarmes suivantes restent "
                             "à classer");
                break;
            }
        }
        if (progression)
            progression(bilan.due, total);
    }
    return bilan;
}
