// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/openingfailure.h"

#include <QPair>
#include <QSqlError>

#include "shared/clientplugins.h"
#include "shared/sqltext.h"

namespace {

using ServerError::OpeningCause;

// The server as the settings name it, with its port when they give one.
QString server(const OpeningFailure::Place &place)
{
    // Settings without a host name are shown as localhost, so that the sentence still names a
    // server.
    const QString host = place.hostName.isEmpty() ? QStringLiteral("localhost") : place.hostName;
    // The port is left out when it is 0 or less, and beside a list of servers, where one number
    // could not be tied to one name: "db1,db2" with port 3306 gives « db1,db2 » alone.
    if (place.port <= 0 || host.contains(QLatin1Char(',')))
        return QStringLiteral("« %1 »").arg(host);
    // The comma after the port closes the aside, so that a template can go on with its verb: "db1"
    // and 3306 give "Le serveur « db1 », port 3306, a refusé...".
    return QStringLiteral("« %1 », port %2,").arg(host).arg(place.port);
}

// Where the user corrects a setting.
QString settingsFile(const OpeningFailure::Place &place)
{
    // Both forms bring their own article, which is why the templates write "corrigez {file}" or
    // "dans {file}" with no article before the name.
    return place.settingsFile.isEmpty()
               ? QStringLiteral("le fichier de réglages connexion.ini")
               : QStringLiteral("le fichier de réglages %1").arg(place.settingsFile);
}

// The first line of each cause: {server} is the server as the settings name
// it, {user} the account, {database} the database, {driver} the Qt driver
// and {file} the settings file.
struct CauseText
{
    // firstLine() stops at the first row with the cause it seeks, so a second row for the same
    // cause would not be reached.
    OpeningCause cause;
    // Kept as the bytes of the source, with accents and guillemets, hence the QString::fromUtf8
    // where it is read.
    const char *text;
};
// The order of the rows does not matter, as each cause has one row. A cause without a row, such as
// Other, falls back on OtherCauseText. The names in braces must be spelled as in filled(): one it
// does not know stays in the message as written.
const CauseText CauseTexts[] = {
    {OpeningCause::UnusableSettings,
     "Les réglages de la connexion ne peuvent pas servir : corrigez {file}."},
    {OpeningCause::MissingDriver,
     "Le pilote de base de données {driver} n'est pas installé avec le programme : "
     "réinstallez le programme, ou corrigez driver dans {file}."},
    {OpeningCause::RefusedAccount,
     "Le serveur {server} a refusé le compte « {user} » : nom d'utilisateur ou mot de "
     "passe inexact, ou compte inconnu. Corrigez userName et password dans {file}, ou "
     "demandez le compte à l'administrateur de la base."},
    {OpeningCause::AccountLocked,
     "Le serveur {server} a refusé le compte « {user} » : ce compte est verrouillé. "
     "Demandez à l'administrateur de la base de le déverrouiller."},
    {OpeningCause::PasswordExpired,
     "Le mot de passe du compte « {user} » a expiré sur le serveur {server} : "
     "demandez-en un nouveau à l'administrateur de la base et inscrivez-le dans "
     "{file}."},
    {OpeningCause::HostNotAllowed,
     "Le serveur {server} n'accepte aucune connexion venant de ce poste : demandez à "
     "l'administrateur de la base d'ouvrir le compte « {user} » à ce poste."},
    {OpeningCause::HostBlocked,
     "Le serveur {server} a bloqué ce poste après trop de connexions manquées : "
     "l'administrateur de la base doit le débloquer (FLUSH HOSTS)."},
    {OpeningCause::TooManyConnections,
     "Le serveur {server} a déjà toutes les connexions qu'il accepte : réessayez dans "
     "un moment ; si cela dure, prévenez l'administrateur de la base."},
    {OpeningCause::UnknownDatabase,
     "La base « {database} » n'existe pas sur le serveur {server} : corrigez "
     "databaseName dans {file} (le nom de la base de l'application, majuscules "
     "comprises)."},
    {OpeningCause::MissingRights,
     "Le compte « {user} » n'a aucun droit sur la base « {database} » du serveur "
     "{server} (ou cette base n'y existe pas) : demandez à l'administrateur de la "
     "base de lui donner ses droits, ou corrigez databaseName dans {file}."},
    {OpeningCause::NoServer,
     "Aucun serveur de base de données ne répond à l'adresse {server} : le serveur "
     "est arrêté, ou l'adresse ou le port est faux. Vérifiez hostName et port dans "
     "{file}, ou prévenez l'administrateur de la base."},
    {OpeningCause::UnknownHost,
     "Le nom de serveur {server} n'a pas d'adresse sur le réseau : corrigez hostName "
     "dans {file}."},
    {OpeningCause::NoAnswer,
     "Le serveur {server} ne répond pas : il a pris la connexion mais n'a rien "
     "répondu dans le délai (bloqué, surchargé, ou ce n'est pas un serveur de base de "
     "données). Réessayez plus tard, ou prévenez l'administrateur de la base."},
    {OpeningCause::TlsRequired,
     "Le serveur {server} n'accepte le compte « {user} » qu'en connexion chiffrée "
     "(TLS), que les réglages ne demandent pas : ajoutez à connectOptions le "
     "certificat de l'autorité (SSL_CA=…) dans {file}."},
    {OpeningCause::TlsRefused,
     "La connexion chiffrée (TLS) avec le serveur {server} a été refusée : son "
     "certificat n'est pas signé par l'autorité des réglages ou ne porte pas son nom. "
     "Vérifiez SSL_CA dans connectOptions de {file}, ou prévenez l'administrateur de "
     "la base."},
    {OpeningCause::NodeNotReady,
     "Le serveur {server} n'est pas prêt : ce nœud de la grappe Galera est coupé des "
     "autres ou les rejoint encore, et refuse toute instruction. Réessayez quand les "
     "nœuds se sont retrouvés, ou prévenez l'administrateur de la grappe."},
    {OpeningCause::MissingLoginPlugin,
     "Le compte « {user} » du serveur {server} se connecte par une méthode que ce "
     "poste ne sait pas employer : son greffon manque. Réinstallez les programmes."},
    {OpeningCause::SessionRefused,
     "Le serveur {server} a refusé les réglages de la session (base « {database} ») : "
     "transmettez ce message à l'administrateur de la base."},
};
// Passes through filled() like the rows above, so it may use the same names in braces.
const char *const OtherCauseText =
    "La connexion à la base « {database} » sur le serveur {server} a échoué : transmettez ce "
    "message à l'administrateur de la base.";

// The template with each {name} replaced by its value, in one pass: a value
// is never read as a template.
QString filled(const QString &text, const OpeningFailure::Place &p)
{
    // Worked out once, before the text is walked. No name is the beginning of another, since each
    // ends with its brace, so the order of the pairs has no effect.
    const QPair<QString, QString> values[] = {
        {QStringLiteral("{server}"), server(p)},        {QStringLiteral("{user}"), p.userName},
        {QStringLiteral("{database}"), p.databaseName}, {QStringLiteral("{driver}"), p.driver},
        {QStringLiteral("{file}"), settingsFile(p)},
    };
    QString result;
    // The loop has no step of its own: each turn moves `at` forward, by a whole name when one is
    // replaced, otherwise by one character, and so it ends.
    for (int at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto &value : values) {
            // Near the end of the text mid() returns fewer characters than the name has, which
            // then does not match, so no check of the remaining length is needed.
            if (text.mid(at, value.first.size()) == value.first) {
                // The value goes straight to the result and `at` jumps over the name only, 6
                // characters for "{user}". An account called "{file}" is therefore shown as it is,
                // where successive replace() calls could have expanded it.
                result += value.second;
                at += int(value.first.size());
                replaced = true;
                break;
            }
        }
        // Ordinary characters come here, and so does a brace that opens no known name.
        if (!replaced)
            result += text.at(at++);
    }
    return result;
}

