// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_PATIENTINDEX_H
#define ALARMES_PATIENTINDEX_H

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QSqlDriver;
class QSqlRecord;

// The host's patient index (IndexNomPrenom) as the patient list reads it:
// pages of rows in the list's order, the whole table or the rows whose
// FchGnrl_NomDos is LIKE a pattern.
//
// The order is the table's second column (the family name) with the first
// column (the patient identifier) as tie-breaker. A page after a given row
// starts right after that row's key (keyset paging), so the server reads
// only the rows it returns, however deep the list is scrolled. This relies on
// no two rows sharing both their family name and their identifier, which
// holds for an index keyed on the identifier.
//
// Each page is one plain statement, one exchange with the server: the
// values in it (the pattern, the key) are hexadecimal literals of their
// UTF-8 bytes, which nothing typed can change. The first page orders by
// column positions and gives the table's column names, which the following
// pages use; the several models that a dialog builds one after the other
// share one index.
class PatientIndex
{
public:
    // The columns the programs use, at their places in the table's own
    // order: the patient identifier, the family name, the first name, and a
    // fourth column that the list hides. The others are shown as they come.
    enum Column { IdColumn = 0, FamilyNameColumn = 1, FirstNameColumn = 2, UnusedColumn = 3 };

    explicit PatientIndex(const QSqlDatabase &database = QSqlDatabase());

    // Reads through the default connection (not one given by name).
    bool onDefaultConnection() const { return !db.isValid(); }

    // The table's columns in its order, as the last page read them; empty
    // until a page has been read.
    const QStringList &columnNames() const { return names; }

    // Reads at most `limit` rows into `page`: those matching the pattern
    // when one is given, all rows otherwise; the first ones, or those after
    // the row `after` (which needs the column names of an earlier page).
    // Each cell holds the value as the driver reads it. Sends no other
    // statement: a caller that may find the session lost sends it again.
    bool readPage(const QString *likePattern, const QVector<QVariant> *after, int limit,
                  QVector<QVector<QVariant>> &page, QSqlError &error);

private:
    QSqlDatabase connection() const;
    // The statement of one page; false, with the error, when the page
    // after a row is asked before the column names are known.
    bool pageStatement(const QSqlDriver *driver, const QString *likePattern,
                       const QVector<QVariant> *after, int limit, QString &sql,
                       QSqlError &error) const;
    // The rows after the key of `after` in the list's order.
    QString afterKeyCondition(const QVector<QVariant> &after) const;
    // Takes the column names of an answer; false when it has too few.
    bool takeColumns(const QSqlDriver *driver, const QSqlRecord &record, QSqlError &error);

    QSqlDatabase db;
    QStringList names;
    // Escaped for the statements, from names.
    QString sortColumn, tieColumn;
};

#endif
