#include "checkedtablemodel.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QtGlobal>

#include "reconnect.h"
#include "sqltext.h"

CheckedTableModel::CheckedTableModel(QObject *parent)
    : QSqlTableModel(parent, QSqlDatabase())
{
}

bool CheckedTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const bool accepted = QSqlTableModel::setData(index, value, role);
    if (accepted && role == Qt::EditRole)
        editedRows.insert(index.row());
    return accepted;
}

bool CheckedTableModel::submit()
{
    // A lost session is opened again before the edit is sent; if the server
    // stays unreachable, the write below fails and says so.
    if (!editedRows.isEmpty())
        ensureConnection();
    if (QSqlTableModel::submit()) {
        editedRows.clear();
        return true;
    }
    const QString error = SqlText::errorText(lastError());
    qWarning("Modification refusée par le serveur (table %s) : %s", qUtf8Printable(tableName()),
             qUtf8Printable(error));
    // Drop the refused values and show what the table really holds, so that
    // nothing on screen looks stored when it is not.
    const QSet<int> rows = editedRows;
    editedRows.clear();
    revertAll();
    for (const int row : rows)
        selectRow(row);
    emit submitRefused(error);
    return false;
}

bool CheckedTableModel::updateRowInTable(int row, const QSqlRecord &values)
{
    QSqlRecord changed(values);
    emit beforeUpdate(row, changed);

    // The driver writes the statement with placeholders; the values are
    // bound, and a NULL key part becomes "IS NULL" with nothing to bind.
    const QSqlRecord key = primaryValues(row);
    QSqlDriver *driver = database().driver();
    const QString set = driver->sqlStatement(QSqlDriver::UpdateStatement, tableName(), changed, true);
    const QString where = driver->sqlStatement(QSqlDriver::WhereStatement, tableName(), key, true);
    if (set.isEmpty() || where.isEmpty() || row < 0 || row >= rowCount()) {
        setLastError(QSqlError(QStringLiteral("No Fields to update"), QString(),
                               QSqlError::StatementError));
        return false;
    }

    QSqlQuery update(database());
    if (!update.prepare(set + QLatin1Char(' ') + where)) {
        setLastError(update.lastError());
        return false;
    }
    for (int i = 0; i < changed.count(); ++i) {
        if (changed.isGenerated(i))
            update.addBindValue(changed.value(i));
    }
    for (int i = 0; i < key.count(); ++i) {
        if (key.isGenerated(i) && !key.isNull(i))
            update.addBindValue(key.value(i));
    }
    if (!update.exec()) {
        setLastError(update.lastError());
        return false;
    }
    return true;
}
