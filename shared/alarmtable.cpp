// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/alarmtable.h"

namespace AlarmTable {

const char *const CreateStatement =
    "CREATE TABLE Alarmes (ID_Primkey BIGINT(20) NOT NULL AUTO_INCREMENT,"
    "TextAlarme LONGTEXT COLLATE utf8_unicode_ci NULL,"
    "Alarm_Date DATE NULL,"
    "Alarm_AlarmDate DATE NULL,"
    "Nom VARCHAR(50) COLLATE utf8_unicode_ci NULL,"
    "Prenom VARCHAR(50) COLLATE utf8_unicode_ci NULL,"
    "Alarm_IDDos VARCHAR(30) NULL,"
    "Alarm_valid BOOL NULL,"
    "PRIMARY KEY(ID_Primkey));";

const char *columnName(Column column)
{
    static const char *const Names[ColumnCount] = {
        "ID_Primkey", "TextAlarme", "Alarm_Date",  "Alarm_AlarmDate",
        "Nom",        "Prenom",     "Alarm_IDDos", "Alarm_valid",
    };
    return column >= 0 && column < ColumnCount ? Names[column] : "";
}

} // namespace AlarmTable
