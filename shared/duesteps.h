// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_DUESTEPS_H
#define ALARMES_DUESTEPS_H

#include <QDate>
#include <QString>

// The quick steps of a due day, counted from a given day (today): the
// entry's buttons and the reader's "Reporter" offer the same ones.
namespace DueSteps {

enum Step { Week, Month, ThreeMonths, SixMonths, Year };

// Every step, shortest first.
constexpr Step All[] = {Week, Month, ThreeMonths, SixMonths, Year};

// "+1 sem.", "+1 mois", "+3 mois", "+6 mois", "+1 an".
QString label(Step step);

// The day that step after `from`: the 31 January and one month give the
// last day of February.
QDate after(Step step, const QDate &from);

} // namespace DueSteps

#endif
