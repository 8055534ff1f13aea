// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmentry/alarmedialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtGlobal>

#include <limits>

#include "alarmentry/patientalarmrows.h"
#include "alarmentry/patientlistmodel.h"
#include "alarmentry/textfit.h"
#include "shared/accessibletable.h"
#include "shared/connection.h"
#include "shared/dbresult.h"
#include "shared/dbworker.h"
#include "shared/duesteps.h"
#include "shared/fileddocument.h"
#include "shared/inputblocker.h"
#include "shared/scaling.h"
#include "shared/servererror.h"
#include "shared/session.h"
#include "shared/sqltext.h"
#include "shared/textencoding.h"

namespace {

// The predefined alarm texts, one a line, in the parent of the directory the
// program is started from.
const char *const PredefinedTextsFile = "../alertes.ini";

// The due day in words, after "Échéance : ".
const char *const DayInWords = "dddd d MMMM yyyy";
// The due day in the line of the last save.
const char *const DayInFigures = "dd/MM/yyyy";

// Columns of the patient's alarms.
enum PatientAlarmColumn { AlarmDue = 0, AlarmText = 1, AlarmFiled = 2 };

// The tooltip shows the filed form of this many characters at most, and
// the preview of a few more: a text of megabytes (a long line of
// alertes.ini) is never laid out whole.
const int ToolTipCharacters = 1000;
const int PreviewCharacters = 4000;
// A longer text is rendered into the preview only once typing pauses.
const int PreviewAtOnceCharacters = 10000;
const int PreviewPauseMs = 300;
// The preview shows the filed document at this share of its size.
const qreal PreviewScale = 0.5;
// The patient's alarms quote this many characters of a text at most.
const int StoredLineCharacters = 300;
// The line of the last save shows this many characters of the text, wrapped
// over as many lines as they need: a text of megabytes shows its beginning.
const int StoredTextCharacters = 1800;
const int StoredLinesAtMost = 1000;

// A tooltip that shows the text as it stands, markup included.
QString plainToolTip(const QString &text)
{
    const QString shown = TextFit::beginning(text, ToolTipCharacters);
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + shown.toHtmlEscaped()
           + QStringLiteral("</p>");
}

} // namespace

Alarmedialog::Alarmedialog(QWidget *parent)
    : QDialog(parent),
      today(&QDate::currentDate),
      patientIndex(QSharedPointer<PatientIndex>::create())
{
    // The list and the calendar as a screen reader is given them: the
    // shown columns only, the days in words.
    AccessibleTable::install();
    setupUi(this);
    Scaling::applyTo(this);

    texte = lineEdit->text();
    if (texte.isEmpty())
        textenonchange();
    else
        textechange(texte);
    connect(lineEdit, &QLineEdit::textChanged, this, &Alarmedialog::textechange);

    setUpTextBox();
    setUpSaveButton();
    setUpDueDays();
    setUpPreview();
    setUpPatientAlarms();
    setUpAccessibility();
}

