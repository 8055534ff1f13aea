// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMTABLE_H
#define ALARMES_ALARMTABLE_H

#include <QString>

#include <initializer_list>

// The alarm table shared by the three programs. Its column order is fixed,
// that of createStatement(); code names a column through Column, never by a
// bare position. The declaration is written in shared/alarmstore.cpp, beside
// every statement on the table (AlarmStore).
namespace AlarmTable {

// The creation statement of the table, built from the columns' declaration:
// "CREATE TABLE Alarmes (ID_Primkey BIGINT(20) NOT NULL AUTO_INCREMENT,...,
// PRIMARY KEY(ID_Primkey));", made on the first call.
const char *createStatement();

// The columns, in table order, named as the table names them.
enum Column {
    ID_Primkey = 0,
    TextAlarme = 1,
    Alarm_Date = 2,
    Alarm_AlarmDate = 3,
    Nom = 4,
    Prenom = 5,
    Alarm_IDDos = 6,
    Alarm_valid = 7,
    ColumnCount
};

// The name of a column in the table, as in its statements and headers.
const char *columnName(Column column);

// The type of a column as the server describes the table (SHOW CREATE
// TABLE), lower case and without an integer's display width: "bigint",
// "varchar(50)", "tinyint(1)".
const char *describedType(Column column);

// The names of the columns, in the order given, joined by the separator: the
// column list of a statement. Without columns: every column, in table order.
QString columnList(std::initializer_list<Column> columns = {},
                   const QString &separator = QStringLiteral(", "));

// Sizes of the text columns, in characters.
constexpr int NomLength = 50;
constexpr int PrenomLength = 50;
constexpr int IdDosLength = 30;

} // namespace AlarmTable

#endif
