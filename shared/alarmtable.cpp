// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/alarmtable.h"

#include <QStringList>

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

QString columnList(std::initializer_list<Column> columns, const QString &separator)
{
    QStringList names;
    if (columns.size() == 0) {
        for (int column = 0; column < ColumnCount; ++column)
            names << QLatin1String(columnName(Column(column)));
    }
    for (const Column column : columns)
        names << QLatin1String(columnName(column));
    return names.join(separator);
}

} // namespace AlarmTable