void Alarmedialog::setUpAccessibility()
{
    // What a screen reader says of each part, in plain words: the text
    // box's tooltip is the filed document's markup, the calendar's arrows
    // have no text.
    lineEdit->setAccessibleName(QStringLiteral("Nom du patient"));
    lineEdit->setAccessibleDescription(
        QStringLiteral("Les premières lettres du nom de famille ; la liste des patients se "
                       "réduit à chaque lettre. Entrée passe à la liste."));
    tableView->setAccessibleName(QStringLiteral("Patients"));
    tableView->setAccessibleDescription(
        QStringLiteral("Les patients dont le nom commence par les lettres tapées, par nom puis "
                       "prénom ; la date de naissance distingue les homonymes."));
    calendarWidget->setAccessibleName(QStringLiteral("Jour d'échéance"));
    const struct
    {
        const char *objectName;
        const char *name;
    } calendarParts[] = {
        {"qt_calendar_prevmonth", "Mois précédent"}, {"qt_calendar_nextmonth", "Mois suivant"},
        {"qt_calendar_monthbutton", "Mois affiché"}, {"qt_calendar_yearbutton", "Année affichée"},
        {"qt_calendar_yearedit", "Année affichée"},  {"qt_calendar_calendarview", "Jours du mois"},
    };
    for (const auto &part : calendarParts) {
        if (auto *w = calendarWidget->findChild<QWidget *>(QLatin1String(part.objectName)))
            w->setAccessibleName(QString::fromUtf8(part.name));
    }
    const QString textBox = QStringLiteral("Texte de l'alerte");
    const QString textHelp = QStringLiteral("Un texte prédéfini, choisi dans la liste, ou le "
                                            "vôtre ; le premier clic sélectionne le texte "
                                            "prédéfini, que la frappe remplace.");
    comboBox->setAccessibleName(textBox);
    comboBox->setAccessibleDescription(textHelp);
    comboBox->lineEdit()->setAccessibleName(textBox);
    comboBox->lineEdit()->setAccessibleDescription(textHelp);
    filedPreview->setAccessibleName(QStringLiteral("Texte tel qu'il sera classé"));
    patientAlarms->setAccessibleName(QStringLiteral("Alarmes du patient"));
    patientAlarms->setAccessibleDescription(patientAlarms->toolTip());
    storedLabel->setAccessibleName(QStringLiteral("Dernier enregistrement"));
    const struct
    {
        QAbstractButton *button;
        const char *name;
    } dayButtons[] = {
        {todayButton, "Échéance aujourd'hui"},
        {weekButton, "Échéance dans une semaine"},
        {monthButton, "Échéance dans un mois"},
        {threeMonthsButton, "Échéance dans trois mois"},
        {sixMonthsButton, "Échéance dans six mois"},
        {yearButton, "Échéance dans un an"},
    };
    for (const auto &day : dayButtons)
        day.button->setAccessibleName(QString::fromUtf8(day.name));
    pushButton->setAccessibleDescription(
        QStringLiteral("Enregistre l'alarme du patient choisi, au jour d'échéance, avec le "
                       "texte de l'alerte."));
}

void Alarmedialog::setUpTextBox()
{
    comboBox->setEditable(true);
    comboBox->setInsertPolicy(QComboBox::NoInsert);
    // A line edit keeps 32767 characters by default and silently drops the
    // rest of a longer pasted text; the text column holds far more, and a
    // text too big for the server is refused with the save's box.
    comboBox->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    // The box takes the width of its place, not that of its longest text:
    // a text of megabytes is never measured.
    comboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboBox->setMinimumContentsLength(1);
    readPredefinedTexts();
    // The predefined text shown at opening is taken whole by the first
    // click or focus: typed words replace it, never land inside it.
    prefilledText = !comboBox->currentText().isEmpty();
    comboBox->lineEdit()->installEventFilter(this);
    connect(comboBox, QOverload<int>::of(&QComboBox::activated), this, [this] {
        prefilledText = !comboBox->currentText().isEmpty();
        if (prefilledText && comboBox->lineEdit()->hasFocus())
            comboBox->lineEdit()->selectAll();
    });
    connect(comboBox->lineEdit(), &QLineEdit::textEdited, this, [this] { prefilledText = false; });
}

bool Alarmedialog::takesPrefilledText(QEvent *event)
{
    QLineEdit *edit = comboBox->lineEdit();
    if (!prefilledText || edit->text().isEmpty())
        return false;
    const bool wholeSelected = edit->selectedText() == edit->text();
    switch (event->type()) {
    case QEvent::FocusIn:
        // A click selects the text itself (below); a Tab, a shortcut or the
        // window coming back select it once the line edit has done its part.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason) {
            QTimer::singleShot(0, edit, [this, edit] {
                if (prefilledText && edit->hasFocus())
                    edit->selectAll();
            });
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        if (!wholeSelected) {
            edit->selectAll();
            return true;
        }
        // A click on the selected text: the user means to edit it.
        if (event->type() == QEvent::MouseButtonPress)
            prefilledText = false;
        return false;
    default:
        return false;
    }
}

