// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/modifierdialog.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <utility>

#include "alarmreader/alarmlist.h"
#include "alarmreader/alarmlistmodel.h"
#include "alarmreader/alarmpages.h"
#include "alarmreader/rowactions.h"
#include "shared/accessibletable.h"
#include "shared/scaling.h"

namespace {

// Return in the "Patient" field reads the list again for what it holds,
// and goes no further: the dialog's default button would close it, and the
// filter with it.
class ReturnApplies : public QObject
{
public:
    ReturnApplies(QLineEdit *field, std::function<void(const QString &)> apply)
        : QObject(field),
          field(field),
          apply(std::move(apply))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == field && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                apply(field->text());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit *field;
    std::function<void(const QString &)> apply;
};

} // namespace

modifierdialog::modifierdialog()
    : QDialog()
{
    // The lists as a screen reader is given them: the shown columns only.
    AccessibleTable::install();
    setupUi(this);
    Scaling::applyTo(this);
    model = new AlarmListModel(this);
    // No count line here.
    model->setCountsUnfiled(false);

    AlarmList::setUpView(tableView, model,
                         {AlarmTable::ID_Primkey, AlarmTable::Alarm_AlarmDate,
                          AlarmTable::Alarm_IDDos, AlarmTable::Alarm_valid},
                         [this] { idDossiers = model->patientIds(); });
    model->select();

    connect(pushButton, &QPushButton::clicked, this, &modifierdialog::deleteThenAccept);
    connect(pushButton_2, &QPushButton::clicked, this, &QDialog::reject);
    connect(patientEdit, &QLineEdit::textChanged, this, &modifierdialog::filterByPatient);
    new ReturnApplies(patientEdit, [this](const QString &prefix) { filterByPatient(prefix); });
    tableView->setAccessibleName(QStringLiteral("Toutes les alarmes"));
    tableView->setAccessibleDescription(AlarmList::listHelp());
    patientEdit->setAccessibleName(QStringLiteral("Patient"));
    patientEdit->setAccessibleDescription(patientEdit->toolTip());
    // A deleted or postponed alarm: the list as the table holds it now.
    RowActions::install(tableView, model, [this] {
        if (!model->select()) {
            AlarmList::reportUnreadList(this, QStringLiteral("la liste des alarmes"),
                                        model->lastError());
        }
    });
}

modifierdialog::~modifierdialog()
{
    // The view, hidden while the window goes, may still ask for a page, and
    // the list would follow it into members already gone.
    tableView->setModel(nullptr);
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

void modifierdialog::deleteThenAccept()
{
    // Asked with the dialog open: Non, or a failure said in its box, leaves
    // the list as it was, filter and picked row included.
    const int row = AlarmList::pickedRow(tableView);
    if (row < 0 || row >= idDossiers.size())
        return;
    if (!AlarmList::deletePatient(this, model, row))
        return;
    deletedBeforeClosing = true;
    accept();
}

void modifierdialog::effacer(modifierdialog *)
{
    if (deletedBeforeClosing)
        return;
    const int row = AlarmList::pickedRow(tableView);
    if (row < 0 || row >= idDossiers.size())
        return;
    AlarmList::deletePatient(this, model, row);
}
