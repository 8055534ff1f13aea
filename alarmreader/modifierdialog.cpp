#include "modifierdialog.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "checkedtablemodel.h"
#include "sqltext.h"

namespace {

// The patient, not the row, is the unit of deletion.
const char *const DeletePatientAlarms = "DELETE FROM Alarmes WHERE Alarm_IDDos = ?";

} // namespace

modifierdialog::modifierdialog()
    : QDialog()
{
    setupUi(this);
    auto *alarmes = new CheckedTableModel(this);
    model = alarmes;

    model->setTable(QStringLiteral("Alarmes"));
    if (!model->select()) {
        qWarning("Lecture de toutes les alarmes impossible : %s",
                 qUtf8Printable(model->lastError().text()));
    }
    tableView->setModel(model);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setColumnHidden(0, true);
    tableView->setColumnHidden(3, true);
    tableView->setColumnHidden(6, true);
    tableView->setColumnHidden(7, true);
    tableView->setVisible(true);

    // The driver reports the whole result's size, so rowCount covers every
    // row; fetch anyway in case a driver loads rows lazily.
    while (model->canFetchMore())
        model->fetchMore();
    for (int i = 0; i < model->rowCount(); ++i) {
        ligne = model->record(i);
        idDossiers.append(ligne.value(QStringLiteral("Alarm_IDDos")).toString());
    }

    connect(pushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(pushButton_2, &QPushButton::clicked, this, &QDialog::reject);
    connect(alarmes, &CheckedTableModel::submitRefused, this, &modifierdialog::signalerRefus);
}

modifierdialog::~modifierdialog() = default;

void modifierdialog::effacer(modifierdialog *)
{
    // The view makes its first row current when it takes the focus, without
    // selecting it: only a row the user has picked (selected) counts.
    const int row = tableView->currentIndex().row();
    if (row < 0 || row >= idDossiers.size()
        || !tableView->selectionModel()->isRowSelected(row, QModelIndex()))
        return;

    QSqlQuery query{QSqlDatabase()};
    query.prepare(QLatin1String(DeletePatientAlarms));
    query.addBindValue(SqlText::text(idDossiers.at(row)));
    if (!query.exec()) {
        const QString error = SqlText::warnFailure("effacer (toutes les alarmes)", query);
        QMessageBox::warning(this, QStringLiteral("Suppression impossible"),
                             QStringLiteral("Les alarmes de ce patient n'ont pas pu être "
                                            "effacées.\n%1").arg(error));
    }
}

void modifierdialog::signalerRefus(const QString &serverError)
{
    QMessageBox::warning(this, QStringLiteral("Modification refusée"),
                         QStringLiteral("La modification n'a pas été enregistrée : le serveur "
                                        "l'a refusée. La ligne montre de nouveau ce qui est "
                                        "enregistré.\n%1").arg(serverError));
}
