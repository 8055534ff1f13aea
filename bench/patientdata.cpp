// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/patientdata.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/cclient.h"

namespace PatientData {

namespace {

// The most common French family names, most common first; a name of rank r
// is borne by about 0.17 % / sqrt(r / 2) of the population, Martin by
// 0.38 %, which gives these names about 5 % of all patients.
const char *const CommonNames[] = {
    "Martin",    "Bernard",    "Thomas",      "Petit",       "Robert",    "Richard",   "Durand",
    "Dubois",    "Moreau",     "Laurent",     "Simon",       "Michel",    "Lefebvre",  "Leroy",
    "Roux",      "David",      "Bertrand",    "Morel",       "Fournier",  "Girard",    "Bonnet",
    "Dupont",    "Lambert",    "Fontaine",    "Rousseau",    "Vincent",   "Muller",    "Lefèvre",
    "Faure",     "André",      "Mercier",     "Blanc",       "Guérin",    "Boyer",     "Garnier",
    "Chevalier", "François",   "Legrand",     "Gauthier",    "Garcia",    "Perrin",    "Robin",
    "Clément",   "Morin",      "Nicolas",     "Henry",       "Roussel",   "Mathieu",   "Gautier",
    "Masson",    "Marchand",   "Duval",       "Denis",       "Dumont",    "Marie",     "Lemaire",
    "Noël",      "Meyer",      "Dufour",      "Meunier",     "Brun",      "Blanchard", "Giraud",
    "Joly",      "Rivière",    "Lucas",       "Brunet",      "Gaillard",  "Barbier",   "Arnaud",
    "Martinez",  "Gérard",     "Roche",       "Renard",      "Schmitt",   "Roy",       "Leroux",
    "Colin",     "Vidal",      "Caron",       "Picard",      "Roger",     "Fabre",     "Aubert",
    "Lemoine",   "Renaud",     "Dumas",       "Lacroix",     "Olivier",   "Philippe",  "Bourgeois",
    "Pierre",    "Benoît",     "Rey",         "Leclerc",     "Payet",     "Rolland",   "Leclercq",
    "Guillaume", "Lecomte",    "Lopez",       "Jean",        "Dupuy",     "Guillot",   "Hubert",
    "Berger",    "Carpentier", "Sanchez",     "Dupuis",      "Moulin",    "Louis",     "Deschamps",
    "Huet",      "Vasseur",    "Perez",       "Boucher",     "Fleury",    "Royer",     "Klein",
    "Jacquet",   "Adam",       "Paris",       "Poirier",     "Marty",     "Aubry",     "Guyot",
    "Carré",     "Charles",    "Renault",     "Charpentier", "Ménard",    "Maillard",  "Baron",
    "Bertin",    "Bailly",     "Hervé",       "Schneider",   "Fernandez", "Le Gall",   "Collet",
    "Léger",     "Bouvier",    "Julien",      "Prévost",     "Millet",    "Perrot",    "Daniel",
    "Le Roux",   "Cousin",     "Germain",     "Breton",      "Besson",    "Langlois",  "Rémy",
    "Le Goff",   "Pelletier",  "Lévêque",     "Perrier",     "Leblanc",   "Barré",     "Lebrun",
    "Marchal",   "Weber",      "Mallet",      "Hamon",       "Boulanger", "Jacob",     "Monnier",
    "Michaud",   "Rodriguez",  "Guichard",    "Gillet",      "Étienne",   "Grondin",   "Poulain",
    "Tessier",   "Chevallier", "Collin",      "Chauvin",     "Da Silva",  "Bouchet",   "Gay",
    "Lemaître",  "Bénard",     "Maréchal",    "Humbert",     "Reynaud",   "Antoine",   "Hoarau",
    "Perret",    "Barthélémy", "Cordier",     "Pichon",      "Lejeune",   "Gilbert",   "Lamy",
    "Delaunay",  "Pasquier",   "Carlier",     "Laporte",     "D'Almeida", "D'Amico",   "D'Angelo",
    "D'Hondt",   "Du Pont",    "De Oliveira",
};

// Drawn with equal chance by firstName(), so unlike CommonNames the order carries no weight; a
// repeated entry would double its share.
const char *const FirstNames[] = {
    "Jean",    "Marie",     "Pierre",    "Michel",   "Philippe",  "Nathalie",  "Isabelle",
    "Alain",   "Sylvie",    "Catherine", "Patrick",  "Françoise", "Nicolas",   "Christophe",
    "Martine", "Christine", "Daniel",    "Bernard",  "Sophie",    "Stéphane",  "Monique",
    "Valérie", "Éric",      "Sandrine",  "Frédéric", "Jacques",   "Laurent",   "Céline",
    "Julien",  "Anne",      "Thomas",    "Camille",  "Léa",       "Manon",     "Chloé",
    "Emma",    "Lucas",     "Hugo",      "Louis",    "Gabriel",   "Jules",     "Arthur",
    "Inès",    "Jade",      "Louise",    "Alice",    "Zoé",       "Élodie",    "Aurélie",
    "Mathieu", "Sébastien", "Olivier",   "Thierry",  "Pascal",    "Dominique", "Claude",
    "Josiane", "Gisèle",    "Yvonne",    "René",     "Marcel",    "André",     "Paulette",
    "Jeanne",  "Germaine",  "Hélène",    "Agnès",    "Benoît",    "Rémi",      "Loïc",
    "Maëlle",  "Noémie",    "Gaëlle",    "Hervé",    "Joël",      "Anaïs",     "Mélanie",
    "Jérôme",  "François",
};

// Initials of French family names, per ten thousand; the particles below
// ("De ", "D'", "Du ") bring D to its usual share.
struct Initial
{
    char letter;
    int weight;
};
// The weights are relative: wordWithInitial() draws over their sum, 8655, so B comes up 960 times
// in 8655, about 11 %.
const Initial Initials[] = {
    {'B', 960}, {'M', 890}, {'L', 860}, {'C', 760}, {'D', 450}, {'G', 690}, {'P', 660},
    {'R', 570}, {'S', 360}, {'F', 360}, {'T', 350}, {'H', 320}, {'V', 310}, {'A', 300},
    {'J', 180}, {'N', 150}, {'E', 110}, {'K', 90},  {'O', 60},  {'W', 50},  {'I', 30},
    {'Q', 30},  {'Y', 30},  {'Z', 30},  {'U', 20},  {'X', 5},
};

// The order matters at the start: inventName() takes the vowel after "D'" from the first four
// entries, so these must stay single letters that can be capitalised.
const char *const Vowels[] = {"a", "e",  "i",  "o",  "ou", "au", "eau", "é",
                              "u", "ai", "ie", "an", "in", "on", "en",  "oi"};
const char *const Consonants[] = {"b", "c", "d",  "f",  "g",  "l",  "m",  "n",  "p",  "r",  "s",
                                  "t", "v", "ch", "br", "tr", "gr", "ss", "ll", "rr", "nn", "j"};
// Two of the 28 entries are empty, so about one word in 14 gets no ending.
const char *const Endings[] = {"",    "",    "t",   "n",   "r",   "s",   "x",  "d", "ier", "ault",
                               "eau", "in",  "on",  "et",  "and", "ard", "ot", "y", "el",  "ac",
                               "ès",  "oux", "ain", "ert", "ois", "ez",  "ic", "ec"};

// Takes the array by reference, so that passing a pointer fails to compile instead of giving a
// wrong count.
template<typename T, size_t N>
constexpr size_t countOf(const T (&)[N])
{
    return N;
}

// Draws the fields of one patient at a time. All methods share one random engine, so the rows
// depend on the seed and on the order of the calls: a draw added, removed or moved changes every
// value after it.
class Generator
{
public:
    explicit Generator(quint64 seed)
        : rng(seed)
    {
        // Common names.
        double total = 0;
        // Running sums of the shares, by rank from 1: Martin ends at 0.0038, Bernard (r = 2, share
        // 0.0017) at 0.0055, and so on. familyName() searches these sums, so they must stay in
        // ascending order.
        for (size_t r = 1; r <= countOf(CommonNames); ++r) {
            total += r == 1 ? 0.0038 : 0.0017 / std::sqrt(double(r) / 2.0);
            commonCumul.push_back(total);
        }
        // Equal to the last running sum, so a draw below it is sure to find a name in commonCumul.
        commonShare = total;
        // The rarer names: a pool of 300 000 whose frequencies fall slowly,
        // from about 30 bearers per million patients for the first to 2
        // for the last, below the least common of the names above.
        const int pool = 300000;
        // These sums are not scaled to 1; familyName() multiplies its draw by the last one
        // instead. The offset of 1000 flattens the curve: the first weight is 1/sqrt(1001), about
        // 17 times the last, 1/sqrt(301000).
        double t = 0;
        for (int k = 1; k <= pool; ++k) {
            t += 1.0 / std::sqrt(double(k + 1000));
            tailCumul.push_back(t);
        }
        int initialTotal = 0;
        for (const Initial &i : Initials) {
            initialTotal += i.weight;
            initialCumul.push_back(initialTotal);
        }
        // One empty string per rare rank; empty means that no name has been invented for it yet.
        tailNames.resize(pool);
    }