void Alarmedialog::setUpSaveButton()
{
    // Saving needs nothing from the file: a typed text can always be saved.
    connect(pushButton, &QPushButton::clicked, this, &Alarmedialog::ma_fonction_globale);

    // Only "sauvegarder" saves: Return elsewhere saves nothing. In the name
    // field it moves on to the patient list; on the focused button it
    // saves, as Space does.
    pushButton->setDefault(false);
    pushButton->installEventFilter(this);
    tableView->viewport()->installEventFilter(this);
    connect(lineEdit, &QLineEdit::returnPressed, this, [this] {
        tableView->setFocus(Qt::TabFocusReason);
        if (proxy->rowCount() > 0 && pickedRow() < 0)
            tableView->selectRow(0);
    });
}

void Alarmedialog::setUpDueDays()
{
    // The due day in words, always; the buttons count from today.
    connect(calendarWidget, &QCalendarWidget::selectionChanged, this, [this] {
        showDueDay();
        clearStored();
    });
    const struct
    {
        QToolButton *button;
        std::function<QDate(const QDate &)> from;
    } dueDays[] = {
        {todayButton, [](const QDate &d) { return d; }},
        {weekButton, [](const QDate &d) { return DueSteps::after(DueSteps::Week, d); }},
        {monthButton, [](const QDate &d) { return DueSteps::after(DueSteps::Month, d); }},
        {threeMonthsButton,
         [](const QDate &d) { return DueSteps::after(DueSteps::ThreeMonths, d); }},
        {sixMonthsButton, [](const QDate &d) { return DueSteps::after(DueSteps::SixMonths, d); }},
        {yearButton, [](const QDate &d) { return DueSteps::after(DueSteps::Year, d); }},
    };
    for (const auto &dueDay : dueDays) {
        const auto from = dueDay.from;
        connect(dueDay.button, &QToolButton::clicked, this,
                [this, from] { setDueDay(from(today())); });
    }
    showDueDay();
    // "lun." does not fit the calendar's narrow columns: one letter does.
    calendarWidget->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // The longest of the texts keeps its whole width in the narrow row.
    todayButton->setMinimumWidth(todayButton->sizeHint().width());
}

void Alarmedialog::setUpPreview()
{
    // The line of the last save, in its place, scrolls when the whole text
    // needs more lines than the place has.
    storedArea = new QScrollArea(this);
    storedArea->setObjectName(QStringLiteral("storedArea"));
    storedArea->setGeometry(storedLabel->geometry());
    storedArea->setFrameShape(QFrame::NoFrame);
    storedArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    storedArea->setWidgetResizable(true);
    storedArea->setFocusPolicy(Qt::NoFocus);
    storedArea->setWidget(storedLabel);
    storedArea->stackUnder(patientAlarms);
    storedArea->show();

    // The text as it will be filed.
    previewTimer.setSingleShot(true);
    connect(&previewTimer, &QTimer::timeout, this, &Alarmedialog::updatePreview);
    connect(comboBox, &QComboBox::editTextChanged, this, &Alarmedialog::schedulePreview);
    connect(comboBox->lineEdit(), &QLineEdit::textEdited, this, [this] {
        typedUnsaved = true;
        clearStored();
    });
    connect(comboBox, QOverload<int>::of(&QComboBox::activated), this, [this] {
        typedUnsaved = false;
        clearStored();
    });
    updatePreview();
}

void Alarmedialog::setUpPatientAlarms()
{
    patientAlarms->horizontalHeader()->setSectionResizeMode(AlarmText, QHeaderView::Stretch);
    patientAlarms->horizontalHeader()->setSectionResizeMode(AlarmDue, QHeaderView::ResizeToContents);
    patientAlarms->horizontalHeader()->setSectionResizeMode(AlarmFiled,
                                                            QHeaderView::ResizeToContents);
    patientAlarms->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    patientAlarms->setToolTip(QStringLiteral("Les alarmes déjà posées pour le patient choisi"));
    // The text column narrows when the scroll bar shows: its header is then
    // cut short with an ellipsis, and said whole in its tooltip.
    if (QTableWidgetItem *head = patientAlarms->horizontalHeaderItem(AlarmText)) {
        patientAlarmsHeader = head->text();
        head->setToolTip(patientAlarmsHeader);
    }
    connect(patientAlarms->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                if (section == AlarmText)
                    fitPatientAlarmsHeader(size);
            });
    fitPatientAlarmsHeader(patientAlarms->horizontalHeader()->sectionSize(AlarmText));
}

