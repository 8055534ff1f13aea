// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/lecturedialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "alarmreader/alarmlist.h"
#include "alarmreader/alarmlistmodel.h"
#include "alarmreader/alarmprint.h"
#include "alarmreader/filing.h"
#include "alarmreader/modifierdialog.h"
#include "alarmreader/rowactions.h"
#include "shared/reconnect.h"
#include "shared/sqltext.h"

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

QString incompleteFilingMessage(const Filing::Summary &summary)
{
    if (summary.readFailed && summary.sessionLost) {
        return QStringLiteral("La base de données est injoignable : aucune alarme n'a été "
                              "classée dans les dossiers. Elles le seront à la prochaine "
                              "fermeture par « fermer ».\n\n%1")
            .arg(SqlText::errorText(summary.firstError));
    }
    if (summary.readFailed) {
        return QStringLiteral("Les alarmes échues n'ont pas pu être lues : aucune n'a été "
                              "classée dans les dossiers.\n\nErreur du serveur : %1")
            .arg(SqlText::errorText(summary.firstError));
    }
    if (!summary.notReplicated.isEmpty()) {
        return QStringLiteral("Le serveur fait partie d'une grappe Galera, qui ne réplique que "
                              "les tables InnoDB, et ces tables n'en sont pas : %1.\n\n"
                              "Aucune alarme n'a été classée, pour ne pas écrire dans les "
                              "dossiers ce que les autres serveurs de la grappe ne verraient "
                              "pas. L'administrateur doit convertir ces tables en InnoDB ; "
                              "les alarmes seront classées à la première fermeture par "
                              "« fermer » qui suivra.")
            .arg(summary.notReplicated.join(QStringLiteral(", ")));
    }
    if (summary.bodyKeyNotAssigned) {
        return QStringLiteral("Aucune alarme n'a été classée : la clé RbDate_PrimKey de la table "
                              "RubriquesBlobs n'est pas attribuée par le serveur "
                              "(AUTO_INCREMENT). L'en-tête d'une rubrique ne pourrait pas "
                              "désigner sûrement son contenu, et pourrait désigner celui d'un "
                              "autre patient : rien n'a été écrit dans les dossiers.\n\n"
                              "L'administrateur de la base doit rendre cette clé AUTO_INCREMENT "
                              "(sans déclencheur qui la remplit) ; les alarmes seront classées "
                              "à la première fermeture par « fermer » qui suivra.");
    }
    QStringList parts;
    if (summary.failed > 0) {
        parts << (summary.failed == 1
                      ? QStringLiteral("1 alarme n'a pas pu être classée dans le dossier du "
                                       "patient. Elle reste à classer et le sera à la "
                                       "prochaine fermeture par « fermer ».")
                      : QStringLiteral("%1 alarmes n'ont pas pu être classées dans les "
                                       "dossiers des patients. Elles restent à classer et le "
                                       "seront à la prochaine fermeture par « fermer ».")
                            .arg(summary.failed));
    }
    if (!summary.tooLarge.isEmpty()) {
        parts << (summary.tooLarge.size() == 1
                      ? QStringLiteral("L'alarme de ce patient est trop grande pour le serveur "
                                       "(réglage max_allowed_packet) et ne peut pas être "
                                       "classée : %1.")
                      : QStringLiteral("Les alarmes de ces patients sont trop grandes pour le "
                                       "serveur (réglage max_allowed_packet) et ne peuvent pas "
                                       "être classées : %1."))
                         .arg(summary.tooLarge.join(QStringLiteral(", ")))
                     + QStringLiteral(" L'administrateur peut augmenter ce réglage du serveur ; "
                                      "l'alarme peut aussi être effacée et saisie de nouveau, plus "
                                      "courte.");
    }
    if (summary.maybeFiled > 0) {
        parts << (summary.maybeFiled == 1
                      ? QStringLiteral("1 alarme a peut-être été classée : la connexion a été "
                                       "perdue avant la réponse du serveur. La prochaine "
                                       "fermeture par « fermer » la classera si elle ne l'est "
                                       "pas, sans jamais la classer deux fois.")
                      : QStringLiteral("%1 alarmes ont peut-être été classées : la connexion a "
                                       "été perdue avant la réponse du serveur. La prochaine "
                                       "fermeture par « fermer » classera celles qui ne le "
                                       "sont pas, sans jamais en classer une deux fois.")
                            .arg(summary.maybeFiled));
    }
    if (summary.sessionLost) {
        parts << QStringLiteral("La connexion avec le serveur a été perdue : %1")
                     .arg(SqlText::errorText(summary.firstError));
    } else if (summary.firstError.isValid()) {
        parts << QStringLiteral("Première erreur du serveur : %1")
                     .arg(SqlText::errorText(summary.firstError));
    }
    return parts.join(QStringLiteral("\n\n"));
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
    setupUi(this);
    model = new AlarmListModel(this);

    // The list opens with every due alarm, filed ones included.
    hideFiledBox->setChecked(false);
    model->setFilter(dueFilter(false));
    AlarmList::setUpView(tableView, model,
                         {AlarmTable::ID_Primkey, AlarmTable::Alarm_AlarmDate,
                          AlarmTable::Alarm_IDDos},
                         [this] { followList(); });
    rereadList();
    RowActions::install(tableView, model, [this] { rereadList(); });

    connect(pushButton, &QPushButton::clicked, this, &Lecturalarme::bouger);
    connect(pushButton_2, &QPushButton::clicked, this, &Lecturalarme::bouger);
    connect(pushButton_3, &QPushButton::clicked, this, &Lecturalarme::effacer);
    connect(pushButton_4, &QPushButton::clicked, this, &Lecturalarme::enregistrer);
    connect(pushButton_4, &QPushButton::clicked, this, &QWidget::close);
    connect(printButton, &QPushButton::clicked, this, &Lecturalarme::printList);
    // With many filed alarms, the ones to file get lost among them.
    connect(hideFiledBox, &QCheckBox::toggled, this, [this](bool hide) {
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
    // The whole list is printed: the pages not read yet are read first,
    // with a progress dialog when that lasts.
    if (model->canFetchMore()) {
        QProgressDialog progress(QStringLiteral("Lecture de la liste à imprimer…"),
                                 QStringLiteral("Annuler"), 0, 0, this);
        progress.setWindowTitle(windowTitle());
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        const bool whole = model->fetchAll([&progress](int read, int total) {
            progress.setRange(0, total);
            progress.setValue(read);
            return !progress.wasCanceled();
        });
        if (progress.wasCanceled())
            return;
        if (!whole) {
            AlarmList::reportUnreadList(this, QStringLiteral("la liste des alarmes à imprimer"),
                                        model->lastError());
            return;
        }
    }
    AlarmPrint::showPreview(this, *model);
}

void Lecturalarme::enregistrer()
{
    // A click that reached the button again while the walk runs files
    // nothing more.
    static bool running = false;
    if (running)
        return;
    running = true;

    Filing::Summary summary;
    {
        // Shown only when the filing lasts more than about half a second; no
        // cancel button, since every alarm handled is filed whole. Window
        // modal: the window accepts no action until the walk has ended.
        FilingProgressDialog progress(QStringLiteral("Classement des alarmes…"), QString(), 0, 0,
                                      this);
        progress.setWindowTitle(windowTitle());
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        Filing filing;
        summary = filing.fileDue([&progress](int done, int total) {
            if (done == 0)
                progress.setRange(0, qMax(total, 0));
            progress.setValue(done);
        });
    }
    running = false;
    if (!summary.complete()) {
        QMessageBox::warning(this, QStringLiteral("Classement incomplet"),
                             incompleteFilingMessage(summary));
    }
}
