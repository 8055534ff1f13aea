#include "checkedtablemodel.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QtGlobal>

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
    if (QSqlTableModel::submit()) {
        editedRows.clear();
        return true;
    }
    const QString error = lastError().text();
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
