#include "alarmedialog.h"

#include <QAbstractItemView>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QtGlobal>

#include <limits>

#include "alarmtable.h"
#include "patientlistmodel.h"
#include "reconnect.h"
#include "sqltext.h"

namespace {

// The predefined alarm texts, one a line, in the parent of the directory the
// program is started from.
const char *const AlertesFile = "../alertes.ini";

const char *const InsertAlarm =
    "INSERT INTO Alarmes (TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos) "
    "VALUES (?, ?, ?, ?, ?, ?)";

const char *const DateFormat = "yyyy-MM-dd";

// Positions of the columns of the patient index that the dialog uses.
enum PatientColumn { PatientId = 0, PatientNom = 1, PatientPrenom = 2, PatientUnused = 3 };

// The alarm table's texts use a three-byte UTF-8 character set, which holds
// the characters of the Basic Multilingual Plane only. Anything beyond it (an
// emoji, for instance) is refused by a strict server and silently turned
// into '?' by a lenient one.
bool fitsAlarmColumns(const QString &s)
{
    for (const QChar c : s) {
        if (c.isSurrogate())
            return false;
    }
    return true;
}

// Length as the server counts it: in characters, not UTF-16 units.
int characterCount(const QString &s)
{
    return s.toUcs4().size();
}

} // namespace

Alarmedialog::Alarmedialog(QWidget *parent)
    : QDialog(parent), patientIndex(QSharedPointer<PatientIndex>::create())
{
    setupUi(this);

    texte = lineEdit->text();
    if (texte.isEmpty())
        textenonchange();
    else
        textechange(texte);
    connect(lineEdit, &QLineEdit::textChanged, this, &Alarmedialog::textechange);

    comboBox->setEditable(true);
    comboBox->setInsertPolicy(QComboBox::NoInsert);
    // A line edit keeps 32767 characters by default and silently drops the
    // rest of a longer pasted text; the text column holds far more, and a
    // text too big for the server is refused with the save's box.
    comboBox->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    lireAlertes();
    // Saving needs nothing from the file: a typed text can always be saved.
    connect(pushButton, &QPushButton::clicked, this, &Alarmedialog::ma_fonction_globale);
}

Alarmedialog::~Alarmedialog() = default;

void Alarmedialog::lireAlertes()
{
    QFile file{QString::fromLatin1(AlertesFile)};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream stream(&file);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The file is in the system's local 8-bit encoding, which Qt 5's stream
    // reads by default and Qt 6's must be told.
    stream.setEncoding(QStringConverter::System);
#endif
    // Every line is a text, kept whole; a line end at the very end of the
    // file adds no empty text.
    while (!stream.atEnd())
        alertes.append(stream.readLine());
    comboBox->insertItems(comboBox->count(), alertes);
}

void Alarmedialog::textechange(const QString &text)
{
    // The dialog may have stayed open for hours: a lost session is opened
    // again before the search. The list is rebuilt either way, so that it
    // never shows the patients of an earlier text.
    QString error;
    if (!ensureConnection(&error)) {
        QMessageBox::warning(this, QStringLiteral("Recherche impossible"),
                             QStringLiteral("La base de données est injoignable : la liste des "
                                            "patients ne peut pas être lue.\n%1")
                                 .arg(error));
    }
    construireListe(true, text);
}

void Alarmedialog::textenonchange()
{
    construireListe(false, QString());
}

void Alarmedialog::construireListe(bool filtered, const QString &nameStart)
{
    // The list warns the administrator of a failed query itself and is
    // then empty; the next keystroke queries again.
    auto *newModel = new PatientListModel(this, patientIndex);
    if (filtered)
        newModel->selectPrefix(nameStart);
    else
        newModel->selectAll();
    auto *newProxy = new QSortFilterProxyModel(this);
    newProxy->setSourceModel(newModel);

    // Free the replaced pair at once, with the selection model that the view
    // made for it, so that memory stays flat however long the dialog is used.
    QItemSelectionModel *oldSelection = tableView->selectionModel();
    tableView->setModel(newProxy);
    delete oldSelection;
    delete proxy;
    delete model;
    model = newModel;
    proxy = newProxy;

    tableView->setColumnHidden(PatientId, true);
    tableView->setColumnHidden(PatientUnused, true);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setVisible(true);
}

