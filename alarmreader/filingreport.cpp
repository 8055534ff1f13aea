// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/filingreport.h"

#include <QStringList>

#include "shared/sqltext.h"

namespace {

// The server cannot be reached or the due alarms cannot be read: nothing
// was filed. Empty when the due alarms were read.
QString unread(const Filing::Summary &summary)
{
    // Both tests here need readFailed, so the lost session comes first: the plain test below would
    // catch it too, and the user would not learn that the database is unreachable.
    if (summary.readFailed && summary.sessionLost) {
        return QStringLiteral("La base de données est injoignable : aucune alarme n'a été "
                              "classée dans les dossiers. Elles le seront à la prochaine "
                              "fermeture par « fermer ».\n\n%1")
            .arg(SqlText::errorText(summary.firstError));
    }
    if (summary.readFailed) {
        return QStringLiteral("Les alarmes échues n'ont pas pu être lues : aucune n'a été "
                              "classée dans les dossiers.\n\nErreur du serveur : %1")
            .arg(SqlText::errorText(summary.firstError));
    }
    return QString();
}

// The record tables cannot take the entries safely: nothing was filed.
// Empty when they can.
QString unusableTables(const Filing::Summary &summary)
{
    // The names of the tables go into the text, so that the administrator knows which ones to
    // convert. If the body's key is not assigned either, only this reason is told, since the first
    // one found returns.
    if (!summary.notReplicated.isEmpty()) {
        return QStringLiteral("Le serveur fait partie d'une grappe Galera, qui ne réplique que "
                              "les tables InnoDB, et ces tables n'en sont pas : %1.\n\n"
                              "Aucune alarme n'a été classée, pour ne pas écrire dans les "
                              "dossiers ce que les autres serveurs de la grappe ne verraient "
                              "pas. L'administrateur doit convertir ces tables en InnoDB ; "
                              "les alarmes seront classées à la première fermeture par "
                              "« fermer » qui suivra.")
            .arg(summary.notReplicated.join(QStringLiteral(", ")));
    }
    if (summary.bodyKeyNotAssigned) {
        return QStringLiteral("Aucune alarme n'a été classée : la clé RbDate_PrimKey de la table "
                              "RubriquesBlobs n'est pas attribuée par le serveur "
                              "(AUTO_INCREMENT). L'en-tête d'une rubrique ne pourrait pas "
                              "désigner sûrement son contenu, et pourrait désigner celui d'un "
                              "autre patient : rien n'a été écrit dans les dossiers.\n\n"
                              "L'administrateur de la base doit rendre cette clé AUTO_INCREMENT "
                              "(sans déclencheur qui la remplit) ; les alarmes seront classées "
                              "à la première fermeture par « fermer » qui suivra.");
    }
    return QString();
}

// A count of 1 has its own sentence because the French verbs and pronouns agree with the number.
// Only the plural text holds %1, and arg() binds to that branch alone. The caller asks for this
// part only above 0.
QString failedPart(int failed)
{
    return failed == 1 ? QStringLiteral("1 alarme n'a pas pu être classée dans le dossier du "
                                        "patient. Elle reste à classer et le sera à la "
                                        "prochaine fermeture par « fermer ».")
                       : QStringLiteral("%1 alarmes n'ont pas pu être classées dans les "
                                        "dossiers des patients. Elles restent à classer et le "
                                        "seront à la prochaine fermeture par « fermer ».")
                             .arg(failed);
}

QString tooLargePart(const QStringList &patients)
{
    // The parentheses make arg() act on whichever sentence was chosen, since both hold %1, here
    // for the joined names. The advice to the administrator is added afterwards and takes no part
    // in the replacement.
    return (patients.size() == 1
                ? QStringLiteral("L'alarme de ce patient est trop grande pour le serveur "
                                 "(réglage max_allowed_packet) et ne peut pas être "
                                 "classée : %1.")
                : QStringLiteral("Les alarmes de ces patients sont trop grandes pour le "
                                 "serveur (réglage max_allowed_packet) et ne peuvent pas "
                                 "être classées : %1."))
               .arg(patients.join(QStringLiteral(", ")))
           + QStringLiteral(" L'administrateur peut augmenter ce réglage du serveur ; "
                            "l'alarme peut aussi être effacée et saisie de nouveau, plus "
                            "courte.");
}

// Told apart from the failed alarms because the outcome is unknown here. The promise that nothing
// is filed twice rests on the claim in the SQL: an alarm whose mark is already 1 is not claimed
// again.
QString maybeFiledPart(int maybeFiled)
{
    return maybeFiled == 1
               ? QStringLiteral("1 alarme a peut-être été classée : la connexion a été "
                                "perdue avant la réponse du serveur. La prochaine "
                                "fermeture par « fermer » la classera si elle ne l'est "
                                "pas, sans jamais la classer deux fois.")
               : QStringLiteral("%1 alarmes ont peut-être été classées : la connexion a "
                                "été perdue avant la réponse du serveur. La prochaine "
                                "fermeture par « fermer » classera celles qui ne le "
                                "sont pas, sans jamais en classer une deux fois.")
                     .arg(maybeFiled);
}

} // namespace

namespace FilingReport {

// Tries first the two reasons for which nothing was filed, each of which is the whole message, and
// only then gathers the paragraphs. With failed at 2, one name in tooLarge, maybeFiled at 0 and a
// valid firstError on a live session, the text has three: the 2 alarms, the large one, the
// server's error.
QString incompleteText(const Filing::Summary &summary)
{
    QString nothingRead = unread(summary);
    if (!nothingRead.isEmpty())
        return nothingRead;
    QString nothingWritten = unusableTables(summary);
    if (!nothingWritten.isEmpty())
        return nothingWritten;
    QStringList parts;
    if (summary.failed > 0)
        parts << failedPart(summary.failed);
    if (!summary.tooLarge.isEmpty())
        parts << tooLargePart(summary.tooLarge);
    if (summary.maybeFiled > 0)
        parts << maybeFiledPart(summary.maybeFiled);
    // Both branches quote firstError, so only one may run, or the same error would be printed
    // twice. A lost session is told even when firstError is not valid.
    if (summary.sessionLost) {
        parts << QStringLiteral("La connexion avec le serveur a été perdue : %1")
                     .arg(SqlText::errorText(summary.firstError));
    } else if (summary.firstError.isValid()) {
        parts << QStringLiteral("Première erreur du serveur : %1")
                     .arg(SqlText::errorText(summary.firstError));
    }
    // The blank line goes between paragraphs only; no part at all gives an empty text.
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace FilingReport
