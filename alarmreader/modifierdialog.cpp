#include "alarmreader/modifierdialog.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>

#include "alarmreader/alarmlist.h"
#include "alarmreader/alarmpages.h"
#include "alarmreader/checkedtablemodel.h"

modifierdialog::modifierdialog()
    : QDialog()
{
    setupUi(this);
    model = new CheckedTableModel(this);
    // No count line here.
    model->setCountsUnfiled(false);

    AlarmList::setUpView(tableView, model,
                         {AlarmTable::ID_Primkey, AlarmTable::Alarm_AlarmDate,
                          AlarmTable::Alarm_IDDos, AlarmTable::Alarm_valid},
                         [this] { idDossiers = model->patientIds(); });
    model->select();

    connect(pushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(pushButton_2, &QPushButton::clicked, this, &QDialog::reject);
    connect(patientEdit, &QLineEdit::textChanged, this, &modifierdialog::filterByPatient);
}

modifierdialog::~modifierdialog()
{
    // The view, hidden while the window goes, may still ask for a page, and
    // the list would follow it into members already gone.
    tableView->setModel(nullptr);
}

QString modifierdialog::patientCondition(const QString &prefix)
{
    return AlarmPages::namePrefixCondition(prefix);
}

void modifierdialog::filterByPatient(const QString &prefix)
{
    // Edits not written yet belong to rows that are about to go.
    model->submit();
    AlarmFilter filter = model->filter();
    filter.namePrefix = prefix;
    model->setFilter(filter);
    if (!model->select()) {
        AlarmList::reportUnreadList(this, QStringLiteral("la liste des alarmes"),
                                    model->lastError());
    }
}

void modifierdialog::effacer(modifierdialog *)
{
    const int row = AlarmList::pickedRow(tableView);
    if (row < 0 || row >= idDossiers.size())
        return;
    AlarmList::deletePatient(this, model, row);
}
