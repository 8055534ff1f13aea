// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_FIGURES_H
#define ALARMES_BENCH_FIGURES_H

#include <QList>
#include <QString>
#include <QVector>

// Small helpers of the benchmark: statistics, resident memory and the one
// table of figures it prints.
namespace Figures {

double median(QVector<double> values);
double maximum(const QVector<double> &values);
// Resident memory of this process, in MiB.
double residentMiB();

struct Row
{
    QString measure;
    QString data;
    QString value;
    QString target;
    // "oui", "NON", or empty when the row has no target.
    QString held;
};

class Table
{
public:
    void add(const QString &measure, const QString &data, double value, int decimals,
             const QString &target = QString(), int verdict = -1);
    void addText(const QString &measure, const QString &data, const QString &value);
    // A markdown table, so that it can go into docs/performance.md as it stands.
    QString markdown() const;

private:
    QList<Row> rows;
};

// 1000000 -> "1 000 000".
QString grouped(qint64 n);

} // namespace Figures

#endif
