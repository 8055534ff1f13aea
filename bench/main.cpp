// SPDX-License-Identifier: GPL-3.0-or-later

// The benchmark: builds its own patient indexes and alarms on the server
// named by an administrator's settings file, measures the programs' own code
// on them against the same statements sent through the MariaDB C client,
// and the programs' actions through the delay proxy at several round-trip
// times, and prints the tables of figures. Run it through scripts/bench.

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

#include "bench/cclient.h"
#include "bench/clusterbench.h"
#include "bench/distancebench.h"
#include "bench/figures.h"
#include "bench/filingbench.h"
#include "bench/largebench.h"
#include "bench/patientdata.h"
#include "bench/readerbench.h"
#include "bench/searchbench.h"
#include "bench/textbench.h"
#include "shared/alarmtable.h"
#include "shared/boxes.h"
#include "shared/connection.h"
#include "shared/session.h"
#include "tests/tools/relay.h"

namespace {

// One database per index size, so that several sizes stand side by side on the server and a later
// run with --reuse finds them again by name: 10000 gives alarmes_bench_p10000.
QString patientDatabase(int size)
{
    return QStringLiteral("alarmes_bench_p%1").arg(size);
}

// The names are pasted into SQL between backquotes without escaping and turned into QString with
// fromLatin1, so they must stay plain ASCII without a backquote. The alarm and text databases are
// dropped and made again by the runs that use them.
const char *const AlarmDatabase = "alarmes_bench_alarmes";

// The same patients in an index sorted apart.
QString apartDatabase(int size)
{
    return patientDatabase(size) + QStringLiteral("_apart");
}
const char *const DistanceDatabase = "alarmes_bench_distance";
const char *const TextDatabase = "alarmes_bench_textes";
// A predefined text of megabytes, and a long typed text.
const int HugeText = 2000000;
const int LongText = 100000;
// Alarms of the comparison with the C client that the far-server table
// quotes.
const int ReferenceAlarms = 1000;

// Goes to standard error, so that standard output holds only the tables of figures and can be sent
// to a file. Flushed at once, so that the line shows before the long step it announces.
void progress(const QString &text)
{
    std::fprintf(stderr, "-- %s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

// Makes the database hold `size` generated patients; with `reuse`, keeps one
// that a previous run generated with that many.
void preparePatients(CClient &admin, const ConnectionSettings &settings, const QString &schema,
                     int size, bool reuse)
{
    const QString db = patientDatabase(size);
    // The database is first looked up through information_schema on the administrator's
    // connection: when it or its table is missing the query gives no row, and no client is opened
    // on a name that does not exist.
    if (reuse) {
        const QByteArray count = admin.scalar(
            "SELECT TABLE_ROWS IS NOT NULL FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
            + admin.quote(db) + " AND TABLE_NAME = 'IndexNomPrenom'");
        if (count == "1") {
            CClient client(settings, db);
            // COUNT(*) is exact, where TABLE_ROWS is only an estimate for InnoDB. A database that
            // an interrupted run left half filled has another count, so it goes on to the DROP
            // below and is generated again.
            if (client.scalar("SELECT COUNT(*) FROM IndexNomPrenom").toInt() == size) {
                progress(
                    QStringLiteral("%1 patients : base %2 gardée").arg(Figures::grouped(size), db));
                return;
            }
        }
    }
    admin.exec("DROP DATABASE IF EXISTS `" + db.toUtf8() + '`');
    admin.exec("CREATE DATABASE `" + db.toUtf8()
               + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
    CClient client(settings, db);
    // The last argument depends on the size alone, so every run passes the same value for the same
    // size. It is computed on 64 bits because 1000000 × 7919 = 7,919,000,000 does not fit in 32.
    const double seconds = PatientData::fill(client, schema, size, quint64(size) * 7919u);
    progress(QStringLiteral("%1 patients générés en %2 s")
                 .arg(Figures::grouped(size))
                 .arg(seconds, 0, 'f', 1));
}

// Moves the program's own session to another database. The connection must already have been
// opened by CreateConnection. Callers have nothing to check: a failure ends the process with
// status 2, since every later figure would otherwise be taken on the wrong database.
void useDatabase(const QString &name)
{
    // QSqlDatabase is a handle that shares the connection, so changing this local copy changes the
    // session's. The close comes first because Qt takes a new database name into account only when
    // the connection is opened.
    QSqlDatabase db = Session::program().database();
    db.close();
    db.setDatabaseName(name);
    // Opened again by the session, so that its facts are the new session's
    // (the filing takes only those of the session it runs on).
    const DbResult<void> reopened = Session::program().reopen();
    if (!reopened) {
        std::fprintf(stderr, "Base %s inaccessible : %s\n", qUtf8Printable(name),
                     qUtf8Printable(reopened.error().text()));
        std::exit(2);
    }
}

// Reads a list such as "10000, 100000," as two numbers: empty parts are dropped and spaces
// trimmed. A part that is not a number becomes 0, and an empty text gives an empty list, which
// callers must accept.
QList<int> numbers(const QString &list)
{
    QList<int> out;
    for (const QString &s : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << s.trimmed().toInt();
    return out;
}

QList<double> decimals(const QString &list)
{
    QList<double> out;
    for (const QString &s : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << s.trimmed().toDouble();
    return out;
}

using Figures::grouped;

// The entry dialog with long texts, in a small database of its own.
void addTextRows(Figures::Table &table, CClient &admin, const ConnectionSettings &settings,
                 const QString &schema)
{
    // The first literal is wrapped in a QByteArray because the database name is a char pointer,
    // and two of those cannot be joined with +.
    admin.exec(QByteArray("DROP DATABASE IF EXISTS `") + TextDatabase + '`');
    admin.exec(QByteArray("CREATE DATABASE `") + TextDatabase
               + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
    {
        // This client lives only in the block, so it is gone before the program's session moves to
        // the database and the timing begins.
        CClient client(settings, QString::fromLatin1(TextDatabase));
        PatientData::fill(client, schema, 1000, 17);
        client.exec(AlarmTable::createStatement());
    }
    // The session stays on this database when the function returns. Whoever measures something
    // else afterwards has to call useDatabase again, as main does before the alarm measures.
    useDatabase(QString::fromLatin1(TextDatabase));
    const TextFigures f = TextBench::measure(HugeText, LongText);
    table.add(QStringLiteral("Ouverture de la saisie jusqu'à l'aperçu du premier texte, "
                             "alertes.ini ordinaire, meilleure de 3 (ms)"),
              QStringLiteral("4 textes courts"), f.openOrdinaryMs, 0);
    table.add(QStringLiteral("Ouverture de la saisie jusqu'à l'aperçu du premier texte, "
                             "meilleure de 3 (ms)"),
              grouped(f.hugeCharacters) + QStringLiteral(" caractères en 1re ligne"), f.openHugeMs,
              0, QStringLiteral("< 1000"), f.openHugeMs < 1000);
    // Rows without a limit are there for comparison. Where there is one, as for the long text
    // below, the last two arguments go together: the limit as text and the same limit tested on
    // the value. Changing one means changing the other.
    table.add(QStringLiteral("Frappe d'une lettre dans le texte, médiane (ms)"),
              QStringLiteral("texte de 100 caractères"), Figures::median(f.keyShortMs), 1);
    // The median and the slowest come from the same list of keystrokes, and only the median has a
    // limit. The 30 in the labels is written out, so it has to follow the number of keys that
    // TextBench types.
    const double longMax = Figures::maximum(f.keyLongMs);
    const double longMedian = Figures::median(f.keyLongMs);
    table.add(QStringLiteral("Frappe d'une lettre dans le texte, médiane (ms)"),
              grouped(f.longCharacters) + QStringLiteral(" caractères"), longMedian, 1,
              QStringLiteral("< 50"), longMedian < 50);
    table.add(QStringLiteral("Frappe d'une lettre dans le texte, la plus lente de 30 (ms)"),
              grouped(f.longCharacters) + QStringLiteral(" caractères"), longMax, 1);
    table.add(QStringLiteral("Frappe d'une lettre, champ de texte de Qt seul (référence), "
                             "médiane (ms)"),
              grouped(f.longCharacters) + QStringLiteral(" caractères"),
              Figures::median(f.keyBareMs), 1);
    table.add(QStringLiteral("Frappe d'une lettre, champ de texte de Qt seul (référence), la plus "
                             "lente de 30 (ms)"),
              grouped(f.longCharacters) + QStringLiteral(" caractères"),
              Figures::maximum(f.keyBareMs), 1);
}

QString patients(int size)
{
    return grouped(size) + QStringLiteral(" patients");
}

// There is one loop per measure rather than one per size, so that the same measure at growing
// sizes stands on neighbouring rows. The figures of a size come from two separate passes in main,
// and both must have run before this is called.
void addSearchRows(Figures::Table &table, const QList<int> &sizes,
                   const QMap<int, SearchFigures> &search, double firstWindowMs)
{
    const QString typed = QString::fromLatin1(SearchBench::TypedPrefix);
    // The first size is named here because main opens the session on that index before the
    // warm-up. value(0) gives 0 on an empty list, where an index would be out of range.
    table.add(QStringLiteral(
                  "Premier dialogue du processus, polices et style chargés compris (ms)"),
              patients(sizes.value(0)), firstWindowMs, 1);
    for (int size : sizes)
        table.add(QStringLiteral("Ouverture du dialogue jusqu'aux premières lignes, 1re fois (ms)"),
                  patients(size), search.value(size).openFirstMs, 1, QStringLiteral("< 100"),
                  search.value(size).openFirstMs < 100);
    for (int size : sizes)
        table.add(QStringLiteral("Ouverture du dialogue, médiane de 5 (ms)"), patients(size),
                  search.value(size).openMedianMs, 1, QStringLiteral("< 100"),
                  search.value(size).openMedianMs < 100);
    for (int size : sizes) {
        const double m = Figures::median(search.value(size).keystrokeMs);
        table.add(QStringLiteral("Frappe (« %1 » tapé lettre à lettre puis effacé), médiane (ms)")
                      .arg(typed),
                  patients(size), m, 2, QStringLiteral("< 16"), m < 16);
    }
    for (int size : sizes) {
        const double m = Figures::maximum(search.value(size).keystrokeMs);
        table.add(QStringLiteral("Frappe, max sur %1 frappes (ms)")
                      .arg(search.value(size).keystrokeMs.size()),
                  patients(size), m, 2, QStringLiteral("< 50"), m < 50);
    }
    for (int size : sizes) {
        const SearchFigures f = search.value(size);
        table.add(QStringLiteral("Mémoire résidente après 1 frappe (Mio)"), patients(size),
                  f.rssAfter1, 1);
        table.add(QStringLiteral("Mémoire résidente après 200 frappes (Mio)"), patients(size),
                  f.rssAfter200, 1);
        // Growth relative to the first keystroke: 80 MiB then 84 MiB gives (84 / 80 - 1) × 100 = 5
        // %. Memory that shrinks gives a negative figure, which also meets the limit. Without a
        // first reading the growth is put at 0 rather than divided by zero.
        const double growth = f.rssAfter1 > 0 ? (f.rssAfter200 / f.rssAfter1 - 1) * 100 : 0;
        table.add(QStringLiteral("Écart de mémoire, 200 frappes / 1 frappe (%)"), patients(size),
                  growth, 1, QStringLiteral("≤ 10"), growth <= 10);
    }
    for (int size : sizes) {
        const SearchFigures f = search.value(size);
        table.add(QStringLiteral("1re page de « D » (100 lignes), notre modèle (ms)"),
                  patients(size), f.oursFirstPageMs, 2);
        table.add(QStringLiteral("1re page de « D », même requête par le client C (ms)"),
                  patients(size), f.anchorFirstPageMs, 2);
        // How many times longer the program's model takes than the bare C client on the same
        // query: 3 ms against 1.5 ms gives 2, within the limit of 3. The test avoids a division by
        // zero when there is no C client figure.
        const double ratio = f.anchorFirstPageMs > 0 ? f.oursFirstPageMs / f.anchorFirstPageMs : 0;
        table.add(QStringLiteral("Rapport notre modèle / client C"), patients(size), ratio, 2,
                  QStringLiteral("≤ 3"), ratio <= 3);
    }
    for (int size : sizes)
        table.add(QStringLiteral("Page suivante au défilement (100 lignes), médiane (ms)"),
                  patients(size), search.value(size).nextPageMs, 2);
    // Compares the last size given with the first, so --sizes has to be in ascending order for the
    // labels to be true. With the default list it sets 1,000,000 patients against 10,000: a
    // hundred times the rows for at most twice the time. A single size has nothing to be compared
    // with.
    if (sizes.size() > 1) {
        const SearchFigures small = search.value(sizes.first()), large = search.value(sizes.last());
        const QString data = grouped(sizes.last()) + QStringLiteral(" / ") + grouped(sizes.first());
        const double open = large.openMedianMs / small.openMedianMs;
        const double med = Figures::median(large.keystrokeMs) / Figures::median(small.keystrokeMs);
        const double max = Figures::maximum(large.keystrokeMs) / Figures::maximum(small.keystrokeMs);
        table.add(QStringLiteral("Ouverture (médiane), grand index / petit"), data, open, 2,
                  QStringLiteral("≤ 2"), open <= 2);
        table.add(QStringLiteral("Frappe médiane, grand index / petit"), data, med, 2,
                  QStringLiteral("≤ 2"), med <= 2);
        table.add(QStringLiteral("Frappe max, grand index / petit"), data, max, 2,
                  QStringLiteral("≤ 2"), max <= 2);
    }
    // The cost of loading a whole result into a table model, set beside the paged model above.
    // These rows have no limit, as they describe the alternative and not the program.
    for (int size : sizes) {
        const SearchFigures f = search.value(size);
        table.add(QStringLiteral("Modèle de table sur tout le résultat : index entier (ms)"),
                  patients(size), f.tableModelAllMs, 0);
        table.add(
            QStringLiteral(
                "Modèle de table sur tout le résultat : mémoire résidente, index entier (Mio)"),
            patients(size), f.tableModelAllRss, 1);
        table.add(QStringLiteral("Modèle de table sur tout le résultat : « D » (ms)"),
                  patients(size), f.tableModelPrefixMs, 1);
        table.addText(QStringLiteral("Lignes commençant par « D »"), patients(size),
                      grouped(f.prefixRows));
    }
}

// Typing on the own schema and on one sorted apart, without and with the
// index that an administrator may add, beside the C client.
void addTypingRows(Figures::Table &table, const QList<int> &sizes,
                   const QMap<QString, TypingFigures> &typing)
{
    // The label already puts « and » around the whole, so only the spaces between words need
    // replacing: "un deux" becomes « un », « deux » once inserted.
    const QString words = QString::fromLatin1(SearchBench::TypedWords)
                              .replace(QLatin1Char(' '), QStringLiteral(" », « "));
    // Each key, followed by the size, must be spelt as main spells it when it fills the map:
    // own10000, apart10000, advised10000. A key that differs raises no error, its rows are just
    // left out.
    const struct
    {
        const char *key;
        const char *name;
    } layouts[] = {
        {"own", "schéma du projet"},
        {"apart", "trié à part"},
        {"advised", "trié à part + index conseillé"},
    };
    for (const auto &l : layouts) {
        for (int size : sizes) {
            const TypingFigures f = typing.value(QString::fromLatin1(l.key) + QString::number(size));
            // value() returns empty figures for a layout and size that were not measured. They are
            // skipped here, so that the table does not show zeros that look like results.
            if (f.oursMs.isEmpty())
                continue;
            // The names hold accented letters and need fromUtf8, while the keys above are plain
            // ASCII and can do with fromLatin1.
            const QString data = patients(size) + QStringLiteral(", ") + QString::fromUtf8(l.name);
            const double median = Figures::median(f.oursMs);
            const double max = Figures::maximum(f.oursMs);
            table.add(QStringLiteral("Frappe (« %1 » tapés et effacés, %2 frappes), médiane (ms)")
                          .arg(words)
                          .arg(f.oursMs.size()),
                      data, median, 2, QStringLiteral("< 16"), median < 16);
            table.add(QStringLiteral("Frappe, 90e centile (ms)"), data,
                      SearchBench::percentile(f.oursMs, 0.9), 2);
            table.add(QStringLiteral("Frappe, max (ms)"), data, max, 2, QStringLiteral("< 50"),
                      max < 50);
            // The client's figures are reduced in the same way as the program's, by median, 90th
            // percentile and maximum, so each row can be read against its counterpart above.
            table.add(QStringLiteral("Mêmes requêtes par le client C, médiane (ms)"), data,
                      Figures::median(f.clientMs), 2);
            table.add(QStringLiteral("Mêmes requêtes par le client C, 90e centile (ms)"), data,
                      SearchBench::percentile(f.clientMs, 0.9), 2);
            table.add(QStringLiteral("Mêmes requêtes par le client C, max (ms)"), data,
                      Figures::maximum(f.clientMs), 2);
            table.add(QStringLiteral("Page suivante de « M » au défilement, médiane de %1 (ms)")
                          .arg(f.nextPageMs.size()),
                      data, Figures::median(f.nextPageMs), 2);
            table.add(QStringLiteral("Référence : lire une fois la colonne de tri de chaque "
                                     "ligne de « M » par l'index cherché, client C (ms)"),
                      data, f.readAllOfMMs, 2);
            table.add(QStringLiteral("Mots tapés à %1 ms la touche : de la dernière touche à "
                                     "la liste du mot, médiane de %2 (ms)")
                          .arg(SearchBench::BurstKeyMs)
                          .arg(f.burstMs.size()),
                      data, Figures::median(f.burstMs), 2);
            table.add(QStringLiteral("Mots tapés à %1 ms la touche : idem, max (ms)")
                          .arg(SearchBench::BurstKeyMs),
                      data, Figures::maximum(f.burstMs), 2);
            // Mean number of lists read for each word typed in a burst: reads of 1, 2 and 3 over
            // three words give 2. A figure below the number of keys shows that some keystrokes did
            // not lead to a read of their own. No burst at all gives 0.
            double reads = 0;
            for (const double r : f.burstReads)
                reads += r;
            table.add(QStringLiteral("Mots tapés à %1 ms la touche : listes lues par mot "
                                     "(5 à 6 touches), moyenne")
                          .arg(SearchBench::BurstKeyMs),
                      data, f.burstReads.isEmpty() ? 0 : reads / f.burstReads.size(), 2);
        }
    }
}

// The rows follow the order of the map, so by growing number of alarms whatever the order given to
// --alarms.
void addFilingRows(Figures::Table &table, const QMap<int, FilingBench::Figures> &filing)
{
    for (auto it = filing.cbegin(); it != filing.cend(); ++it) {
        const int count = it.key();
        const FilingBench::Figures &f = it.value();
        const QString data = grouped(count) + QStringLiteral(" alarmes échues");
        // Alarms filed divided by the time of the best pass: 1000 filed in 0.5 s makes 2000 per
        // second, above the limit of 1000. A time of 0 gives a rate of 0, which misses the limit
        // instead of dividing by zero.
        const double oursRate = f.ours > 0 ? f.filedOurs / f.ours : 0;
        const double anchorRate = f.anchor > 0 ? f.filedAnchor / f.anchor : 0;
        table.add(QStringLiteral("Classement par notre classe, meilleur passage (alarmes/s)"), data,
                  oursRate, 0, QStringLiteral("≥ 1000"), oursRate >= 1000);
        table.add(QStringLiteral(
                      "Classement par le client C, mêmes transactions, une instruction à la fois, "
                      "meilleur passage (alarmes/s)"),
                  data, anchorRate, 0);
        // Here lower is better: 0.3 s for the program's class against 0.6 s for the C client gives
        // 0.5, within 0.6. The two rows that follow are also durations relative to that same
        // client, so the three can be compared directly.
        table.add(QStringLiteral("Durée du classement, notre classe / client C"), data, f.ratio(),
                  2, QStringLiteral("≤ 0,6"), f.ratio() <= 0.6);
        table.add(QStringLiteral("Ancienne unité (une transaction de 7 instructions par alarme, "
                                 "demandes de 100) par le client C, durée / client C"),
                  data, f.perAlarmRatio(), 2);
        table.add(QStringLiteral("Limite physique : mêmes lignes, insertions de 1 000 lignes, "
                                 "une transaction, durée / client C"),
                  data, f.limitRatio(), 2);
    }
}

// Conflicts between nodes are expected when readers on several nodes close
// together: the filing logs each one it sends again. Counted, not printed.
int clusterConflicts = 0;
// The handler that was in place before clusterMessages. It is null until main installs the latter,
// so clusterMessages must not be called by any other way.
QtMessageHandler defaultHandler = nullptr;

// Sorts the messages of the cluster run. Both the server's deadlock text and the filing's notice
// that it sends again are kept off the screen, but only the notice is counted, so that a conflict
// reported by both counts once. All other messages go on to the previous handler.
void clusterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Deadlock found"))
        || message.contains(QStringLiteral("après un conflit"))) {
        if (message.contains(QStringLiteral("après un conflit")))
            ++clusterConflicts;
        return;
    }
    defaultHandler(type, context, message);
}

} // namespace

// The special modes are tried in turn and each returns once its own table is printed; what is left
// is the full run, or the far-server one under --distance-only. A missing --settings or a failed
// connection gives status 2.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Mesures de la recherche de patients, "
                                                    "du classement et du démarrage du lecteur."));
    parser.addHelpOption();
    const QCommandLineOption settingsOption(
        QStringLiteral("settings"),
        QStringLiteral("Réglages de connexion d'un administrateur (INI, groupe [database])."),
        QStringLiteral("fichier"));
    const QCommandLineOption
        sizesOption(QStringLiteral("sizes"),
                    QStringLiteral("Tailles d'index de patients, séparées par des virgules."),
                    QStringLiteral("liste"), QStringLiteral("10000,100000,1000000"));
    const QCommandLineOption alarmsOption(QStringLiteral("alarms"),
                                          QStringLiteral("Nombres d'alarmes échues à classer."),
                                          QStringLiteral("liste"), QStringLiteral("1000,10000"));
    // ALARMES_SOURCE_DIR is a string literal set at build time and joined to the path by the
    // compiler, so the default schema is found from any working directory, as long as the sources
    // have not moved.
    const QCommandLineOption schemaOption(QStringLiteral("schema"),
                                          QStringLiteral(
                                              "Schéma des tables de l'application hôte."),
                                          QStringLiteral("fichier"),
                                          QStringLiteral(ALARMES_SOURCE_DIR
                                                         "/schema/host_schema.sql"));
    const QCommandLineOption reuseOption(QStringLiteral("reuse"),
                                         QStringLiteral(
                                             "Garder les index de patients déjà générés."));
    const QCommandLineOption rttOption(
        QStringLiteral("rtt"),
        QStringLiteral("Durées d'aller-retour du serveur lointain (relais à délai), en ms."),
        QStringLiteral("liste"), QStringLiteral("0,1,10,30"));
    const QCommandLineOption distanceOnlyOption(
        QStringLiteral("distance-only"),
        QStringLiteral("Seulement le tableau du serveur lointain (et la comparaison du classement "
                       "avec le client C qu'il cite)."));
    const QCommandLineOption clusterOption(
        QStringLiteral("cluster"),
        QStringLiteral(
            "Seulement le classement sur une grappe Galera : réglages d'un administrateur "
            "dont hostName liste les nœuds (hôte:port,hôte:port,...)."),
        QStringLiteral("fichier"));
    const QCommandLineOption textsOnlyOption(
        QStringLiteral("texts-only"),
        QStringLiteral("Seulement la saisie avec des textes longs (ouverture, frappe)."));
    const QCommandLineOption
        clusterAlarmsOption(QStringLiteral("cluster-alarms"),
                            QStringLiteral("Nombre d'alarmes échues à classer sur la grappe."),
                            QStringLiteral("nombre"), QStringLiteral("2000"));
    // Only the first value of the list is tested against 0 further down, so a 0 meant to turn the
    // measure off has to come first.
    const QCommandLineOption largeOption(
        QStringLiteral("large"),
        QStringLiteral("Tailles de la table Alarmes de la mesure du lecteur sur une grande table "
                       "(0 : pas de cette mesure)."),
        QStringLiteral("liste"), QStringLiteral("10000,1000000"));
    const QCommandLineOption searchOnlyOption(
        QStringLiteral("search-only"),
        QStringLiteral("Seulement la recherche de patients, sur le schéma du projet et sur "
                       "un index trié à part."));
    const QCommandLineOption largeOnlyOption(
        QStringLiteral("large-only"),
        QStringLiteral("Seulement la mesure du lecteur sur une grande table Alarmes."));
    const QCommandLineOption sessionOption(
        QStringLiteral("reader-session"),
        QStringLiteral("(interne) Une session du lecteur sur la base --database ; « effacer » "
                       "sur ce dossier."),
        QStringLiteral("dossier"));
    const QCommandLineOption databaseOption(QStringLiteral("database"),
                                            QStringLiteral("(interne) Base de la session."),
                                            QStringLiteral("base"));
    parser.addOptions({settingsOption, sizesOption, alarmsOption, schemaOption, reuseOption,
                       rttOption, distanceOnlyOption, clusterOption, clusterAlarmsOption,
                       textsOnlyOption, largeOption, largeOnlyOption, searchOnlyOption,
                       sessionOption, databaseOption});
    // Ends the process by itself on --help or an unknown option, so the code below sees only a
    // command line that could be parsed.
    parser.process(app);
    // This same program, started again by LargeBench as a child for one session. It must come
    // before everything else: the child's figures go to standard output, and it must not rebuild
    // the databases its parent is measuring on.
    if (parser.isSet(sessionOption)) {
        ConnectionSettings session = ConnectionSettings::fromFile(parser.value(settingsOption));
        session.databaseName = parser.value(databaseOption);
        return LargeBench::runSession(session, parser.value(sessionOption));
    }
    if (parser.isSet(clusterOption)) {
        // Installed before the measure starts, so that the first conflict is already counted. The
        // call returns the previous handler, which clusterMessages needs for the messages it
        // passes on.
        defaultHandler = qInstallMessageHandler(clusterMessages);
        ConnectionSettings nodes = ConnectionSettings::fromFile(parser.value(clusterOption));
        // An INI reader takes a list with commas for several values: the
        // host list is read whole.
        const QSettings ini(parser.value(clusterOption), QSettings::IniFormat);
        // A host name without a comma comes back as a list of one, so the same line serves one
        // node or several: the two values h1:3306 and h2:3306 are joined again into
        // h1:3306,h2:3306.
        nodes.hostName =
            ini.value(QStringLiteral("database/hostName")).toStringList().join(QLatin1Char(','));
        const ClusterBench::Results cluster =
            ClusterBench::measure(nodes, parser.value(schemaOption),
                                  parser.value(clusterAlarmsOption).toInt());
        QTextStream out(stdout);
        out << "Grappe Galera sur la boucle locale (Qt " << qVersion() << ")\n\n"
            << ClusterBench::markdown(cluster);
        std::fprintf(stderr,
                     "-- grappe : %d alarmes envoyées de nouveau après un conflit entre nœuds\n",
                     clusterConflicts);
        return 0;
    }
    // Asked for only here because the cluster mode above has a settings file of its own and does
    // without this one.
    if (!parser.isSet(settingsOption)) {
        std::fprintf(stderr, "--settings est obligatoire (voir scripts/bench).\n");
        return 2;
    }
    ConnectionSettings settings = ConnectionSettings::fromFile(parser.value(settingsOption));
    const QList<int> sizes = numbers(parser.value(sizesOption));
    const QList<int> alarmCounts = numbers(parser.value(alarmsOption));
    const QString schema = parser.value(schemaOption);
    const QString apartSchema = QStringLiteral(ALARMES_SOURCE_DIR
                                               "/schema/host_index_sorted_apart.sql");

    const QList<double> rtts = decimals(parser.value(rttOption));
    const bool distanceOnly = parser.isSet(distanceOnlyOption);

    CClient admin(settings);
    if (parser.isSet(textsOnlyOption)) {
        Figures::Table texts;
        settings.databaseName = QString();
        // The program's session has to be open before addTextRows, which creates the text database
        // and then moves that session to it.
        if (!CreateConnection(settings))
            return 2;
        addTextRows(texts, admin, settings, schema);
        QTextStream(stdout) << "Saisie avec des textes longs (Qt " << qVersion() << ")\n\n"
                            << texts.markdown();
        return 0;
    }
    const QList<int> largeSizes = numbers(parser.value(largeOption));
    QString largeTable;
    // Runs before the program's session is opened and before any patient index is built, as it
    // works in databases and processes of its own. With the default list both sizes are measured;
    // a leading 0, --distance-only or --search-only skips it.
    if (!distanceOnly && !parser.isSet(searchOnlyOption) && !largeSizes.isEmpty()
        && largeSizes.first() > 0) {
        const LargeBench::Results large =
            LargeBench::measure(admin, settings, schema, largeSizes,
                                QCoreApplication::applicationFilePath(),
                                parser.value(settingsOption));
        // Kept as text until the end, so that this table comes after the others in a full run. It
        // stays empty when the measure was skipped, and that is what the last test of main looks
        // at.
        largeTable = LargeBench::markdown(large);
        if (parser.isSet(largeOnlyOption)) {
            QTextStream(stdout) << "Le lecteur sur une grande table Alarmes (Qt " << qVersion()
                                << "), médianes de 3 sessions\n\n"
                                << largeTable;
            return 0;
        }
    }
    // The indexes must exist before CreateConnection below, which opens the session on the first
    // of them.
    if (!distanceOnly) {
        for (int size : sizes)
            preparePatients(admin, settings, schema, size, parser.isSet(reuseOption));
    }

    // The program's session, as CreateConnection opens it.
    Figures::Table table;
    settings.databaseName = distanceOnly ? QString() : patientDatabase(sizes.value(0, 0));
    if (!CreateConnection(settings))
        return 2;

    if (!distanceOnly) {
        QMap<int, SearchFigures> search;
        // Opens a first dialog before any size is measured, so that loading the fonts and the
        // style is shown on a row of its own and does not weigh on the first size's opening time.
        const double firstWindowMs = SearchBench::warmUp();
        // The sizes are gone through twice: the paged search for all of them, then the table
        // model. In a single loop, the memory taken by loading a whole index could still be held
        // when the next size's resident memory is read.
        for (int size : sizes) {
            progress(QStringLiteral("recherche sur %1 patients").arg(Figures::grouped(size)));
            useDatabase(patientDatabase(size));
            // search[size] creates the entry that the second loop completes. The name is passed
            // apart because settings still holds the database of the first size.
            SearchBench::measureOurs(search[size], settings, patientDatabase(size));
        }
        for (int size : sizes) {
            progress(QStringLiteral("modèle de table sur %1 patients").arg(Figures::grouped(size)));
            useDatabase(patientDatabase(size));
            SearchBench::measureTableModel(search[size]);
        }
        addSearchRows(table, sizes, search, firstWindowMs);
        QMap<QString, TypingFigures> typing;
        for (int size : sizes) {
            const QString own = patientDatabase(size), apart = apartDatabase(size);
            progress(QStringLiteral("frappe sur %1 patients, schéma du projet")
                         .arg(Figures::grouped(size)));
            useDatabase(own);
            SearchBench::measureTyping(typing[QStringLiteral("own%1").arg(size)], settings, own,
                                       SearchBench::Layout::Own);
            // The copy sorted apart is filled from the project's own index, which therefore has to
            // be ready. This step is done on every run, as --reuse concerns only preparePatients.
            admin.exec("CREATE DATABASE IF NOT EXISTS `" + apart.toUtf8()
                       + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
            {
                CClient client(settings, apart);
                const double seconds = PatientData::fillSortedApart(client, apartSchema, own);
                progress(QStringLiteral("index trié à part de %1 patients en %2 s")
                             .arg(Figures::grouped(size))
                             .arg(seconds, 0, 'f', 1));
            }
            // Measured without the advised index, then with it. setAdvisedIndex is called in both
            // cases, so that neither measure depends on what an earlier run left in the database.
            for (const bool advised : {false, true}) {
                {
                    CClient client(settings, apart);
                    PatientData::setAdvisedIndex(client, advised);
                }
                progress(QStringLiteral("frappe sur %1 patients, trié à part%2")
                             .arg(Figures::grouped(size),
                                  advised ? QStringLiteral(", index conseillé") : QString()));
                // The name is the same on both passes, but the call still closes and reopens the
                // session, so each measure starts on a new connection opened after the index was
                // changed.
                useDatabase(apart);
                SearchBench::measureTyping(
                    typing[QStringLiteral("%1%2").arg(advised ? "advised" : "apart").arg(size)],
                    settings, apart, SearchBench::Layout::SortedApart);
            }
        }
        addTypingRows(table, sizes, typing);
        // Leaves once both search parts are in the table, before the text and alarm databases are
        // dropped and made again.
        if (parser.isSet(searchOnlyOption)) {
            QTextStream(stdout) << "Recherche de patients (Qt " << qVersion() << ")\n\n"
                                << table.markdown();
            return 0;
        }
        progress(QStringLiteral("saisie avec des textes longs"));
        addTextRows(table, admin, settings, schema);
    }

    // Alarms: a database of their own with the host's record tables.
    admin.exec(QByteArray("DROP DATABASE IF EXISTS `") + AlarmDatabase + '`');
    admin.exec(QByteArray("CREATE DATABASE `") + AlarmDatabase
               + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
    // Opened on the database just created and kept to the end: it creates the tables, fills them
    // with due alarms and is also the client handed to FilingBench.
    CClient alarms(settings, QString::fromLatin1(AlarmDatabase));
    PatientData::createHostTables(alarms, schema);
    alarms.exec(AlarmTable::createStatement());
    // Takes the program's session off the last database measured, so that the reader and the
    // filing work on the same tables that the alarms client fills.
    useDatabase(QString::fromLatin1(AlarmDatabase));

    double readerStart = 0;
    const int readerAlarms = 10000;
    if (!distanceOnly) {
        progress(QStringLiteral("démarrage du lecteur"));
        // The start is timed on a table just filled and before any filing, so the reader finds its
        // due alarms still to be listed.
        ReaderBench::fillDueAlarms(alarms, readerAlarms, readerAlarms / 2);
        readerStart = ReaderBench::startMs();
    }

    QMap<int, FilingBench::Figures> filing;
    // With --distance-only, just the 1000 alarms whose ratio the far-server table quotes are
    // filed, whatever --alarms says.
    QList<int> filingCounts = distanceOnly ? QList<int>{ReferenceAlarms} : alarmCounts;
    for (int count : filingCounts) {
        progress(QStringLiteral("classement de %1 alarmes").arg(Figures::grouped(count)));
        // Filled again for each count, since the pass before it has filed its alarms and every
        // measure needs its own number of due ones.
        ReaderBench::fillDueAlarms(alarms, count, count / 2);
        filing[count] = FilingBench::measure(alarms, count);
    }
    if (!distanceOnly) {
        addFilingRows(table, filing);
        table.add(QStringLiteral("Démarrage du lecteur jusqu'à la liste affichée (ms)"),
                  Figures::grouped(readerAlarms) + QStringLiteral(" alarmes échues"), readerStart,
                  1);
    }

    // The far server: the programs' code through the delay proxy.
    Relay proxy(Relay::OnFailure::Exit);
    // The relay is started first, and its port is read only afterwards for the proxied settings.
    proxy.start(settings.hostName, settings.port);
    ConnectionSettings proxied = settings;
    // Given as an address and not as localhost, which the MariaDB client on Unix takes to mean the
    // local socket: it would then ignore the port and go round the relay, without any delay.
    proxied.hostName = QStringLiteral("127.0.0.1");
    proxied.port = proxy.port();
    proxied.databaseName = QString::fromLatin1(DistanceDatabase);
    // Receives both settings: the direct ones and the proxied copy, which differs only in host,
    // port and database, so the account and the other options stay the same.
    const DistanceBench::Results distance = DistanceBench::measure(admin, settings, schema, proxied,
                                                                   proxy, rtts);
    // The filing comparison quoted beside the far-server figures: 1000 alarms if they were
    // measured, otherwise the smallest count. So --alarms 5000,2000 quotes 2000. An empty map
    // gives 0, since firstKey needs at least one entry, and the ratio passed below is then 0 too.
    const int referenceCount = filing.contains(ReferenceAlarms)
                                   ? ReferenceAlarms
                                   : (filing.isEmpty() ? 0 : filing.firstKey());

    QTextStream out(stdout);
    out << "Serveur lointain : le code des programmes (Qt " << qVersion()
        << ") à travers le relais à délai, par durée d'aller-retour\n\n"
        << DistanceBench::markdown(distance,
                                   referenceCount ? filing.value(referenceCount).ratio() : 0,
                                   referenceCount);
    // Message boxes that came up during the measures are listed with the results, because a figure
    // taken while one was displayed should not be read like the others.
    if (!distance.boxes.isEmpty()) {
        out << "\nMessages affichés pendant les mesures :\n";
        for (const QString &box : distance.boxes)
            out << "- " << box << '\n';
    }
    if (!distanceOnly)
        out << "\nRecherche, classement et démarrage, connexion directe au serveur\n\n"
            << table.markdown();
    if (!largeTable.isEmpty())
        out << "\nLe lecteur sur une grande table Alarmes, médianes de 3 sessions\n\n"
            << largeTable;
    // The status says that the measures ran to the end, not that the limits were met: a missed
    // limit shows only in the tables.
    return 0;
}