QString firstLine(OpeningCause cause, const OpeningFailure::Place &p)
{
    for (const CauseText &entry : CauseTexts) {
        if (entry.cause == cause)
            return filled(QString::fromUtf8(entry.text), p);
    }
    // Reached when no row has the cause: the user still learns which database and which server
    // were concerned.
    return filled(QString::fromUtf8(OtherCauseText), p);
}

} // namespace

namespace OpeningFailure {

// Without details the first line stands alone, with no blank line after it.
QString Failure::text() const
{
    // A blank line sets the cause apart from the words that follow.
    return details.isEmpty() ? firstLine : firstLine + QStringLiteral("\n\n") + details;
}

QString Failure::summary() const
{
    // With no default label, a compiler that warns of unhandled enumerators points here when a
    // cause is added. Until it has a label, such a cause gets the general words after the switch.
    switch (cause) {
    case OpeningCause::UnusableSettings:
        return QStringLiteral("réglages inutilisables");
    case OpeningCause::MissingDriver:
        return QStringLiteral("pilote absent");
    // Causes that differ in their remedy share a summary here and below; firstLine still tells
    // them apart.
    case OpeningCause::RefusedAccount:
    case OpeningCause::AccountLocked:
    case OpeningCause::PasswordExpired:
        return QStringLiteral("compte refusé");
    case OpeningCause::HostNotAllowed:
    case OpeningCause::HostBlocked:
        return QStringLiteral("poste refusé");
    case OpeningCause::TooManyConnections:
        return QStringLiteral("serveur complet");
    case OpeningCause::UnknownDatabase:
        return QStringLiteral("base inconnue");
    case OpeningCause::MissingRights:
        return QStringLiteral("droits manquants");
    case OpeningCause::NoServer:
    case OpeningCause::UnknownHost:
        return QStringLiteral("aucun serveur à l'adresse");
    case OpeningCause::NoAnswer:
        return QStringLiteral("le serveur ne répond pas");
    case OpeningCause::TlsRequired:
        return QStringLiteral("connexion chiffrée exigée");
    case OpeningCause::TlsRefused:
        return QStringLiteral("certificat refusé");
    case OpeningCause::NodeNotReady:
        return QStringLiteral("nœud pas prêt");
    case OpeningCause::MissingLoginPlugin:
        return QStringLiteral("greffon de connexion absent");
    // These two have no short words of their own and leave the switch for the general ones.
    case OpeningCause::SessionRefused:
    case OpeningCause::Other:
        break;
    }
    return QStringLiteral("ouverture refusée");
}

// The braces fill the fields of Failure in the order they are declared. The last two are both
// QString, so swapping them, here or in the struct, would still compile and put the details first.
Failure describe(OpeningCause cause, const Place &place, const QString &details)
{
    return Failure{cause, firstLine(cause, place), details};
}

// Works out the cause from the error, then leaves the first line to the overload above, except for
// a missing login plugin.
Failure describe(const QSqlError &error, const Place &place, const QString &context)
{
    const QString words = SqlText::errorText(error);
    QString details = context;
    // The line break is added only between two texts that are there: context "A" and words "B"
    // give "A\nB", an empty context gives "B", and an error without words leaves "A" with no break
    // after it.
    if (!words.isEmpty())
        details += (details.isEmpty() ? QString() : QStringLiteral("\n")) + words;
    const OpeningCause cause = ServerError::openingCause(error);
    // This message is built from the error itself, which the table cannot see. The table's row for
    // this cause serves callers that give a cause without an error. Both carry the server as
    // server() words it.
    if (cause == OpeningCause::MissingLoginPlugin)
        return Failure{cause, ClientPlugins::missingMessage(error, place.userName, server(place)),
                       details};
    return describe(cause, place, details);
}

} // namespace OpeningFailure