void Alarmedialog::fitPatientAlarmsHeader(int width)
{
    QTableWidgetItem *head = patientAlarms->horizontalHeaderItem(AlarmText);
    if (!head || patientAlarmsHeader.isEmpty())
        return;
    const QHeaderView *header = patientAlarms->horizontalHeader();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString shown = TextFit::inWidth(patientAlarmsHeader, header->font(),
                                           width - 2 * margin - 2);
    if (head->text() != shown)
        head->setText(shown);
}

Alarmedialog::~Alarmedialog()
{
    // The base's destructor hides the list, which resizes its header: this
    // dialog's part is gone by then.
    disconnect(patientAlarms->horizontalHeader(), nullptr, this, nullptr);
}

void Alarmedialog::readPredefinedTexts()
{
    QFile file{QString::fromLatin1(PredefinedTextsFile)};
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The shipped file is UTF-8; one saved by an older Windows editor is in
    // Windows-1252, also when it is read on Linux.
    const QString text = TextEncoding::decodeUtf8OrWindows1252(file.readAll());
    // Every line is a text, kept whole; a line end at the very end of the
    // file adds no empty text.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    alertes = lines;
    comboBox->insertItems(comboBox->count(), alertes);
}

void Alarmedialog::textechange(const QString &text)
{
    clearStored();
    // Keys typed while the last list was being read wait in the queue, or
    // come while the search waits for its answer: each one's text is noted
    // by a call nested here, and the list is read for the text they leave,
    // not once for each.
    typedAhead = text;
    if (takingTypedAhead)
        return;
    takingTypedAhead = true;
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    const bool answered = searchFor(typedAhead);
    takingTypedAhead = false;
    // The list is rebuilt either way, so that it never shows the patients of
    // an earlier text; a list that could not be read is said.
    if (answered)
        reportUnreadList(true);
}

bool Alarmedialog::searchFor(const QString &text)
{
    const bool nested = takingTypedAhead;
    takingTypedAhead = true;
    typedAhead = text;
    PatientPage page;
    QString read;
    // An answer for an older text is never shown: the field has changed
    // meanwhile, its text is read.
    do {
        read = typedAhead;
        if (!readTypedList(read, page)) {
            takingTypedAhead = nested;
            return false;
        }
    } while (typedAhead != read);
    takingTypedAhead = nested;
    buildList(&read, &page);
    return true;
}

DbWorker *Alarmedialog::searchWorker()
{
    if (!searchRunner)
        searchRunner = DbWorker::forProgram(QStringLiteral("alarmes-recherche"), this);
    return searchRunner;
}

bool Alarmedialog::readTypedList(const QString &text, PatientPage &page)
{
    // Shared with the answer, which may come after this wait has ended.
    struct Wait
    {
        QEventLoop loop;
        PatientPage page;
        bool answered = false;
    };
    const auto wait = QSharedPointer<Wait>::create();
    const QSharedPointer<PatientIndex> index = patientIndex;
    const QString pattern = PatientListModel::prefixPattern(text);
    searchWorker()->start<PatientPage>(
        [index, pattern](Session &session) {
            return PatientListModel::readPage(session, *index, &pattern);
        },
        [wait](const PatientPage &answer) {
            wait->page = answer;
            wait->answered = true;
            wait->loop.quit();
        });
    // Repaints, timers and keys go on: the field takes what is typed.
    if (!wait->answered)
        wait->loop.exec();
    if (!wait->answered)
        return false;
    page = wait->page;
    return true;
}

void Alarmedialog::textenonchange()
{
    buildList(nullptr);
    // Said once the dialog is on the screen, over it.
    if (model->lastError().isValid())
        QTimer::singleShot(0, this, [this] { reportUnreadList(false); });
}

