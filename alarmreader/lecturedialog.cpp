// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/lecturedialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>

#include "alarmreader/alarmlist.h"
#include "alarmreader/alarmlistmodel.h"
#include "alarmreader/alarmprint.h"
#include "alarmreader/filing.h"
#include "alarmreader/filingreport.h"
#include "alarmreader/modifierdialog.h"
#include "alarmreader/rowactions.h"
#include "shared/accessibletable.h"
#include "shared/connection.h"
#include "shared/dbworker.h"
#include "shared/inputblocker.h"
#include "shared/scaling.h"
#include "shared/session.h"

namespace {

// The due alarms, or with unfiledOnly those of them not yet filed: the
// program's own date and constants only.
AlarmFilter dueFilter(bool unfiledOnly)
{
    AlarmFilter due;
    due.dueBy = QDate::currentDate();
    due.unfiledOnly = unfiledOnly;
    return due;
}

// The reader's own settings, for this user on this workstation, beside the
// user's connexion.ini (alarmes/alarmreader.ini): not the connection's.
const char *const SettingsOrganization = "alarmes";
const char *const SettingsApplication = "alarmreader";
// "Masquer les classées" as the user last left it.
const char *const HideFiledKey = "dueList/hideFiled";

QSettings *readerSettings(QObject *parent)
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope,
                         QLatin1String(SettingsOrganization), QLatin1String(SettingsApplication),
                         parent);
}

// The filing's progress: it cannot be dismissed, since the walk goes on to
// its end whatever the user does, and the window must accept no other
// action meanwhile (a deletion would be sent in the middle of the walk).
class FilingProgressDialog : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;

protected:
    void reject() override {}
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

Lecturalarme::Lecturalarme(QWidget *parent)
    : QWidget(parent)
{
    // The lists as a screen reader is given them: the shown columns only.
    AccessibleTable::install();
    setupUi(this);
    Scaling::applyTo(this);
    model = new AlarmListModel(this);

    // The list opens as the user last left it: with every due alarm, filed
    // ones included, unless "Masquer les classées" was checked.
    QSettings *settings = readerSettings(this);
    const bool hideFiled = settings->value(QLatin1String(HideFiledKey), false).toBool();
    hideFiledBox->setChecked(hideFiled);
    model->setFilter(dueFilter(hideFiled));
    AlarmList::setUpView(tableView, model,
                         {AlarmTable::ID_Primkey, AlarmTable::Alarm_AlarmDate,
                          AlarmTable::Alarm_IDDos},
                         [this] { followList(); });
    // A start that could not open the database has said why in its box: the
    // list is shown as not read, with the cause on the count line, rather
    // than tried again at once and reported a second time.
    OpeningFailure::Failure startFailure;
    if (Session::program().openingFailed(&startFailure)) {
        unreadBecause = QStringLiteral("base non ouverte : %1").arg(startFailure.summary());
        followList();
    } else {
        rereadList();
    }
    RowActions::install(tableView, model, [this] { rereadList(); });
    tableView->setAccessibleName(QStringLiteral("Alarmes échues"));
    tableView->setAccessibleDescription(AlarmList::listHelp());
    countLabel->setAccessibleName(QStringLiteral("Alarmes à classer"));

    connect(pushButton, &QPushButton::clicked, this, &Lecturalarme::bouger);
    connect(pushButton_2, &QPushButton::clicked, this, &Lecturalarme::bouger);
    connect(pushButton_3, &QPushButton::clicked, this, &Lecturalarme::effacer);
    connect(pushButton_4, &QPushButton::clicked, this, &Lecturalarme::enregistrer);
    connect(pushButton_4, &QPushButton::clicked, this, &QWidget::close);
    connect(printButton, &QPushButton::clicked, this, &Lecturalarme::printList);
    // With many filed alarms, the ones to file get lost among them.
    connect(hideFiledBox, &QCheckBox::toggled, this, [this, settings](bool hide) {
        settings->setValue(QLatin1String(HideFiledKey), hide);
        settings->sync();
        // Edits not written yet belong to rows that may go.
        model->submit();
        model->setFilter(dueFilter(hide));
        rereadList();
    });
}

Lecturalarme::~Lecturalarme()
{
    // The view, hidden while the window goes, may still ask for a page, and
    // the list would follow it into members already gone.
    tableView->setModel(nullptr);
}

void Lecturalarme::rereadList()
{
    unreadBecause.clear();
    if (!model->select()) {
        AlarmList::reportUnreadList(this, QStringLiteral("la liste des alarmes échues"),
                                    model->lastError());
    }
}

