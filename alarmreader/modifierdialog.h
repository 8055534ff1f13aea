// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_MODIFIERDIALOG_H
#define ALARMES_MODIFIERDIALOG_H

#include <QDialog>
#include <QList>
#include <QString>

#include "ui_modifierdialog.h"

#include "alarmreader/alarmlistmodel.h"

// "Toutes les alarmes": every row of Alarmes, whatever its date or filing
// mark, or only the patients whose name starts with what "Patient" holds.
// The shown cells can be edited in place. "effacer" asks first, the dialog
// still open with its filter; once the user has said Oui and the alarms of
// the picked row's patient are deleted, it accepts the dialog.
class modifierdialog : public QDialog, public Ui::ModifierDialog
{
    Q_OBJECT

public:
    modifierdialog();
    ~modifierdialog() override;

    // The alarms shown by tableView; owned by the dialog. isRead() says
    // whether the last reading succeeded.
    AlarmListModel *model = nullptr;

    // Patient identifier of each row of the list, in row order.
    const QList<QString> &patientIds() const { return idDossiers; }

public slots:
    // Deletes every alarm of the patient of tableView's current row, when
    // that row is selected and the user confirms; the argument is not used.
    void effacer(modifierdialog *);

private:
    void filterByPatient(const QString &prefix);
    // "effacer": the question and the deletion, then the dialog closes.
    void deleteThenAccept();
    // The deletion that effacer() would run is done already.
    bool deletedBeforeClosing = false;

    QList<QString> idDossiers;
};

#endif