void Alarmedialog::reportUnreadList(bool filtered)
{
    for (QSqlError error = model->lastError(); error.isValid(); error = model->lastError()) {
        const QString why = DbError::from(error).isUnreachable()
                                ? QStringLiteral(
                                    "La base de données est injoignable : la liste des patients ne "
                                    "peut pas être lue.\n%1")
                                : QStringLiteral("La liste des patients ne peut pas être lue.\n%1");
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Recherche impossible"),
                        why.arg(SqlText::errorText(error)), QMessageBox::NoButton, this);
        // OK first: a box answered by its first button is closed, not
        // read again and again.
        box.addButton(QMessageBox::Ok);
        box.addButton(QMessageBox::Retry);
        box.setDefaultButton(QMessageBox::Retry);
        box.setEscapeButton(QMessageBox::Ok);
        if (box.exec() != QMessageBox::Retry)
            return;
        if (!filtered)
            buildList(nullptr);
        else if (!searchFor(lineEdit->text()))
            return;
    }
}

void Alarmedialog::buildList(const QString *typed, const PatientPage *read)
{
    // The list warns the administrator of a failed query itself and is
    // then empty; the next keystroke queries again. Its next pages are read
    // on the search's worker.
    auto *newModel = new PatientListModel(this, patientIndex, searchWorker());
    // While the connection that the start could not open (and said why)
    // stays closed, the whole list is not tried again: the first letters
    // typed are. The empty name field says so, so that the empty list is
    // not taken for a patient index without patients.
    OpeningFailure::Failure startFailure;
    const bool unopened = Session::program().openingFailed(&startFailure);
    if (typed) {
        const QString pattern = PatientListModel::prefixPattern(*typed);
        newModel->showFirstPage(&pattern, read ? *read : PatientPage());
    } else if (!unopened) {
        newModel->selectAll();
    }
    lineEdit->setPlaceholderText(
        unopened ? QStringLiteral("Patients non lus : %1").arg(startFailure.summary()) : QString());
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

    tableView->setColumnHidden(PatientIndex::IdColumn, true);
    tableView->setColumnHidden(PatientIndex::UnusedColumn, true);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setVisible(true);
    // A new list starts at its first row and first column, whatever the
    // previous one showed.
    tableView->verticalScrollBar()->setValue(tableView->verticalScrollBar()->minimum());
    tableView->horizontalScrollBar()->setValue(tableView->horizontalScrollBar()->minimum());

    fitPatientColumns();
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Alarmedialog::patientChanged);
    patientChanged();
}

void Alarmedialog::fitPatientColumns()
{
    // A day (the birth date, which tells homonyms apart) is shown whole;
    // the names share the rest of the list's width, so that the first day
    // column shows beside them without scrolling.
    // The item delegate's margins on each side, and the grid line.
    const int margin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tableView) + 1) + 2;
    const int dayWidth = tableView->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00"))
                         + margin;
    int firstDay = -1;
    for (int column = PatientIndex::UnusedColumn + 1; column < model->columnCount(); ++column) {
        if (model->isDateColumn(column)) {
            tableView->setColumnWidth(column, dayWidth);
            if (firstDay < 0)
                firstDay = column;
        }
    }
    if (firstDay < 0)
        return;
    int room = tableView->viewport()->width() - dayWidth;
    // The columns between the first name and that day keep their width.
    for (int column = PatientIndex::UnusedColumn + 1; column < firstDay; ++column)
        room -= tableView->columnWidth(column);
    // The family name, often the longer, takes a little more. In a large
    // font the names give way (below the header's own minimum, which some
    // styles set from the font): their tooltip says them whole.
    tableView->horizontalHeader()->setMinimumSectionSize(
        qMin(tableView->horizontalHeader()->minimumSectionSize(), qMax(room / 2, 1)));
    const int familyWidth = qMax(room * 55 / 100, 1);
    tableView->setColumnWidth(PatientIndex::FamilyNameColumn, familyWidth);
    tableView->setColumnWidth(PatientIndex::FirstNameColumn, qMax(room - familyWidth, 1));
}

