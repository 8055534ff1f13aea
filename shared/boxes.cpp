// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/boxes.h"

#include <QApplication>
#include <QMessageBox>

#include "shared/logging.h"
#include "shared/session.h"

namespace Boxes {

// The box is modal: the static QMessageBox calls return only once the user has closed it, so true
// means that the notice was seen and dismissed.
bool show(const Notice &notice, QWidget *parent)
{
    // The cast gives null both when no application object exists yet and when it is a plain
    // QCoreApplication; a QMessageBox built in either case would abort the process.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    if (notice.level == Notice::Critical)
        QMessageBox::critical(parent, notice.title, notice.text, QMessageBox::Ok,
                              QMessageBox::NoButton);
    else
        QMessageBox::warning(parent, notice.title, notice.text, QMessageBox::Ok,
                             QMessageBox::NoButton);
    return true;
}

} // namespace Boxes

bool CreateConnection()
{
    return CreateConnection(Session::program(), ConnectionSettings::load());
}

bool CreateConnection(const ConnectionSettings &settings)
{
    return CreateConnection(Session::program(), settings);
}

bool CreateConnection(Session &session)
{
    return CreateConnection(session, ConnectionSettings::load());
}

bool CreateConnection(Session &session, const ConnectionSettings &settings)
{
    // The session reports its failure as a value and shows nothing itself; the other three
    // overloads only fill in the session or the settings and end here.
    const DbResult<void> opened = session.open(settings);
    if (opened)
        return true;
    const Notice failure{Notice::Critical, QStringLiteral("Erreur ouverture de base"),
                         opened.error().text()};
    // Box or log, not both: the log line is the fallback for when no window could be shown.
    if (!Boxes::show(failure))
        qCWarning(lcCore, "%s : %s", qUtf8Printable(failure.title), qUtf8Printable(failure.text));
    return false;
}
