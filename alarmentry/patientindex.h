// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_PATIENTINDEX_H
#define ALARMES_PATIENTINDEX_H

#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "shared/session.h"

class QSqlDriver;
class QSqlQuery;
class QSqlRecord;

// The host's patient index (IndexNomPrenom) as the patient list reads it:
// pages of rows in the list's order, the whole table or the rows whose
// FchGnrl_NomDos is LIKE a pattern.
//
// The order is the table's second column (the family name), then the third
// (the first name), so that homonyms are next to each other, then the first
// (the patient identifier). A page after a given row starts right after
// that row's key (keyset paging), so the server reads only the rows it
// returns, however deep the list is scrolled. This relies on no two rows
// sharing their identifier, which holds for an index keyed on it.
//
// An index on the family name alone does not hold the rows in that order:
// a page first reads, in the index's own order (family name, identifier),
// the family name of its last row, then sorts only the rows up to that name
// (a page and the homonyms of its last name), never every row that matches.
//
// Where the family name is not the searched FchGnrl_NomDos (an index
// sorted apart), no index holds the rows of a typed prefix in the list's
// order: a page then reads 100 matching rows in the searched column's index,
// takes the greatest family name among them, which no row of the page
// exceeds, and sorts the keys of the rows up to that name alone.
//
// A page is two plain statements, sent in one request once the column
// names are known (the first keeps the page's end in the session's
// variables), so one exchange with the server: the values in it (the
// pattern, the key) are hexadecimal literals of their UTF-8 bytes, which
// nothing typed can change. The first page orders by column positions, in
// two exchanges, and gives the table's column names, which the following
// pages use; the several models that a dialog builds one after the other
// share one index. A page may be read on any thread's session (the entry
// window's search runs on a worker thread of its own): one page at a time,
// and the column names come with the page they were read with.
class PatientIndex
{
public:
    // The columns the programs use, at their places in the table's own
    // order: the patient identifier, the family name, the first name, and a
    // fourth column that the list hides. The others are shown as they come.
    enum Column { IdColumn = 0, FamilyNameColumn = 1, FirstNameColumn = 2, UnusedColumn = 3 };

    // Reads on the session given, the program's by default.
    explicit PatientIndex(Session &onSession = Session::program());

    Session &session() const { return db; }

    // The table's columns in its order, as the last page read them; empty
    // until a page has been read.
    QStringList columnNames() const;

    // Reads at most `limit` rows into `page`: those matching the pattern
    // when one is given, all rows otherwise; the first ones, or those after
    // the row `after` (which needs the column names of an earlier page).
    // Each cell holds the value as the driver reads it. Sends no other
    // statement: a caller that may find the session lost sends it again.
    // `columns` gets the names of the page's columns.
    bool readPage(Session &on, const QString *likePattern, const QVector<QVariant> *after, int limit,
                  QVector<QVector<QVariant>> &page, QStringList &columns, QSqlError &error);

private:
    bool readLocked(QSqlDatabase &c, const QString *likePattern, const QVector<QVariant> *after,
                    int limit, QVector<QVector<QVariant>> &page, QSqlError &error);
    // The conditions of a page (" WHERE ..." or empty): the search, the
    // rows after `after` in the list's order, those whose family name is
    // up to `upTo`; false, with the error, when the page after a row is
    // asked before the column names are known.
    bool whereClause(const QSqlDriver *driver, const QString *likePattern,
                     const QVector<QVariant> *after, const QVariant *upTo, QString &where,
                     QSqlError &error) const;
    // The statement of the given form: %1 the table, %2 the conditions, %3
    // the number; rows after `after`, up to the family name `upTo` when
    // given.
    bool pageStatement(const QSqlDriver *driver, const QString *likePattern,
                       const QVector<QVariant> *after, const QVariant *upTo, const char *form,
                       int limit, QString &sql, QSqlError &error) const;
    // A page in one request, once the columns are known: its end, then
    // its rows up to it.
    bool readBounded(QSqlDatabase &c, const QString *likePattern, const QVector<QVariant> *after,
                     int limit, QVector<QVector<QVariant>> &page, QSqlError &error);
    // The conditions with the rows up to the end that the request's first
    // statement kept, when it found `found` rows.
    QString upToFound(QString where, int found) const;
    // A page of a typed prefix on an index sorted apart.
    bool readSortedApart(QSqlDatabase &c, const QString &likePattern, const QVector<QVariant> *after,
                         int limit, QVector<QVector<QVariant>> &page, QSqlError &error);
    // Runs one of them and takes its column names (unless its answer has
    // other columns than the index's); noRow when a typed text cannot match
    // any name. A bounded request's rows are its second result.
    bool run(QSqlQuery &query, const QString &sql, const QString *likePattern,
             const QVector<QVariant> *after, bool &noRow, QSqlError &error,
             bool columnsOfIndex = true, bool bounded = false);
    // The rows after the key of `after` in the list's order.
    QString afterKeyCondition(const QVector<QVariant> &after) const;
    // Takes the column names of an answer; false when it has too few.
    bool takeColumns(const QSqlDriver *driver, const QSqlRecord &record, QSqlError &error);
    // The order of a page sorted apart: the family name as an expression,
    // then the first name and the identifier, each of the page's table t.
    QString sortedApartOrder() const;
    // Appends the answer's rows to `page`.
    void takeRows(QSqlQuery &query, int limit, QVector<QVector<QVariant>> &page) const;

    Session &db;
    // One page at a time, whichever thread reads it.
    mutable QMutex reading;
    QStringList names;
    // Escaped for the statements, from names.
    QString sortColumn, tieColumn, firstNameColumn;
    // The list is sorted on another text column than the searched one.
    bool sortedApart = false;
};

#endif
