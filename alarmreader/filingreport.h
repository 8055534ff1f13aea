// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILINGREPORT_H
#define ALARMES_FILINGREPORT_H

#include <QString>

#include "alarmreader/filing.h"

// What the reader tells the user of a filing that did not file every due
// alarm, without any window: the window shows the text in its box.
namespace FilingReport {

// The text of "Classement incomplet": why nothing was filed, or how many
// alarms are left and why, and the server's error that explains it.
QString incompleteText(const Filing::Summary &summary);

} // namespace FilingReport

#endif