int Alarmedialog::pickedRow() const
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

void Alarmedialog::refuse(const QString &why)
{
    QMessageBox::warning(this, QStringLiteral("Alarme non enregistrée"), why);
}

QString Alarmedialog::saveFailureTitle(const DbError &error)
{
    return error.kind == DbFailure::OutcomeUnknown ? QStringLiteral("Alarme peut-être enregistrée")
                                                   : QStringLiteral("Alarme non enregistrée");
}

QString Alarmedialog::saveFailureText(const DbError &error)
{
    switch (error.kind) {
    case DbFailure::Unreachable:
        return QStringLiteral("La base de données est injoignable : l'alarme n'est pas "
                              "enregistrée. Son texte reste affiché ; sauvegardez de nouveau "
                              "quand la base répondra.\n%1")
            .arg(error.text());
    case DbFailure::OutcomeUnknown:
        return QStringLiteral("La connexion à la base a été perdue pendant l'envoi : "
                              "l'alarme a pu être enregistrée ou non. Son texte reste "
                              "affiché : « sauvegarder » regarde d'abord si elle est déjà "
                              "enregistrée, et ne l'enregistre pas une seconde fois.\n%1")
            .arg(error.text());
    default:
        // A refusal found before anything was sent says why in full; the
        // server's own refusal in its words.
        if (!error.explanation.isEmpty())
            return error.explanation;
        return QStringLiteral("La base a refusé l'alarme :\n%1").arg(error.text());
    }
}

DbWorker *Alarmedialog::saveWorker()
{
    if (!worker)
        worker = DbWorker::forProgram(QStringLiteral("alarmes-sauvegarde"), this);
    return worker;
}