    // A first draw decides between the common names and the rare pool. For the pool, a second draw
    // picks the rank, and the rank's name is invented at its first use and kept, so that later
    // bearers share it.
    QString familyName()
    {
        const double u = uniform(rng);
        if (u < commonShare) {
            // Finds the first sum that reaches u: 0.005 lies above 0.0038 and below 0.0055, which
            // gives index 1, Bernard.
            const auto it = std::lower_bound(commonCumul.begin(), commonCumul.end(), u);
            return QString::fromUtf8(CommonNames[it - commonCumul.begin()]);
        }
        const double v = uniform(rng) * tailCumul.back();
        const size_t k = size_t(std::lower_bound(tailCumul.begin(), tailCumul.end(), v)
                                - tailCumul.begin());
        // A reference, so that the invented name is stored in the pool. The min keeps the index
        // inside the vector even if the search ends past the last sum.
        QString &name = tailNames[std::min(k, tailNames.size() - 1)];
        // Inventing on demand spends draws, so the moment a rank first appears also shapes the
        // values that follow. Nothing checks for duplicates: two ranks may get the same name.
        if (name.isEmpty())
            name = inventName();
        return name;
    }

    QString firstName() { return QString::fromUtf8(FirstNames[pick(countOf(FirstNames))]); }

    QString identifier()
    {
        const quint64 a = rng(), b = rng();
        char buffer[40];
        // Spreads the 128 drawn bits over groups of 8, 4, 4, 4 and 12 hexadecimal digits. With the
        // hyphens that makes 36 characters and the final zero, which fit in the buffer.
        std::snprintf(buffer, sizeof buffer, "%08llX-%04llX-%04llX-%04llX-%012llX",
                      (unsigned long long)(a >> 32), (unsigned long long)((a >> 16) & 0xFFFF),
                      (unsigned long long)(a & 0xFFFF), (unsigned long long)(b >> 48),
                      (unsigned long long)(b & 0xFFFFFFFFFFFFULL));
        return QString::fromLatin1(buffer);
    }

