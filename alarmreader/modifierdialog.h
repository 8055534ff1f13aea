#ifndef ALARMES_MODIFIERDIALOG_H
#define ALARMES_MODIFIERDIALOG_H

#include <QDialog>
#include <QList>
#include <QString>

#include "ui_modifierdialog.h"

class QSqlTableModel;

// "Toutes les alarmes": every row of Alarmes, whatever its date or filing
// mark. The shown cells can be edited in place; "effacer" accepts the dialog
// and the caller then deletes the alarms of the current row's patient.
class modifierdialog : public QDialog, public Ui::ModifierDialog
{
    Q_OBJECT

public:
    modifierdialog();
    ~modifierdialog() override;

    // Every row of Alarmes, shown by tableView; owned by the dialog.
    QSqlTableModel *model = nullptr;

    // Patient identifier of each row of the list, in row order.
    const QList<QString> &dossiers() const { return idDossiers; }

public slots:
    // Deletes every alarm of the patient of tableView's current row, when
    // that row is selected; the argument is not used.
    void effacer(modifierdialog *);

private:
    void signalerRefus(const QString &serverError);

    QList<QString> idDossiers;
};

#endif
