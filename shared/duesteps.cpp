// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/duesteps.h"

namespace DueSteps {

// Gives each quick step its French label and its target day through two parallel switches; a new
// Step needs a case in both, or it gets an empty label and leaves the day unmoved.
QString label(Step step)
{
    switch (step) {
    case Week:
        return QStringLiteral("+1 sem.");
    case Month:
        return QStringLiteral("+1 mois");
    case ThreeMonths:
        return QStringLiteral("+3 mois");
    case SixMonths:
        return QStringLiteral("+6 mois");
    case Year:
        return QStringLiteral("+1 an");
    }
    return QString();
}

QDate after(Step step, const QDate &from)
{
    switch (step) {
    case Week:
        return from.addDays(7);
    case Month:
        return from.addMonths(1);
    case ThreeMonths:
        return from.addMonths(3);
    case SixMonths:
        return from.addMonths(6);
    // From 29 February, a year later is 28 February.
    case Year:
        return from.addYears(1);
    }
    return from;
}

} // namespace DueSteps
