// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_CHECKEDTABLEMODEL_H
#define ALARMES_CHECKEDTABLEMODEL_H

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVector>

#include "shared/alarmtable.h"

class QSqlQuery;

// The rows of Alarmes that a list of the reader shows, read with one
// statement, with the columns in table order. Cells edited in place are kept
// until submit() (the view submits on Enter or on a change of row), then
// written with one statement and read back; a refused write does not look
// stored: the row shows what the table holds again and submitRefused() says
// why. A click on a header sorts the rows here, without asking the server
// again; the list opens in the order the server returns. Columns are those
// of AlarmTable::Column.
class CheckedTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The range of due days that an edit may store.
    static QDate firstDay();
    static QDate lastDay();

    explicit CheckedTableModel(QObject *parent = nullptr);

    // SQL condition of the list: constants, the program's own date and
    // values made into SqlText literals only. Empty: every row.
    void setFilter(const QString &condition);
    QString filter() const { return condition; }

    // Reads the rows anew, keeping the current sort. On failure the list is
    // empty, lastError() says why and isRead() is false.
    bool select();
    bool isRead() const { return read; }
    QSqlError lastError() const { return error; }

    // Alarm_IDDos of every row, in row order.
    QList<QString> patientIds() const;
    // Listed alarms not yet filed (Alarm_valid other than 1).
    int unfiledCount() const;
    // Due before today and not filed.
    bool isLate(int row) const;
    bool isFiled(int row) const;
    // Edits not written yet.
    bool isDirty() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // column -1: back to the order the server returned.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

public slots:
    bool submit() override;
    void revert() override;

signals:
    // An edit was not stored; the text says why, in the user's words. The
    // rows already show what is stored when this is emitted.
    void submitRefused(const QString &explanation);

private:
    struct Row
    {
        QVector<QVariant> values;
        QHash<int, QVariant> edits;
        int serverPosition = 0;
    };

    static Row rowFrom(const QSqlQuery &query);
    QVariant value(int row, int column) const;
    void refuseLater(const QString &explanation);
    bool writeRow(int row, QString *failure);
    void readBack(int row);
    void sortRows(QVector<Row> &list) const;

    QVector<Row> rows;
    QString condition;
    QSqlError error;
    bool read = false;
    int sortColumn = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
};

#endif
