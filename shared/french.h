// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FRENCH_H
#define ALARMES_FRENCH_H

// The programs speak French whatever the system's locale: dates, month and
// day names (calendar, lists, messages) in French, and Qt's own texts
// (standard buttons "Oui", "Non", "Annuler"...) from Qt's French translation
// when it is installed.
namespace French {

// Makes French the default locale and installs Qt's French translation
// (qtbase_fr from Qt's translations folder) on the application. Call it
// once the application object exists, before any window is built. Returns
// false, with a warning, when the translation is not installed: the
// programs then work with Qt's English standard texts.
bool install();

} // namespace French

#endif