bool Alarmedialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == comboBox->lineEdit() && takesPrefilledText(event))
        return true;
    // The list's width is known once it is laid out, and changes with its
    // scroll bar.
    if (watched == tableView->viewport() && event->type() == QEvent::Resize)
        fitPatientColumns();
    // The save button is no default button, so that Return elsewhere does not
    // save; with the focus on it, Return saves as Space does.
    if (watched == pushButton && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            pushButton->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Alarmedialog::reject()
{
    if (typedUnsaved && !comboBox->currentText().isEmpty()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Fermer sans enregistrer ?"),
            QStringLiteral("Le texte tapé n'a pas été sauvegardé ; il sera perdu si la fenêtre "
                           "se ferme.\nFermer sans enregistrer ? (Non : revenir à la saisie, "
                           "puis « sauvegarder ».)"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    QDialog::reject();
}

void Alarmedialog::setDueDay(const QDate &day)
{
    calendarWidget->setSelectedDate(day);
    calendarWidget->setCurrentPage(day.year(), day.month());
}

void Alarmedialog::showDueDay()
{
    const QDate day = calendarWidget->selectedDate();
    dueDayLabel->setText(QStringLiteral("Échéance : ")
                         + locale().toString(day, QLatin1String(DayInWords)));
}

void Alarmedialog::clearPatientAlarms()
{
    patientAlarms->setRowCount(0);
    listedPatient.clear();
}

void Alarmedialog::patientChanged()
{
    const int row = pickedRow();
    const QString patientId =
        row < 0 ? QString() : proxy->data(proxy->index(row, PatientIndex::IdColumn)).toString();
    if (!patientId.isEmpty() && patientId == listedPatient)
        return;
    clearStored();
    clearPatientAlarms();
    if (patientId.isEmpty())
        return;
    const DbResult<QVector<PatientAlarmRow>> rows = PatientAlarmRows::read(Session::program(),
                                                                           patientId);
    if (!rows) {
        // The list is a help, not a condition of the save: said in its
        // place, without a box.
        patientAlarms->setRowCount(0);
        patientAlarms->setRowCount(1);
        auto *item = new QTableWidgetItem(QStringLiteral("Alarmes de ce patient illisibles"));
        item->setToolTip(rows.error().text());
        patientAlarms->setItem(0, AlarmText, item);
        return;
    }
    for (const PatientAlarmRow &alarm : rows.value())
        addPatientAlarm(alarm.due, alarm.text, alarm.filed);
    listedPatient = patientId;
}

void Alarmedialog::addPatientAlarm(const QDate &due, const QString &text, bool filed)
{
    // In the order of the due days, after the alarms of the same day.
    int row = patientAlarms->rowCount();
    while (row > 0 && patientAlarms->item(row - 1, AlarmDue)
           && patientAlarms->item(row - 1, AlarmDue)->data(Qt::UserRole).toDate() > due)
        --row;
    patientAlarms->insertRow(row);
    auto *day = new QTableWidgetItem(locale().toString(due, QLocale::ShortFormat));
    day->setData(Qt::UserRole, due);
    day->setToolTip(locale().toString(due, QLatin1String(DayInWords)));
    patientAlarms->setItem(row, AlarmDue, day);
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto *shown = new QTableWidgetItem(oneLine.left(StoredLineCharacters));
    shown->setToolTip(plainToolTip(text));
    patientAlarms->setItem(row, AlarmText, shown);
    patientAlarms->setItem(row, AlarmFiled,
                           new QTableWidgetItem(filed ? QStringLiteral("oui")
                                                      : QStringLiteral("non")));
}

void Alarmedialog::schedulePreview()
{
    const QString text = comboBox->currentText();
    previewTimer.start(text.size() > PreviewAtOnceCharacters ? PreviewPauseMs : 0);
}

void Alarmedialog::updatePreview()
{
    const QString text = comboBox->currentText();
    if (text.isEmpty()) {
        comboBox->setToolTip(QString());
        filedPreview->clear();
        return;
    }
    // Both show the beginning of a long text: laying out megabytes would
    // hold the dialog for a minute.
    comboBox->setToolTip(FiledDocument::document(TextFit::beginning(text, ToolTipCharacters)));
    filedPreview->setHtml(FiledDocument::document(TextFit::beginning(text, PreviewCharacters)));
    // The record shows it in large type; the preview, in a small box, at a
    // smaller scale with the same layout.
    QTextDocument *shown = filedPreview->document();
    QList<QPair<int, int>> spans;
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            spans.append({it.fragment().position(), it.fragment().length()});
    }
    QTextCursor cursor(shown);
    for (const auto &span : spans) {
        cursor.setPosition(span.first);
        cursor.setPosition(span.first + span.second, QTextCursor::KeepAnchor);
        QTextCharFormat format = cursor.charFormat();
        const qreal size = format.fontPointSize() > 0 ? format.fontPointSize()
                                                      : shown->defaultFont().pointSizeF();
        QTextCharFormat scaled;
        scaled.setFontPointSize(qMax<qreal>(1, size * PreviewScale));
        cursor.mergeCharFormat(scaled);
    }
}

void Alarmedialog::showStored(const QString &familyName, const QString &firstName,
                              const QString &patientId, const QDate &due, const QString &text,
                              bool already)
{
    const QString lead = already ? QStringLiteral("Déjà enregistrée")
                                 : QStringLiteral("Enregistrée");
    // One line for the whole text, and only its beginning: the label shows
    // a few words of it.
    QString quoted = TextFit::beginning(text, StoredTextCharacters);
    quoted.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The line is short of room: the day in figures and the bare
    // identifier, so that the text's first words show; the tooltip says all
    // in words.
    const QString head = QStringLiteral("%1 : %2 %3 (%4), %5, « ")
                             .arg(lead, familyName, firstName, patientId,
                                  locale().toString(due, QLatin1String(DayInFigures)));
    const QString wholeHead = QStringLiteral("%1 : %2 %3 (dossier %4), %5, « ")
                                  .arg(lead, familyName, firstName, patientId,
                                       locale().toString(due, QLatin1String(DayInWords)));
    // The text whole, wrapped: what was stored is read as it was stored.
    // When it needs more lines than the place has, the place scrolls, and
    // the lines leave room for the scroll bar.
    const QString line = head + quoted;
    const QFont font = storedLabel->font();
    const int margins = storedLabel->width() - storedLabel->contentsRect().width();
    int width = storedArea->width() - margins;
    QString shown = TextFit::inLines(line, QStringLiteral(" »"), font, width, StoredLinesAtMost);
    const int lineSpacing = storedLabel->fontMetrics().lineSpacing();
    if ((shown.count(QLatin1Char('\n')) + 1) * lineSpacing > storedArea->height() - margins) {
        width -= storedArea->verticalScrollBar()->sizeHint().width();
        shown = TextFit::inLines(line, QStringLiteral(" »"), font, width, StoredLinesAtMost);
    }
    storedLabel->setText(shown);
    storedArea->verticalScrollBar()->setValue(0);
    QString whole = text;
    whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
    storedLabel->setToolTip(plainToolTip(wholeHead + whole + QStringLiteral(" »")));
    // Without the tooltip's markup.
    storedLabel->setAccessibleDescription(TextFit::beginning(wholeHead + whole, ToolTipCharacters)
                                          + QStringLiteral(" »"));
}

void Alarmedialog::clearStored()
{
    storedLabel->clear();
    storedLabel->setToolTip(QString());
    storedLabel->setAccessibleDescription(QString());
}

void Alarmedialog::ma_fonction_globale()
{
    if (saving)
        return;
    // A second click right after a save finds the text cleared: it stores
    // nothing, and the line of the save it follows stays.
    if (AlarmSave::isEmptyText(comboBox->currentText())) {
        refuse(AlarmSave::emptyTextMessage());
        return;
    }
    // Only a save that stores says so there; a refused one speaks in its box.
    clearStored();
    aujourdhui = today();
    dateAlarme = calendarWidget->selectedDate();
    const int row = pickedRow();
    if (row < 0) {
        refuse(QStringLiteral("Aucun patient n'est choisi. Choisissez le patient dans la "
                              "liste, puis sauvegardez de nouveau."));
        return;
    }
    const auto cell = [this, row](PatientIndex::Column column) {
        return proxy->data(proxy->index(row, column)).toString();
    };
    const NewAlarm alarm{comboBox->currentText(),
                         dateAlarme,
                         aujourdhui,
                         cell(PatientIndex::FamilyNameColumn),
                         cell(PatientIndex::FirstNameColumn),
                         cell(PatientIndex::IdColumn)};
    // The insert may wait (a lock held by another workstation, a server gone
    // silent): it runs in the worker's thread while the dialog repaints, and
    // takes no input until the save has ended.
    saving = true;
    const AlarmSave::Result result = [this, &alarm] {
        const InputBlocker blocker(this);
        return saveWorker()->run<AlarmSave::Result>(
            [this, alarm](Session &session) { return saver.store(session, alarm); });
    }();
    saving = false;
    showSaveResult(result);
}

void Alarmedialog::showSaveResult(const AlarmSave::Result &result)
{
    switch (AlarmSave::outcomeOf(result)) {
    case AlarmSave::Outcome::Stored: {
        const NewAlarm &alarm = result->alarm;
        comboBox->clearEditText();
        typedUnsaved = false;
        // The stored alarm joins the patient's list without reading it again.
        if (listedPatient == alarm.patientId)
            addPatientAlarm(alarm.dueOn, alarm.text, false);
        showStored(alarm.familyName, alarm.firstName, alarm.patientId, alarm.dueOn, alarm.text);
        return;
    }
    case AlarmSave::Outcome::AlreadyStored: {
        const NewAlarm &alarm = result->alarm;
        comboBox->clearEditText();
        typedUnsaved = false;
        if (listedPatient != alarm.patientId)
            patientChanged();
        showStored(alarm.familyName, alarm.firstName, alarm.patientId, alarm.dueOn, alarm.text,
                   true);
        return;
    }
    case AlarmSave::Outcome::MaybeStored:
        QMessageBox::warning(this, saveFailureTitle(result.error()),
                             saveFailureText(result.error()));
        clearPatientAlarms();
        patientChanged();
        return;
    case AlarmSave::Outcome::Refused:
    case AlarmSave::Outcome::Unreachable:
        refuse(saveFailureText(result.error()));
        return;
    }
}
