#include "alarmreader/lecturedialog.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "alarmreader/alarmlist.h"
#include "alarmreader/alarmprint.h"
#include "alarmreader/checkedtablemodel.h"
#include "alarmreader/filing.h"
#include "alarmreader/modifierdialog.h"
#include "shared/reconnect.h"
#include "shared/sqltext.h"

namespace {

QString messageClassementIncomplet(const Classement::Bilan &bilan)
{
    if (bilan.readFailed && bilan.sessionLost) {
        return QStringLiteral("La base de données est injoignable : aucune alarme n'a été "
                              "classée dans les dossiers. Elles le seront à la prochaine "
                              "fermeture par « fermer ».\n\n%1")
            .arg(SqlText::errorText(bilan.firstError));
    }
    if (bilan.readFailed) {
        return QStringLiteral("Les alarmes échues n'ont pas pu être lues : aucune n'a été "
                              "classée dans les dossiers.\n\nErreur du serveur : %1")
            .arg(SqlText::errorText(bilan.firstError));
    }
    if (!bilan.notReplicated.isEmpty()) {
        return QStringLiteral("Le serveur fait partie d'une grappe Galera, qui ne réplique que "
                              "les tables InnoDB, et ces tables n'en sont pas : %1.\n\n"
                              "Aucune alarme n'a été classée, pour ne pas écrire dans les "
                              "dossiers ce que les autres serveurs de la grappe ne verraient "
                              "pas. L'administrateur doit convertir ces tables en InnoDB ; "
                              "les alarmes seront classées à la première fermeture par "
                              "« fermer » qui suivra.")
            .arg(bilan.notReplicated.join(QStringLiteral(", ")));
    }
    QStringList parties;
    if (bilan.failed > 0) {
        parties << (bilan.failed == 1
                        ? QStringLiteral("1 alarme n'a pas pu être classée dans le dossier du "
                                         "patient. Elle reste à classer et le sera à la "
                                         "prochaine fermeture par « fermer ».")
                        : QStringLiteral("%1 alarmes n'ont pas pu être classées dans les "
                                         "dossiers des patients. Elles restent à classer et le "
                                         "seront à la prochaine fermeture par « fermer ».")
                              .arg(bilan.failed));
    }
    if (!bilan.tooLarge.isEmpty()) {
        parties << (bilan.tooLarge.size() == 1
                        ? QStringLiteral("L'alarme de ce patient est trop grande pour le serveur "
                                         "(réglage max_allowed_packet) et ne peut pas être "
                                         "classée : %1.")
                        : QStringLiteral("Les alarmes de ces patients sont trop grandes pour le "
                                         "serveur (réglage max_allowed_packet) et ne peuvent pas "
                                         "être classées : %1."))
                       .arg(bilan.tooLarge.join(QStringLiteral(", ")))
                + QStringLiteral(" L'administrateur peut augmenter ce réglage du serveur ; "
                                 "l'alarme peut aussi être effacée et saisie de nouveau, plus "
                                 "courte.");
    }
    if (bilan.maybeFiled > 0) {
        parties << (bilan.maybeFiled == 1
                        ? QStringLiteral("1 alarme a peut-être été classée : la connexion a été "
                                         "perdue avant la réponse du serveur. La prochaine "
                                         "fermeture par « fermer » la classera si elle ne l'est "
                                         "pas, sans jamais la classer deux fois.")
                        : QStringLiteral("%1 alarmes ont peut-être été classées : la connexion a "
                                         "été perdue avant la réponse du serveur. La prochaine "
                                         "fermeture par « fermer » classera celles qui ne le "
                                         "sont pas, sans jamais en classer une deux fois.")
                              .arg(bilan.maybeFiled));
    }
    if (bilan.sessionLost) {
        parties << QStringLiteral("La connexion avec le serveur a été perdue : %1")
                       .arg(SqlText::errorText(bilan.firstError));
    } else if (bilan.firstError.isValid()) {
        parties << QStringLiteral("Première erreur du serveur : %1")
                       .arg(SqlText::errorText(bilan.firstError));
    }
    return parties.join(QStringLiteral("\n\n"));
}

// The filing's progress: it cannot be dismissed, since the walk goes on to
// its end whatever the user does, and the window must accept no other
// action meanwhile (a deletion would be sent in the middle of the walk).
class ProgressionClassement : public QProgressDialog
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
    model = new CheckedTableModel(this);

