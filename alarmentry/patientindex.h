#ifndef ALARMES_PATIENTINDEX_H
#define ALARMES_PATIENTINDEX_H

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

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
// The column names are read once and the statements prepared once (again
// after a failure); the several models that a dialog builds one after the
// other share one index.
class PatientIndex
{
public:
    explicit PatientIndex(const QSqlDatabase &database = QSqlDatabase());

    // Reads the table's column names if not done yet; false, with the
    // error, when the table cannot be read (tried again at the next call).
    bool readColumns(QSqlError &error);
    // In the table's order; empty until read.
    const QStringList &columnNames() const { return names; }

    // Reads at most `limit` rows into `page`: those matching the pattern
    // when one is given, all rows otherwise; the first ones, or those after
    // the row `after`. Each cell holds the value as the driver reads it.
    bool readPage(const QString *likePattern, const QVector<QVariant> *after, int limit,
                  QVector<QVector<QVariant>> &page, QSqlError &error);

private:
    QSqlDatabase connection() const;

    QSqlDatabase db;
    QStringList names;
    // Escaped for the statements.
    QString table, selectList, sortColumn, tieColumn, searchColumn;
    // Prepared statements by their text: the first page with and without
    // the pattern, and the few forms of a following page.
    QHash<QString, QSqlQuery> statements;
    // connectionGeneration() when they were prepared.
    quint64 preparedIn = 0;
};

#endif