int Alarmedialog::ligneChoisie() const
{
    // Only a highlighted row counts as picked: the view can hold a current
    // row that the user never selected (on entering it with the Tab key, or
    // after a Ctrl-click has cleared the selection).
    const QModelIndex current = tableView->currentIndex();
    if (!current.isValid() || !tableView->selectionModel()
        || !tableView->selectionModel()->isRowSelected(current.row(), current.parent()))
        return -1;
    return current.row();
}

void Alarmedialog::refuser(const QString &why)
{
    QMessageBox::warning(this, QStringLiteral("Alarme non enregistrée"), why);
}

void Alarmedialog::ma_fonction_globale()
{
    aujourdhui = QDate::currentDate();
    const QString enteredOn = aujourdhui.toString(QLatin1String(DateFormat));
    dateAlarme = calendarWidget->selectedDate();
    const QString dueOn = dateAlarme.toString(QLatin1String(DateFormat));

    const int row = ligneChoisie();
    if (row < 0) {
        refuser(QStringLiteral("Aucun patient n'est choisi. Choisissez le patient dans la "
                               "liste, puis sauvegardez de nouveau."));
        return;
    }
    const QString idDos = proxy->data(proxy->index(row, PatientId)).toString();
    QString nom = proxy->data(proxy->index(row, PatientNom)).toString();
    QString prenom = proxy->data(proxy->index(row, PatientPrenom)).toString();
    const QString text = comboBox->currentText();

    if (idDos.isEmpty()) {
        refuser(QStringLiteral("Le patient choisi n'a pas d'identifiant de dossier : "
                               "l'alarme ne pourrait pas être classée dans son dossier."));
        return;
    }
    if (characterCount(idDos) > AlarmTable::IdDosLength) {
        refuser(QStringLiteral("L'identifiant du dossier de ce patient compte %1 caractères ; "
                               "la table des alarmes n'en garde que %2.")
                    .arg(characterCount(idDos))
                    .arg(AlarmTable::IdDosLength));
        return;
    }
    if (!fitsAlarmColumns(text)) {
        refuser(QStringLiteral("Le texte de l'alarme contient des caractères que la base ne "
                               "peut pas enregistrer (émojis ou symboles de ce genre). "
                               "Retirez-les, puis sauvegardez de nouveau."));
        return;
    }
    if (!fitsAlarmColumns(nom) || !fitsAlarmColumns(prenom)) {
        refuser(QStringLiteral("Le nom ou le prénom de ce patient contient des caractères que "
                               "la table des alarmes ne peut pas enregistrer."));
        return;
    }
    // The names are copies for display: keep what the columns hold.
    nom.truncate(AlarmTable::NomLength);
    prenom.truncate(AlarmTable::PrenomLength);

    // Opened again before sending, never after: an insert that failed may
    // have been stored, so it is reported and not sent twice.
    QString lost;
    if (!ensureConnection(&lost)) {
        refuser(QStringLiteral("La base de données est injoignable : l'alarme n'est pas "
                               "enregistrée. Son texte reste affiché ; sauvegardez de nouveau "
                               "quand la base répondra.\n%1")
                    .arg(lost));
        return;
    }

    QSqlQuery query{QSqlDatabase()};
    query.prepare(QLatin1String(InsertAlarm));
    query.addBindValue(SqlText::text(text));
    query.addBindValue(SqlText::text(dueOn));
    query.addBindValue(SqlText::text(enteredOn));
    query.addBindValue(SqlText::text(nom));
    query.addBindValue(SqlText::text(prenom));
    query.addBindValue(SqlText::text(idDos));
    if (!query.exec()) {
        const QString error = SqlText::warnFailure("sauvegarder", query);
        refuser(QStringLiteral("La base a refusé l'alarme :\n%1").arg(error));
        return;
    }
    comboBox->clearEditText();
}
