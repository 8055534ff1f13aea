// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_PATIENTLISTMODEL_H
#define ALARMES_PATIENTLISTMODEL_H

#include <QAbstractTableModel>
#include <QPointer>
#include <QSharedPointer>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVector>

#include "alarmentry/patientindex.h"

class DbWorker;

// One page of the patient list as read: its rows, the names of its columns,
// and the error when it could not be read.
struct PatientPage
{
    QVector<QVector<QVariant>> rows;
    QStringList columns;
    QSqlError error;
};

// The patient list: the host's patient index as a read-only table sorted by
// family name, fetched a page at a time, the first page when selected and the
// next one each time the view asks for more rows (canFetchMore/fetchMore). So
// a search costs the same on a few thousand patients as on a million.
//
// Columns are the table's own, in the table's order, headed by their names;
// every cell is shown as text.
class PatientListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Rows fetched at a time: a few screenfuls of the dialog's list.
    static constexpr int PageSize = 100;

    // Reads through the given index, shared with other lists; without one,
    // through an index of its own on the program's session. With a worker,
    // the next pages are read on the worker's session, off this thread: the
    // rows join the list when they come.
    explicit PatientListModel(QObject *parent = nullptr,
                              const QSharedPointer<PatientIndex> &index = {},
                              DbWorker *worker = nullptr);
    ~PatientListModel() override;

    // The LIKE pattern of the patients whose FchGnrl_NomDos begins with the
    // text (see selectPrefix).
    static QString prefixPattern(const QString &text);
    // Reads a page through the index on the session given, in whichever
    // thread the session belongs to: those matching the pattern (all rows
    // without one), the first ones or those after the row `after`. A
    // session the server has closed is opened again and the page read once
    // more (a read, safe to send twice).
    static PatientPage readPage(Session &on, PatientIndex &index, const QString *likePattern,
                                const QVector<QVariant> *after = nullptr);
    // Shows a first page read elsewhere (readPage on a worker's session):
    // the list of the pattern, every patient without one.
    void showFirstPage(const QString *likePattern, const PatientPage &page);
    // The pattern the list shows; empty for the whole index.
    QString shownPattern() const { return filtered ? pattern : QString(); }
    // A next page is being read by the worker.
    bool isFetching() const { return fetching; }

    // Lists every patient, a NULL family name included.
    bool selectAll();
    // Lists the patients whose FchGnrl_NomDos is LIKE the text followed by
    // "%": they begin with the text, where "%" and "_" typed in it keep their
    // LIKE meaning and a backslash is a backslash. A NULL FchGnrl_NomDos
    // never matches.
    bool selectPrefix(const QString &text);

    // The error of the last statement that failed since the last select;
    // a failed select leaves the list empty.
    QSqlError lastError() const { return error; }

    // The column holds days (a DATE column of the index, a birth date).
    bool isDateColumn(int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

private:
    bool select(bool withFilter, const QString &likePattern);
    // Appends a next page, unless it has other columns than the list.
    void appendPage(const PatientPage &page);
    // Every column of the row, with its name: tells homonyms apart.
    QString rowToolTip(int row) const;
    // A cell's value in the tooltip is cut at this many characters.
    static constexpr int ToolTipValueCharacters = 200;
    QSharedPointer<PatientIndex> source;
    QPointer<DbWorker> worker;
    bool fetching = false;
    QStringList columnNames;
    bool filtered = false;
    QString pattern;
    QVector<QVector<QVariant>> rows;
    bool atEnd = true;
    QSqlError error;
};

#endif
