#ifndef ALARMES_LECTUREDIALOG_H
#define ALARMES_LECTUREDIALOG_H

#include <QList>
#include <QString>
#include <QWidget>

#include "ui_lecturedialog.h"

class QSqlTableModel;

// The reader's window: every alarm whose day has come, with buttons to see
// all alarms, delete a patient's alarms and close (filing the due alarms
// first).
class Lecturalarme : public QWidget, public Ui::lecturealarmes
{
    Q_OBJECT

public:
    explicit Lecturalarme(QWidget *parent = nullptr);
    ~Lecturalarme() override;

    // The due-alarm model shown by tableView; owned by the window.
    QSqlTableModel *model = nullptr;

    // Selects the due alarms again and rebuilds idDossiers, so that the list
    // shows the table as it is now.
    void relireListe();

    // Patient identifier of each row of the list, in row order.
    const QList<QString> &dossiers() const { return idDossiers; }

public slots:
    void bouger();
    void effacer();
    void enregistrer();

private:
    QList<QString> idDossiers;
};

#endif
