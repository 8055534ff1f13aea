// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_LECTUREDIALOG_H
#define ALARMES_LECTUREDIALOG_H

#include <QList>
#include <QString>
#include <QWidget>

#include "ui_lecturedialog.h"

#include "alarmreader/alarmlistmodel.h"

class DbWorker;

// The reader's window: every alarm whose day has come, with buttons to see
// all alarms, delete a patient's alarms and close (filing the due alarms
// first). A right click or the Delete key acts on one alarm (RowActions);
// "Masquer les classées" leaves the filed ones out of the list.
class Lecturalarme : public QWidget, public Ui::lecturealarmes
{
    Q_OBJECT

public:
    explicit Lecturalarme(QWidget *parent = nullptr);
    ~Lecturalarme() override;

    // The due-alarm model shown by tableView; owned by the window.
    AlarmListModel *model = nullptr;

    // Reads the due alarms again, so that the list shows the table as it is
    // now; a list that could not be read is said so in a box.
    void rereadList();

    // The window's database thread and its session, made at its first use:
    // the filing, and the reading of a list to print.
    DbWorker *filingWorker();

    // Patient identifier of each row of the list, in row order.
    const QList<QString> &patientIds() const { return idDossiers; }

public slots:
    void bouger();
    void effacer();
    void enregistrer();
    // Qt's print preview of the due list, to print it or save it as PDF.
    void printList();

private:
    // idDossiers and the count line follow the list.
    void followList();

    QList<QString> idDossiers;
    // Why the list was not read, for the count line; empty once it is read.
    QString unreadBecause;
    // enregistrer() is filing: a click that reaches "fermer" meanwhile files
    // nothing more.
    bool filingRuns = false;
    DbWorker *worker = nullptr;
};

#endif
