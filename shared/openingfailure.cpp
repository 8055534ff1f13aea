// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/openingfailure.h"

#include <QSqlError>

#include "shared/clientplugins.h"
#include "shared/sqltext.h"

namespace {

using ServerError::OpeningCause;

// The server as the settings name it, with its port when they give one.
QString server(const OpeningFailure::Place &place)
{
    const QString host = place.hostName.isEmpty() ? QStringLiteral("localhost") : place.hostName;
    if (place.port <= 0 || host.contains(QLatin1Char(',')))
        return QStringLiteral("« %1 »").arg(host);
    return QStringLiteral("« %1 », port %2,").arg(host).arg(place.port);
}

// Where the user corrects a setting.
QString settingsFile(const OpeningFailure::Place &place)
{
    return place.settingsFile.isEmpty()
               ? QStringLiteral("le fichier de réglages connexion.ini")
               : QStringLiteral("le fichier de réglages %1").arg(place.settingsFile);
}

QString firstLine(OpeningCause cause, const OpeningFailure::Place &p)
{
    const QString file = settingsFile(p);
    switch (cause) {
    case OpeningCause::UnusableSettings:
        return QStringLiteral("Les réglages de la connexion ne peuvent pas servir : corrigez %1.")
            .arg(file);
    case OpeningCause::MissingDriver:
        return QStringLiteral("Le pilote de base de données %1 n'est pas installé avec le "
                              "programme : réinstallez le programme, ou corrigez driver dans %2.")
            .arg(p.driver, file);
    case OpeningCause::RefusedAccount:
        return QStringLiteral("Le serveur %1 a refusé le compte « %2 » : nom d'utilisateur ou "
                              "mot de passe inexact, ou compte inconnu. Corrigez userName et "
                              "password dans %3, ou demandez le compte à l'administrateur de "
                              "la base.")
            .arg(server(p), p.userName, file);
    case OpeningCause::AccountLocked:
        return QStringLiteral("Le serveur %1 a refusé le compte « %2 » : ce compte est "
                              "verrouillé. Demandez à l'administrateur de la base de le "
                              "déverrouiller.")
            .arg(server(p), p.userName);
    case OpeningCause::PasswordExpired:
        return QStringLiteral("Le mot de passe du compte « %1 » a expiré sur le serveur %2 : "
                              "demandez-en un nouveau à l'administrateur de la base et "
                              "inscrivez-le dans %3.")
            .arg(p.userName, server(p), file);
    case OpeningCause::HostNotAllowed:
        return QStringLiteral("Le serveur %1 n'accepte aucune connexion venant de ce poste : "
                              "demandez à l'administrateur de la base d'ouvrir le compte « %2 » "
                              "à ce poste.")
            .arg(server(p), p.userName);
    case OpeningCause::HostBlocked:
        return QStringLiteral("Le serveur %1 a bloqué ce poste après trop de connexions "
                              "manquées : l'administrateur de la base doit le débloquer "
                              "(FLUSH HOSTS).")
            .arg(server(p));
    case OpeningCause::TooManyConnections:
        return QStringLiteral("Le serveur %1 a déjà toutes les connexions qu'il accepte : "
                              "réessayez dans un moment ; si cela dure, prévenez "
                              "l'administrateur de la base.")
            .arg(server(p));
    case OpeningCause::UnknownDatabase:
        return QStringLiteral("La base « %1 » n'existe pas sur le serveur %2 : corrigez "
                              "databaseName dans %3 (le nom de la base de l'application, "
                              "majuscules comprises).")
            .arg(p.databaseName, server(p), file);
    case OpeningCause::MissingRights:
        return QStringLiteral("Le compte « %1 » n'a aucun droit sur la base « %2 » du serveur %3 "
                              "(ou cette base n'y existe pas) : demandez à l'administrateur de "
                              "la base de lui donner ses droits, ou corrigez databaseName dans "
                              "%4.")
            .arg(p.userName, p.databaseName, server(p), file);
    case OpeningCause::NoServer:
        return QStringLiteral("Aucun serveur de base de données ne répond à l'adresse %1 : le "
                              "serveur est arrêté, ou l'adresse ou le port est faux. Vérifiez "
                              "hostName et port dans %2, ou prévenez l'administrateur de la "
                              "base.")
            .arg(server(p), file);
    case OpeningCause::UnknownHost:
        return QStringLiteral("Le nom de serveur %1 n'a pas d'adresse sur le réseau : corrigez "
                              "hostName dans %2.")
            .arg(server(p), file);
    case OpeningCause::NoAnswer:
        return QStringLiteral("Le serveur %1 ne répond pas : il a pris la connexion mais n'a "
                              "rien répondu dans le délai (bloqué, surchargé, ou ce n'est pas "
                              "un serveur de base de données). Réessayez plus tard, ou "
                              "prévenez l'administrateur de la base.")
            .arg(server(p));
    case OpeningCause::TlsRequired:
        return QStringLiteral("Le serveur %1 n'accepte le compte « %2 » qu'en connexion chiffrée "
                              "(TLS), que les réglages ne demandent pas : ajoutez à "
                              "connectOptions le certificat de l'autorité (SSL_CA=…) dans %3.")
            .arg(server(p), p.userName, file);
    case OpeningCause::TlsRefused:
        return QStringLiteral("La connexion chiffrée (TLS) avec le serveur %1 a été refusée : "
                              "son certificat n'est pas signé par l'autorité des réglages ou ne "
                              "porte pas son nom. Vérifiez SSL_CA dans connectOptions de %2, "
                              "ou prévenez l'administrateur de la base.")
            .arg(server(p), file);
    case OpeningCause::NodeNotReady:
        return QStringLiteral("Le serveur %1 n'est pas prêt : ce nœud de la grappe Galera est "
                              "coupé des autres ou les rejoint encore, et refuse toute "
                              "instruction. Réessayez quand les nœuds se sont retrouvés, ou "
                              "prévenez l'administrateur de la grappe.")
            .arg(server(p));
    case OpeningCause::MissingLoginPlugin:
        return QStringLiteral("Le compte « %1 » du serveur %2 se connecte par une méthode que ce "
                              "poste ne sait pas employer : son greffon manque. Réinstallez les "
                              "programmes.")
            .arg(p.userName, server(p));
    case OpeningCause::SessionRefused:
        return QStringLiteral("Le serveur %1 a refusé les réglages de la session (base « %2 ») : "
                              "transmettez ce message à l'administrateur de la base.")
            .arg(server(p), p.databaseName);
    case OpeningCause::Other:
        break;
    }
    return QStringLiteral("La connexion à la base « %1 » sur le serveur %2 a échoué : "
                          "transmettez ce message à l'administrateur de la base.")
        .arg(p.databaseName, server(p));
}

} // namespace

