// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/figures.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <unistd.h>

namespace Figures {

// Sorts its own copy, so the caller's list keeps its order. An even count gives the mean of the
// two middle values, {4, 1, 3, 2} giving 2.5, and an empty list gives 0.
double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

double maximum(const QVector<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    // The second field of statm is the resident size in pages: 25600 pages of 4096 bytes make 100
    // MiB.
    return fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

QString grouped(qint64 n)
{
    QString digits = QString::number(n);
    // Going from the right keeps the positions still to come valid: for 1000000 the spaces go in
    // at 4, then at 1.
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(' '));
    return digits;
}

void Table::add(const QString &measure, const QString &data, double value, int decimals,
                const QString &target, int verdict)
{
    Row row{measure, data, QString::number(value, 'f', decimals), target, QString()};
    // A negative verdict leaves the cell empty, 0 gives "NON", and a positive one "oui".
    if (verdict >= 0)
        row.held = verdict ? QStringLiteral("oui") : QStringLiteral("NON");
    rows.append(row);
}

void Table::addText(const QString &measure, const QString &data, const QString &value)
{
    rows.append(Row{measure, data, value, QString(), QString()});
}

QString Table::markdown() const
{
    QStringList lines;
    lines << QStringLiteral("| Mesure | Données | Valeur | Cible | Tenue |")
          << QStringLiteral("|---|---|--:|---|---|");
    // One arg() call fills the five places together, so a "%1" inside a value is not replaced in
    // turn.
    for (const Row &r : rows)
        lines << QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                     .arg(r.measure, r.data, r.value, r.target, r.held);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace Figures
