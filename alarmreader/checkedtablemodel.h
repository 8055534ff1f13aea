#ifndef ALARMES_CHECKEDTABLEMODEL_H
#define ALARMES_CHECKEDTABLEMODEL_H

#include <QSet>
#include <QSqlTableModel>
#include <QString>

// A table model for cells edited in place that does not pretend a refused
// write was stored: when the server refuses a submitted row, the edited rows
// are read back from the table and submitRefused() carries the server's text.
class CheckedTableModel : public QSqlTableModel
{
    Q_OBJECT

public:
    explicit CheckedTableModel(QObject *parent = nullptr);

    bool setData(const QModelIndex &index, const QVariant &value,
                 int role = Qt::EditRole) override;

public slots:
    bool submit() override;

signals:
    // The rows already show what is stored again when this is emitted.
    void submitRefused(const QString &serverError);

private:
    // Rows edited since the last submit, to read back when it fails.
    QSet<int> editedRows;
};

#endif