    // Counts in years of 365 days from 1920-01-01 to 2023-12-31, so 29 February does not occur and
    // each date is valid. Day 800 gives year 1922 and day of year 70; less 31 and 28, 11 remain in
    // March: 1922-03-12.
    QString birthDate()
    {
        const int day = int(pick(365 * 104));
        const int year = 1920 + day / 365;
        const int dayOfYear = day % 365;
        static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int month = 0, d = dayOfYear;
        // Stops within the table, because dayOfYear is at most 364 and the months add up to 365.
        while (d >= monthDays[month]) {
            d -= monthDays[month];
            ++month;
        }
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month + 1, d + 1);
        return QString::fromLatin1(buffer);
    }

private:
    // Gives 0 to n - 1; n must not be zero. The bias of the modulo is negligible for the small
    // ranges used here against 64 random bits.
    size_t pick(size_t n) { return size_t(rng() % n); }

    QString syllables(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i) {
            s += QString::fromUtf8(Consonants[pick(countOf(Consonants))]);
            s += QString::fromUtf8(Vowels[pick(countOf(Vowels))]);
        }
        return s;
    }

    // Builds a capital initial, a vowel, up to two more syllables and an ending: M, "ou", "li" and
    // "n" make "Moulin".
    QString wordWithInitial()
    {
        const int w = int(pick(size_t(initialCumul.back())));
        // upper_bound, as w starts at 0: 0 to 959 give B and 960 gives M. lower_bound would hand
        // 960 to B as well.
        const size_t i = size_t(std::upper_bound(initialCumul.begin(), initialCumul.end(), w)
                                - initialCumul.begin());
        const char initial = Initials[i].letter;
        QString word(QChar::fromLatin1(initial));
        const bool vowelInitial = QByteArray("AEIOUY").contains(initial);
        // Keeps the initial from running straight into the vowel added next; Y counts as a vowel
        // here.
        if (vowelInitial)
            word += QString::fromUtf8(Consonants[pick(countOf(Consonants))]);
        word += QString::fromUtf8(Vowels[pick(countOf(Vowels))]);
        word += syllables(int(pick(3)));
        word += QString::fromUtf8(Endings[pick(countOf(Endings))]);
        return word;
    }

