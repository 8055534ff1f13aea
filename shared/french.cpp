// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/french.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QtGlobal>

#include "shared/logging.h"

namespace {

// Sets the French default locale, then loads Qt's own French texts and hands them to the
// application. The two parts are independent: the locale stays French even when install() returns
// false.
const char *const QtTranslation = "qtbase_fr";

QString translationsFolder()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 offers path() in place of location().
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

} // namespace

namespace French {

bool install()
{
    const QLocale french(QLocale::French, QLocale::France);
    QLocale::setDefault(french);

    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Once per application: a second call must not stack a second translator.
    static QPointer<QTranslator> installed;
    // The translator is a child of the application and dies with it; QPointer then turns null, so
    // a later application gets its own.
    if (installed)
        return true;
    auto *translator = new QTranslator(app);
    if (!translator->load(QLatin1String(QtTranslation), translationsFolder())) {
        qCWarning(lcCore,
                  "Traduction française de Qt absente de %s : les boutons standard restent "
                  "en anglais",
                  qUtf8Printable(translationsFolder()));
        // It was never installed, so it can be deleted here, and a later call tries again.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace French