    // Only the program's own date enters the filter.
    model->setFilter(QStringLiteral("Alarm_Date <= '") + SqlText::today() + QStringLiteral("'"));
    AlarmList::montrer(tableView, model, {0, 3, 6});
    connect(model, &QAbstractItemModel::modelReset, this, &Lecturalarme::suivreListe);
    connect(model, &QAbstractItemModel::layoutChanged, this, &Lecturalarme::suivreListe);
    connect(model, &QAbstractItemModel::dataChanged, this, &Lecturalarme::suivreListe);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &Lecturalarme::suivreListe);
    relireListe();

    connect(pushButton, &QPushButton::clicked, this, &Lecturalarme::bouger);
    connect(pushButton_2, &QPushButton::clicked, this, &Lecturalarme::bouger);
    connect(pushButton_3, &QPushButton::clicked, this, &Lecturalarme::effacer);
    connect(pushButton_4, &QPushButton::clicked, this, &Lecturalarme::enregistrer);
    connect(pushButton_4, &QPushButton::clicked, this, &QWidget::close);
    connect(model, &CheckedTableModel::submitRefused, this,
            [this](const QString &explanation) { AlarmList::signalerRefus(this, explanation); });
    connect(printButton, &QPushButton::clicked, this, &Lecturalarme::imprimer);
}

Lecturalarme::~Lecturalarme() = default;

void Lecturalarme::relireListe()
{
    if (!model->select()) {
        AlarmList::signalerLectureImpossible(this, QStringLiteral("la liste des alarmes échues"),
                                             model->lastError());
    }
}

void Lecturalarme::suivreListe()
{
    idDossiers = model->dossiers();
    QString count = model->isRead() ? AlarmList::aClasser(model->unfiledCount())
                                    : QStringLiteral("liste non lue");
    count[0] = count.at(0).toUpper();
    countLabel->setText(count);
}

void Lecturalarme::bouger()
{
    // A new dialog at each call, freed with its model when this slot returns.
    modifierdialog dialogue;
    // Said so, rather than an empty list that would look like no alarm.
    if (!dialogue.model->isRead()) {
        AlarmList::signalerLectureImpossible(this, QStringLiteral("la liste de toutes les alarmes"),
                                             dialogue.model->lastError());
        return;
    }
    dialogue.setModal(true);
    if (dialogue.exec() == QDialog::Accepted)
        dialogue.effacer(&dialogue);
    // The dialog may have deleted or edited alarms: show the table as it is.
    relireListe();
}

void Lecturalarme::effacer()
{
    const int row = AlarmList::ligneChoisie(tableView);
    if (row < 0 || row >= idDossiers.size())
        return;
    if (AlarmList::effacerPatient(this, model, row))
        relireListe();
}

void Lecturalarme::imprimer()
{
    if (!model->isRead()) {
        QMessageBox::warning(this, QStringLiteral("Impression impossible"),
                             QStringLiteral("La liste des alarmes échues n'a pas pu être lue : il "
                                            "n'y a rien à imprimer. Rouvrez « Lecture des "
                                            "alarmes » quand la base sera de nouveau joignable."));
        return;
    }
    AlarmPrint::apercu(this, *model);
}

void Lecturalarme::enregistrer()
{
    // A click that reached the button again while the walk runs files
    // nothing more.
    static bool enCours = false;
    if (enCours)
        return;
    enCours = true;

    Classement::Bilan bilan;
    {
        // Shown only when the filing lasts more than about half a second; no
        // cancel button, since every alarm handled is filed whole. Window
        // modal: the window accepts no action until the walk has ended.
        ProgressionClassement progression(QStringLiteral("Classement des alarmes…"), QString(), 0,
                                          0, this);
        progression.setWindowTitle(windowTitle());
        progression.setWindowModality(Qt::WindowModal);
        progression.setMinimumDuration(500);
        Classement classement;
        bilan = classement.classerEchues([&progression](int fait, int total) {
            if (fait == 0)
                progression.setRange(0, qMax(total, 0));
            progression.setValue(fait);
        });
    }
    enCours = false;
    if (!bilan.complete()) {
        QMessageBox::warning(this, QStringLiteral("Classement incomplet"),
                             messageClassementIncomplet(bilan));
    }
}