    // Out of 1000 rare names, about 30 begin with "Le ", 10 with "De ", 7 with "D'" and 5 with "Du
    // ", 20 are hyphenated and the rest are plain words. The limits are cumulative, so changing
    // one share shifts the tests after it.
    QString inventName()
    {
        const size_t form = pick(1000);
        if (form < 30)
            return QStringLiteral("Le ") + wordWithInitial();
        if (form < 40)
            return QStringLiteral("De ") + wordWithInitial();
        if (form < 47) {
            // The word serves for its tail alone: its initial is dropped and a capital vowel put
            // in its place, so "Moulin" with "a" becomes "D'Aoulin".
            QString w = wordWithInitial();
            return QStringLiteral("D'") + QString::fromUtf8(Vowels[pick(4)]).toUpper()
                   + w.mid(1).toLower();
        }
        if (form < 52)
            return QStringLiteral("Du ") + wordWithInitial();
        if (form < 72)
            return wordWithInitial() + QLatin1Char('-') + wordWithInitial();
        return wordWithInitial();
    }

    std::mt19937_64 rng;
    std::uniform_real_distribution<double> uniform{0.0, 1.0};
    std::vector<double> commonCumul, tailCumul;
    std::vector<int> initialCumul;
    std::vector<QString> tailNames;
    double commonShare = 0;
};

// Sends the schema file one statement at a time. A statement ends where a line ends with a
// semicolon, so the file must close each one that way; text after the last such line is not sent.
void createTablesFrom(CClient &client, const QString &schemaFile)
{
    QFile schema(schemaFile);
    if (!schema.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "Schéma illisible : %s\n", qUtf8Printable(schemaFile));
        std::exit(2);
    }
    QByteArray statement;
    const QList<QByteArray> lines = schema.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // Skipped before the semicolon test, so that a comment line ending in one does not cut a
        // statement in two.
        if (line.trimmed().startsWith("--"))
            continue;
        statement += line + '\n';
        if (line.trimmed().endsWith(';')) {
            client.exec(statement.trimmed());
            statement.clear();
        }
    }
}

} // namespace

void createHostTables(CClient &client, const QString &schemaFile)
{
    createTablesFrom(client, schemaFile);
}

