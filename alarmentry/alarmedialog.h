// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMEDIALOG_H
#define ALARMES_ALARMEDIALOG_H

#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QSharedPointer>

#include <functional>

#include "alarmentry/alarmsave.h"
#include "alarmentry/patientindex.h"
#include "ui_alarmedialog.h"

class DbWorker;
class PatientListModel;
struct PatientPage;
class QScrollArea;
class QSortFilterProxyModel;

// The alarm entry dialog: find a patient by the first letters of the family
// name, pick the due day and a text, save. It stays open for further alarms.
class Alarmedialog : public QDialog, public Ui_AlarmeDialog
{
    Q_OBJECT

public:
    explicit Alarmedialog(QWidget *parent = nullptr);
    ~Alarmedialog() override;

    // The patient list shown by tableView, rebuilt at every change of the
    // name field. The dialog owns the current pair and frees the pair it
    // replaces. The list holds a page of rows and fetches more as the view
    // scrolls, so a keystroke costs the same on any size of index.
    PatientListModel *model = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    // The name field's text when the dialog was built.
    QString texte;
    // The predefined texts of "../alertes.ini", in file order.
    QStringList alertes;
    // Today and the due day as taken by the last save; null before it.
    QDate aujourdhui;
    QDate dateAlarme;

    // Today's date, for the due-day buttons and the save: the local clock,
    // unless a test sets another day.
    std::function<QDate()> today;

public slots:
    // Lists the patients whose family name begins with the text.
    void textechange(const QString &text);
    // Lists every patient of the index.
    void textenonchange();
    // Stores one alarm for the picked patient, day and text.
    void ma_fonction_globale();

public:
    // The saves run in this worker's thread, on its own session (the
    // connection "alarmes-sauvegarde-N", opened at the first save), so that
    // the dialog repaints while a save waits on the server.
    DbWorker *saveWorker();
    // What the user is told of a save that did not store: the box's title
    // and its text.
    static QString saveFailureTitle(const DbError &error);
    static QString saveFailureText(const DbError &error);

    // Escape or the title bar's close: a typed text that was not saved is
    // not dropped without asking.
    void reject() override;

    // The patient search's own thread and session ("alarmes-recherche-N"),
    // made at the first search: a slow server never holds up typing.
    DbWorker *searchWorker();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Column names, shared by the successive lists.
    QSharedPointer<PatientIndex> patientIndex;

    // The one place that builds the patient list: a new model pair over the
    // patient index, put on the view in place of the previous pair: the
    // first page that the search's worker read for a typed text, every
    // patient (read here) without one.
    void buildList(const QString *typed, const PatientPage *read = nullptr);
    // Reads the list of the typed text on the search's worker and shows
    // it; keys typed meanwhile are taken, and the list read again for the
    // text they leave, until it is the field's. False when the wait was
    // ended before an answer came.
    bool searchFor(const QString &text);
    // The first page of a typed text, read on the search's worker while
    // this thread's events go on; false when the wait was ended before
    // the answer came (the application quits).
    bool readTypedList(const QString &text, PatientPage &page);
    // A list that could not be read says so in a box that offers to read it
    // again ("Réessayer"), never shows as an empty list; the same box for
    // the first list and for a typed search.
    void reportUnreadList(bool filtered);
    // The list's columns in its width: the birth date whole.
    void fitPatientColumns();
    // The parts of the construction, in this order: the combo box and its
    // predefined texts, the save button and Return, the due-day buttons, the
    // preview of the filed text, the list of the patient's alarms.
    void setUpTextBox();
    void setUpSaveButton();
    void setUpDueDays();
    void setUpPreview();
    void setUpPatientAlarms();
    // Names and descriptions for screen readers, without markup.
    void setUpAccessibility();
    // Reads the predefined texts into alertes.
    void readPredefinedTexts();
    // Row of the patient the user has picked, or -1.
    int pickedRow() const;
    void refuse(const QString &why);
    // Shows what became of a save, as the widgets and boxes say it.
    void showSaveResult(const AlarmSave::Result &result);

    // The due day: selected on the calendar and its month shown.
    void setDueDay(const QDate &day);
    void showDueDay();
    // The patient picked (or none): lists that patient's alarms.
    void patientChanged();
    void addPatientAlarm(const QDate &due, const QString &text, bool filed);
    void clearPatientAlarms();
    // The text as it will be filed, in the preview and the tooltip.
    void schedulePreview();
    void updatePreview();
    // Says what the last save stored, or found stored already; cleared by
    // the next change.
    void showStored(const QString &familyName, const QString &firstName, const QString &patientId,
                    const QDate &due, const QString &text, bool already = false);
    void clearStored();
    // The header of the patient's alarms, cut short to its column's width.
    void fitPatientAlarmsHeader(int width);

    // A click or the focus that reaches the predefined text shown unedited
    // selects it whole; true when the event is taken.
    bool takesPrefilledText(QEvent *event);
    // The text box shows a predefined text that no click or key has changed.
    bool prefilledText = false;
    // textechange() is taking the keys typed ahead, or waiting for the
    // list; the newest text.
    bool takingTypedAhead = false;
    QString typedAhead;
    // The search's worker, made at the first search.
    DbWorker *searchRunner = nullptr;
    // Holds storedLabel, in its place.
    QScrollArea *storedArea = nullptr;

    // The identifier whose alarms patientAlarms lists; empty for none.
    QString listedPatient;
    // A text typed into the combo box and not saved yet.
    bool typedUnsaved = false;
    // Stores the alarms; remembers those whose answer was lost. Used in
    // the save worker's thread while the dialog waits.
    AlarmSave saver;
    DbWorker *worker = nullptr;
    // A save is running: a click that reached the button again saves
    // nothing more.
    bool saving = false;
    QTimer previewTimer;
    // The header of the text column of patientAlarms, whole.
    QString patientAlarmsHeader;
};

#endif
