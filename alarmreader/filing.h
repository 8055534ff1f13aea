#ifndef ALARMES_FILING_H
#define ALARMES_FILING_H

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>

// Files the alarms whose day has come into the patients' records: each due
// alarm not yet filed becomes one body row in RubriquesBlobs and one header
// row in RubriquesHead, and its own row of Alarmes is marked filed.
//
// Each alarm is filed in a transaction of its own that first claims the
// alarm's row, so that readers closing at the same time on other machines
// file every alarm exactly once. A failing alarm leaves nothing behind (also
// when the record tables cannot take part in a transaction) and stays
// unfiled for the next close; the walk goes on with the next alarm.
//
// Works on one connection, the default one unless a name is given, and needs
// no window.
class Classement
{
public:
    // What one walk did.
    struct Bilan
    {
        // Rows read by the due-alarm selection.
        int due = 0;
        // Alarms that became an entry in this walk.
        int filed = 0;
        // Alarms already filed when read, or claimed (or deleted) by another
        // reader before this one got to them.
        int skipped = 0;
        // Alarms that could not be filed; they stay unfiled.
        int failed = 0;
        // The due alarms could not be read at all: nothing was filed.
        bool readFailed = false;
        // The first failure of the walk, as the server or driver gave it.
        QSqlError firstError;

        bool complete() const { return !readFailed && failed == 0; }
    };

    // Called after the selection with (0, total) and after each alarm with
    // the number of alarms handled so far; total is -1 when the driver cannot
    // tell the size of the selection.
    using Progression = std::function<void(int done, int total)>;

    explicit Classement(const QString &connectionName
                        = QLatin1String(QSqlDatabase::defaultConnection));

    // Files every due, unfiled alarm. "Due" is judged on the local date of
    // the call; each header is dated with the local date of its own turn.
    Bilan classerEchues(const Progression &progression = Progression());

    // The stored form of an alarm text: a one-paragraph rich-text document
    // in which each line feed becomes "<br/>". Nothing else is changed:
    // markup in the text stays markup.
    static QString document(const QString &texte);

private:
    QString connexion;
};

#endif
