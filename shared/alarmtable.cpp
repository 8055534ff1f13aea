// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/alarmtable.h"

#include <QByteArray>
#include <QStringList>

namespace AlarmTable {

namespace {

// One column of the table: its name, its definition in the creation
// statement, and its type as the server describes it (SHOW CREATE TABLE,
// lower case, without the display width of an integer).
struct ColumnDeclaration
{
    const char *name;
    const char *definition;
    const char *describedType;
};

// The table's columns, in table order: everything else is built from them.
const ColumnDeclaration Columns[ColumnCount] = {
    {"ID_Primkey", "BIGINT(20) NOT NULL AUTO_INCREMENT", "bigint"},
    {"TextAlarme", "LONGTEXT COLLATE utf8_unicode_ci NULL", "longtext"},
    {"Alarm_Date", "DATE NULL", "date"},
    {"Alarm_AlarmDate", "DATE NULL", "date"},
    {"Nom", "VARCHAR(50) COLLATE utf8_unicode_ci NULL", "varchar(50)"},
    {"Prenom", "VARCHAR(50) COLLATE utf8_unicode_ci NULL", "varchar(50)"},
    {"Alarm_IDDos", "VARCHAR(30) NULL", "varchar(30)"},
    {"Alarm_valid", "BOOL NULL", "tinyint(1)"},
};

const char *const TableName = "Alarmes";
const char *const PrimaryKey = "PRIMARY KEY(ID_Primkey)";

// "CREATE TABLE Alarmes (column definition,...,PRIMARY KEY(...));", built
// once, on first use.
const QByteArray &createStatementText()
{
    static const QByteArray text = [] {
        QByteArray statement = QByteArray("CREATE TABLE ") + TableName + " (";
        for (const ColumnDeclaration &column : Columns)
            statement += QByteArray(column.name) + ' ' + column.definition + ',';
        return statement + PrimaryKey + ");";
    }();
    return text;
}

} // namespace

const char *createStatement()
{
    return createStatementText().constData();
}

const char *columnName(Column column)
{
    return column >= 0 && column < ColumnCount ? Columns[column].name : "";
}

const char *describedType(Column column)
{
    return column >= 0 && column < ColumnCount ? Columns[column].describedType : "";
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
