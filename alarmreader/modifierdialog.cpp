#include "modifierdialog.h"

#include <QAbstractItemView>
#include <QSqlDatabase>
#include <QSqlError>

#include "alarmlist.h"
#include "checkedtablemodel.h"
#include "sqltext.h"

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
    AlarmList::montrer(tableView, model, {0, 3, 6, 7});

    idDossiers = AlarmList::dossiers(model);

    connect(pushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(pushButton_2, &QPushButton::clicked, this, &QDialog::reject);
    connect(alarmes, &CheckedTableModel::submitRefused, this, &modifierdialog::signalerRefus);
}

modifierdialog::~modifierdialog() = default;

void modifierdialog::effacer(modifierdialog *)
{
    const int row = AlarmList::ligneChoisie(tableView);
    if (row < 0 || row >= idDossiers.size())
        return;
    AlarmList::effacerPatient(this, idDossiers.at(row));
}

void modifierdialog::signalerRefus(const QString &serverError)
{
    AlarmList::signalerRefus(this, serverError);
}
