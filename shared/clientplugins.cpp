// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/clientplugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include "shared/servererror.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The client library's own variable for the folder of its plug-ins.
const char *const FolderVariable = "MARIADB_PLUGIN_DIR";

#ifdef Q_OS_WIN
// Added to a plug-in's name to make the file name quoted in missingMessage().
const char *const Suffix = ".dll";
// The plug-ins that register an exit handler of the run-time.
const wchar_t *const ExitHandlers[] = {L"client_ed25519.dll", L"caching_sha2_password.dll"};
#else
const char *const Suffix = ".so";
#endif

} // namespace

namespace ClientPlugins {

QString folder()
{
    // Worked out once, on the first call, then kept: a later change of the variable is not seen
    // here. On Windows that first call needs the application object to exist, since
    // applicationDirPath() has no folder to give before it.
    static const QString found = [] {
        QString given = qEnvironmentVariable(FolderVariable);
        // A value set from outside wins as it stands, without a check that the folder exists; a
        // variable set to nothing counts as unset.
        if (!given.isEmpty())
            return given;
#ifdef Q_OS_WIN
        const QString beside = QCoreApplication::applicationDirPath()
                               + QStringLiteral("/plugins/mariadb");
        // The variable is set only for a folder that exists; otherwise the client library would be
        // sent to a missing place instead of its own default.
        if (QFileInfo(beside).isDir()) {
            qputenv(FolderVariable, QDir::toNativeSeparators(beside).toLocal8Bit());
            return beside;
        }
#endif
        return QString();
    }();
    return found;
}

void keepLoaded()
{
#ifdef Q_OS_WIN
    // A bare file name matches a module already in the process. For a plug-in that no login has
    // loaded the call fails, and that result is ignored on purpose: there is nothing to keep.
    for (const wchar_t *name : ExitHandlers) {
        HMODULE module = nullptr;
        // Only a plug-in that is loaded already; pinned, it stays until the
        // process ends, whoever frees it.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
    }
#endif
}

QString missingMessage(const QSqlError &error, const QString &userName, const QString &server)
{
    const QString plugin = ServerError::missingAuthPlugin(error);
    if (plugin.isEmpty())
        return QString();
    const QString where = folder().isEmpty()
                              ? QStringLiteral("le dossier des greffons de la bibliothèque "
                                               "cliente MariaDB")
                              : QDir::toNativeSeparators(folder());
    // All values go in through one arg() call, so a "%1" inside an account name is not replaced in
    // its turn. The plug-in serves twice: for caching_sha2_password, %3 is that name and %4 is
    // caching_sha2_password.so, or .dll on Windows.
    return QStringLiteral("Le compte « %1 » du serveur %2 se connecte par la méthode %3, que ce "
                          "poste ne sait pas employer : le greffon %4 manque dans %5. "
                          "Réinstallez les programmes, ou demandez à l'administrateur de la "
                          "base de donner à ce compte une autre méthode (ed25519 ou "
                          "mysql_native_password).")
        .arg(userName, server, plugin, plugin + QLatin1String(Suffix), where);
}

} // namespace ClientPlugins