void Lecturalarme::followList()
{
    idDossiers = model->patientIds();
    QString count = model->isRead() ? AlarmList::unfiledText(model->unfiledCount())
                                    : QStringLiteral("liste non lue");
    if (!model->isRead() && !unreadBecause.isEmpty())
        count += QStringLiteral(" (%1) : ce n'est pas une liste vide").arg(unreadBecause);
    count[0] = count.at(0).toUpper();
    if (hideFiledBox->isChecked() && model->isRead())
        count += QStringLiteral(" (classées masquées)");
    countLabel->setText(count);
}

void Lecturalarme::bouger()
{
    // A new dialog at each call, freed with its model when this slot returns.
    modifierdialog dialog;
    // Said so, rather than an empty list that would look like no alarm.
    if (!dialog.model->isRead()) {
        AlarmList::reportUnreadList(this, QStringLiteral("la liste de toutes les alarmes"),
                                    dialog.model->lastError());
        return;
    }
    dialog.setModal(true);
    if (dialog.exec() == QDialog::Accepted)
        dialog.effacer(&dialog);
    // The dialog may have deleted or edited alarms: show the table as it is.
    rereadList();
}

void Lecturalarme::effacer()
{
    const int row = AlarmList::pickedRow(tableView);
    if (row < 0 || row >= idDossiers.size())
        return;
    if (AlarmList::deletePatient(this, model, row))
        rereadList();
}

void Lecturalarme::printList()
{
    if (!model->isRead()) {
        QMessageBox::warning(this, QStringLiteral("Impression impossible"),
                             QStringLiteral("La liste des alarmes échues n'a pas pu être lue : il "
                                            "n'y a rien à imprimer. Rouvrez « Lecture des "
                                            "alarmes » quand la base sera de nouveau joignable."));
        return;
    }
    // The whole list is printed: the pages not read yet are read first, in
    // the window's worker, so that a slow server leaves the window
    // repainting, with a progress dialog when that lasts; "Annuler" stops
    // before the next page, and nothing is printed. A page that cannot be
    // read prints nothing either: the list would be printed half.
    if (!model->isWhole()) {
        QProgressDialog progress(QStringLiteral("Lecture de la liste à imprimer…"),
                                 QStringLiteral("Annuler"), 0, 0, this);
        progress.setWindowTitle(windowTitle());
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        bool whole = false;
        {
            const InputBlocker blocker(this);
            whole = model->fetchAll(
                [&progress](int read, int total) {
                    progress.setRange(0, total);
                    progress.setValue(read);
                    return !progress.wasCanceled();
                },
                filingWorker());
        }
        if (progress.wasCanceled())
            return;
        if (!whole) {
            AlarmList::reportUnreadList(this, QStringLiteral("la liste des alarmes à imprimer"),
                                        model->lastError());
            return;
        }
    }
    {
        // The patients' birth dates, on the printout, read in the worker too.
        const InputBlocker blocker(this);
        model->readBirthDays(filingWorker());
    }
    AlarmPrint::showPreview(this, *model);
}

DbWorker *Lecturalarme::filingWorker()
{
    if (!worker)
        worker = DbWorker::forProgram(QStringLiteral("alarmes-classement"), this);
    return worker;
}

void Lecturalarme::enregistrer()
{
    // A click that reached the button again while the walk runs files
    // nothing more.
    if (filingRuns)
        return;
    filingRuns = true;

    Filing::Summary summary;
    {
        // Shown only when the filing lasts more than about half a second; no
        // cancel button, since every alarm handled is filed whole. Window
        // modal: the window accepts no action until the walk has ended, and
        // repaints meanwhile, the walk running in the worker's thread.
        FilingProgressDialog progress(QStringLiteral("Classement des alarmes…"), QString(), 0, 0,
                                      this);
        progress.setWindowTitle(windowTitle());
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        QProgressDialog *shown = &progress;
        const InputBlocker blocker(this);
        summary = filingWorker()->run<Filing::Summary>([shown](Session &session) {
            Filing filing(session);
            return filing.fileDue([shown](int done, int total) {
                // In the worker's thread: the dialog moves in the window's.
                QMetaObject::invokeMethod(
                    shown,
                    [shown, done, total] {
                        if (done == 0)
                            shown->setRange(0, qMax(total, 0));
                        shown->setValue(done);
                    },
                    Qt::QueuedConnection);
            });
        });
    }
    filingRuns = false;
    if (!summary.complete()) {
        QMessageBox::warning(this, QStringLiteral("Classement incomplet"),
                             FilingReport::incompleteText(summary));
    }
}
