// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMLISTMODEL_H
#define ALARMES_ALARMLISTMODEL_H

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVector>

#include "alarmreader/alarmpages.h"
#include "alarmreader/alarmrows.h"
#include "alarmreader/birthdays.h"
#include "shared/alarmtable.h"

#include <functional>

class DbWorker;

// The item model of a list of the reader: the rows of Alarmes it shows,
// with the columns in table order, and the edits not written yet. Rows are
// read a page at a time (AlarmRows runs the statements): the first page
// when selected (with the count of the listed alarms not filed, in the same
// request), the next one each time the view asks for more rows
// (canFetchMore/fetchMore), so a list opens as fast on a million alarms as
// on a hundred. Cells edited in place are kept until submit() (the view
// submits on Enter or on a change of row), then written with one statement
// and read back; a refused write does not look stored: the row shows what
// the table holds again and submitRefused() says why. A click on a header
// asks the server for that order; the list opens in key order, the order in
// which the server returns the table unsorted. Columns are those of
// AlarmTable::Column.
class AlarmListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit AlarmListModel(QObject *parent = nullptr);

    // Whether select() counts the listed alarms not filed (the count line);
    // a list without a count line spares the server that count.
    void setCountsUnfiled(bool counts) { countsUnfiled = counts; }

    // The rows the list shows; taken at the next select().
    void setFilter(const AlarmFilter &filter);
    const AlarmFilter &filter() const { return rowFilter; }
    AlarmOrder order() const { return rowOrder; }

    // Reads the first page anew, keeping the current sort. On failure the
    // list is empty, lastError() says why and isRead() is false.
    bool select();
    // Reads every page not read yet (a page that failed earlier too),
    // calling progress(rows read, rows of the list) before each page and at
    // the end; progress returning false stops, the pages read listed. With a
    // worker, the pages are read in its thread on its session while this
    // thread's events go on (the caller keeps its window from other actions
    // meanwhile, and the model reads nothing else); without one, on the
    // program's session here. When a page cannot be read, nothing of the
    // rest is listed and lastError() says why. True when the whole list is
    // read.
    bool fetchAll(const std::function<bool(int read, int total)> &progress = {},
                  DbWorker *worker = nullptr);
    bool isRead() const { return read; }
    // Read to its end: every row of the list is listed.
    bool isWhole() const { return read && atEnd && !pageFailed; }
    QSqlError lastError() const { return error; }

    // Alarm_IDDos of every row, in row order.
    QList<QString> patientIds() const;
    // Listed alarms not yet filed (Alarm_valid other than 1), on the pages
    // read or not: counted by the server, with the edits not written yet.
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
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;
    // Reads the first page in that order (edits not written yet are
    // submitted first); column -1: back to key order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // "Martin Marie (dossier DOS-000001), né(e) le 12/03/1950": the row's
    // patient, told apart from a homonym by the record's identifier and, once
    // read (readBirthDays), the birth date where the patient index has it.
    QString patientInWords(int row) const;
    // Reads the birth dates of the listed patients not asked yet: in the
    // worker's thread when one is given (this thread's events go on), else
    // on the program's session. A patient whose date cannot be read is
    // shown without it.
    void readBirthDays(DbWorker *worker = nullptr);

public slots:
    bool submit() override;
    void revert() override;

signals:
    // An edit was not stored; the text says why, in the user's words. The
    // rows already show what is stored when this is emitted.
    void submitRefused(const QString &explanation);

private:
    // The cell as a screen reader says it: days in words, the filed mark
    // as "classée" or "à classer".
    QString spokenValue(int row, int column) const;

    struct Row
    {
        AlarmRows::Values values;
        QHash<int, QVariant> edits;
    };

    static Row rowOf(const AlarmRows::Values &values);
    static bool unfiledMark(const QVariant &mark);
    QVariant value(int row, int column) const;
    void refuseLater(const QString &explanation);
    // Follows a written row with what the table holds now.
    void readBack(int row);

    // Lists the rows read after the last page (those listed already left
    // out) and moves the cursor past them.
    void appendRows(const QVector<AlarmRows::Values> &values);
    DbResult<AlarmRows::Rest> readRestBy(DbWorker &worker,
                                         const std::function<bool(int, int)> &progress);

    QVector<Row> rows;
    // Read when a name's tooltip is first asked for, or before printing.
    mutable BirthDays birthDays;
    AlarmFilter rowFilter;
    AlarmOrder rowOrder;
    AlarmPages::Cursor cursor;
    // The keys listed: a row whose sort value an edit has moved past the
    // cursor comes again in a later page, and is not listed twice.
    QSet<qlonglong> listedKeys;
    bool atEnd = true;
    // The last page asked for could not be read: the view asks for no more,
    // fetchAll() reads it again.
    bool pageFailed = false;
    // fetchAll() reads in a worker: the view's own page reads wait.
    bool fetching = false;
    // Listed alarms not filed, as the table held them when counted and
    // followed through the writes and the rows read back since.
    int unfiledStored = 0;
    QSqlError error;
    bool read = false;
    bool countsUnfiled = true;
};

#endif
