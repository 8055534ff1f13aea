// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/readerbench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <memory>

#include "alarmreader/lecturedialog.h"
#include "bench/cclient.h"
#include "bench/figures.h"
#include "shared/alarmstore.h"

namespace ReaderBench {

namespace {

// Some texts hold a line break, an apostrophe or accents, so they must go through quote() and be
// read as UTF-8.
const char *const AlarmTexts[] = {
    "Rappel vaccin DTP",
    "Contrôle tension",
    "Résultats de la prise de sang\nà commenter",
    "Renouveler l'ordonnance",
    "Mammographie de dépistage",
    "Revoir dans un mois",
    "Appeler le patient : « résultats »",
    "Fond d'œil annuel",
};

} // namespace

// Clears the earlier alarms and records first, so that the count inserted is the whole content.
// Alarm i belongs to patient i modulo `patients`: with 3 patients, alarm 7 goes to patient 1.
void fillDueAlarms(CClient &client, int count, int patients)
{
    client.exec(AlarmStore::deleteEveryAlarm());
    client.exec("DELETE FROM RubriquesBlobs");
    client.exec("DELETE FROM RubriquesHead");
    const int batch = 2000;
    for (int start = 0; start < count; start += batch) {
        using namespace AlarmTable;
        // The values below must follow the order of this column list.
        QByteArray sql = AlarmStore::insertInto(
                             {TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos})
                             .toUtf8()
                         + "VALUES ";
        const int end = std::min(count, start + batch);
        for (int i = start; i < end; ++i) {
            if (i > start)
                sql += ',';
            // The max avoids a division by zero; with no patients given, every alarm goes to
            // patient 0.
            const int patient = i % std::max(1, patients);
            sql += '('
                   + client.quote(QString::fromUtf8(
                       AlarmTexts[size_t(i) % (sizeof AlarmTexts / sizeof *AlarmTexts)]))
                   + ", CURDATE() - INTERVAL " + QByteArray::number(1 + i % 30) + " DAY"
                   + ", CURDATE() - INTERVAL 60 DAY, "
                   + client.quote(QStringLiteral("Nom%1").arg(patient)) + ','
                   + client.quote(QStringLiteral("Prénom%1").arg(patient)) + ','
                   + client.quote(QStringLiteral("DOS-%1").arg(patient, 8, 10, QLatin1Char('0')))
                   + ')';
        }
        client.exec(sql);
    }
}

// Takes the median of three starts, so that one slow run, such as a cold first one, does not set
// the result.
double startMs()
{
    QVector<double> runs;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        // Lives until the end of the pass, after the time is taken, so closing the window is not
        // measured.
        auto window = std::make_unique<Lecturalarme>();
        window->show();
        // The further passes handle the events that the first one posts, which would otherwise
        // fall outside the measure.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        runs << double(t.nsecsElapsed()) / 1e6;
    }
    return Figures::median(runs);
}

} // namespace ReaderBench