namespace OpeningFailure {

QString Failure::text() const
{
    // A blank line sets the cause apart from the words that follow.
    return details.isEmpty() ? firstLine : firstLine + QStringLiteral("\n\n") + details;
}

QString Failure::summary() const
{
    switch (cause) {
    case OpeningCause::UnusableSettings:
        return QStringLiteral("réglages inutilisables");
    case OpeningCause::MissingDriver:
        return QStringLiteral("pilote absent");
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
    case OpeningCause::SessionRefused:
    case OpeningCause::Other:
        break;
    }
    return QStringLiteral("ouverture refusée");
}

Failure describe(OpeningCause cause, const Place &place, const QString &details)
{
    return Failure{cause, firstLine(cause, place), details};
}

Failure describe(const QSqlError &error, const Place &place, const QString &context)
{
    const QString words = SqlText::errorText(error);
    QString details = context;
    if (!words.isEmpty())
        details += (details.isEmpty() ? QString() : QStringLiteral("\n")) + words;
    const OpeningCause cause = ServerError::openingCause(error);
    if (cause == OpeningCause::MissingLoginPlugin)
        return Failure{cause, ClientPlugins::missingMessage(error, place.userName, server(place)),
                       details};
    return describe(cause, place, details);
}

} // namespace OpeningFailure
