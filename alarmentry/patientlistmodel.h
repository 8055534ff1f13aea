#ifndef ALARMES_PATIENTLISTMODEL_H
#define ALARMES_PATIENTLISTMODEL_H

#include <QAbstractTableModel>
#include <QHash>
#include <QSqlQuery>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The patient index (IndexNomPrenom) as a read-only list sorted by family
// name, fetched a page at a time: the first page when selected, the next one
// each time the view asks for more rows (canFetchMore/fetchMore). So a search
// costs the same on a few thousand patients as on a million.
//
// Columns are the table's own, in the table's order, headed by their names.
// Rows are ordered on the table's second column (the family name) with the
// first column (the patient identifier) as tie-breaker; each page starts
// after the last row of the previous one (keyset paging), so the server
// reads only the rows it returns. This relies on no two rows sharing both
// their family name and their identifier, which holds for an index keyed on
// the identifier.
class PatientListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Rows fetched at a time: a few screenfuls of the dialog's list.
    static constexpr int PageSize = 100;

    explicit PatientListModel(QObject *parent = nullptr,
                              const QSqlDatabase &database = QSqlDatabase());
    ~PatientListModel() override;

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

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

private:
    bool readColumns();
    bool select(bool filtered, const QString &text);
    // Reads one page: the first, or the one after the given row.
    bool readPage(const QVector<QVariant> *after, QVector<QVector<QVariant>> &page);

    QSqlDatabase db;
    QStringList columnNames;
    // The escaped names, ready for the statements.
    QString selectList, sortColumn, tieColumn, searchColumn, table;

    bool filtered = false;
    QString pattern;
    QVector<QVector<QVariant>> rows;
    // Prepared statements by their text: the first page with and without
    // the filter, and the few forms of the next page.
    QHash<QString, QSqlQuery> statements;
    bool atEnd = true;
    QSqlError error;
};

#endif