// The time returned covers creating the tables, generating the rows, loading them and building the
// index. With a count of zero or less the table stays empty but is still indexed.
double fill(CClient &client, const QString &schemaFile, int count, quint64 seed)
{
    QElapsedTimer timer;
    timer.start();
    createHostTables(client, schemaFile);
    // Loading runs faster without the secondary index; it is built once at
    // the end, as the host's table has it.
    client.exec("ALTER TABLE IndexNomPrenom DROP INDEX idx_nomdos");

    Generator gen(seed);
    const int batch = 5000;
    // Comes after the DROP INDEX, since ALTER TABLE commits implicitly in MySQL and MariaDB. One
    // transaction spares a commit for each INSERT.
    client.exec("START TRANSACTION");
    for (int start = 0; start < count; start += batch) {
        QByteArray sql =
            "INSERT INTO IndexNomPrenom (FchGnrl_IDDos, FchGnrl_NomDos, FchGnrl_Prenom, "
            "FchGnrl_Type, FchGnrl_DateNais) VALUES ";
        sql.reserve(batch * 130);
        // The last batch may be short: 12000 patients go in as 5000, 5000 and 2000.
        const int end = std::min(count, start + batch);
        for (int i = start; i < end; ++i) {
            if (i > start)
                sql += ',';
            sql += '(';
            // Each field is drawn in its own statement, which fixes the order of the draws. Names
            // can hold an apostrophe, as D'Almeida does, and so pass through quote(); the birth
            // date is digits and hyphens and is written directly.
            sql += client.quote(gen.identifier());
            sql += ',';
            sql += client.quote(gen.familyName());
            sql += ',';
            sql += client.quote(gen.firstName());
            sql += ",'P','";
            sql += gen.birthDate().toLatin1();
            sql += "')";
        }
        client.exec(sql);
    }
    client.exec("COMMIT");
    client.exec("ALTER TABLE IndexNomPrenom ADD INDEX idx_nomdos (FchGnrl_NomDos)");
    // Refreshes the index statistics after the bulk load, so that the optimizer plans the measured
    // queries on the real distribution.
    client.exec("ANALYZE TABLE IndexNomPrenom");
    return timer.elapsed() / 1000.0;
}

// The current database must not be `from`: its IndexNomPrenom is dropped first, and the rows are
// then read from the other one.
double fillSortedApart(CClient &client, const QString &apartSchemaFile, const QString &from)
{
    QElapsedTimer timer;
    timer.start();
    client.exec("DROP TABLE IF EXISTS IndexNomPrenom");
    createTablesFrom(client, apartSchemaFile);
    client.exec("ALTER TABLE IndexNomPrenom DROP INDEX idx_nom, DROP INDEX idx_nomdos");
    // The source's one name column feeds two: copied as written into FchGnrl_Nom, and in capitals
    // into FchGnrl_NomDos, so "Lefèvre" is also stored as "LEFÈVRE".
    client.exec("INSERT INTO IndexNomPrenom (FchGnrl_IDDos, FchGnrl_Nom, FchGnrl_Prenom, "
                "FchGnrl_Type, FchGnrl_DateNais, FchGnrl_NomDos) SELECT FchGnrl_IDDos, "
                "FchGnrl_NomDos, FchGnrl_Prenom, FchGnrl_Type, FchGnrl_DateNais, "
                "UPPER(FchGnrl_NomDos) FROM `"
                + from.toUtf8() + "`.IndexNomPrenom");
    client.exec("ALTER TABLE IndexNomPrenom ADD INDEX idx_nom (FchGnrl_Nom), "
                "ADD INDEX idx_nomdos (FchGnrl_NomDos)");
    client.exec("ANALYZE TABLE IndexNomPrenom");
    return timer.elapsed() / 1000.0;
}

void setAdvisedIndex(CClient &client, bool present)
{
    // STATISTICS holds one row per indexed column, so this two-column index counts as 2; hence the
    // test for more than zero.
    const bool there =
        client
            .scalar("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                    "DATABASE() AND TABLE_NAME = 'IndexNomPrenom' AND INDEX_NAME = "
                    "'idx_nomdos_nom'")
            .toInt()
        > 0;
    // Makes repeated calls harmless: adding an index that exists, or dropping one that does not,
    // would be an SQL error.
    if (present == there)
        return;
    client.exec(present ? "ALTER TABLE IndexNomPrenom ADD INDEX idx_nomdos_nom "
                          "(FchGnrl_NomDos, FchGnrl_Nom)"
                        : "ALTER TABLE IndexNomPrenom DROP INDEX idx_nomdos_nom");
    client.exec("ANALYZE TABLE IndexNomPrenom");
}

} // namespace PatientData
