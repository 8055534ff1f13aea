#ifndef ALARMES_TABLESETUP_H
#define ALARMES_TABLESETUP_H

// What alarmsetup does: create the alarm table once in the host database.
namespace TableSetup {

// Sends the creation statement of Alarmes on the default connection. True
// when the table exists afterwards, created now or already there (then
// silently). Otherwise shows one box "Création de la table impossible" with
// the server's text and returns false.
bool createAlarmTable();

// The whole program after the application object: opens the default
// connection (its own box on failure) and creates the table. Returns the
// exit status: 0 when Alarmes exists afterwards, 1 otherwise.
int run();

} // namespace TableSetup

#endif
