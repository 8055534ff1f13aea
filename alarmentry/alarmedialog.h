#ifndef ALARMES_ALARMEDIALOG_H
#define ALARMES_ALARMEDIALOG_H

#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <QSharedPointer>

#include "patientindex.h"
#include "ui_alarmedialog.h"

class PatientListModel;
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

public slots:
    // Lists the patients whose family name begins with the text.
    void textechange(const QString &text);
    // Lists every patient of the index.
    void textenonchange();
    // Stores one alarm for the picked patient, day and text.
    void ma_fonction_globale();

private:
    // Column names and prepared statements, shared by the successive lists.
    QSharedPointer<PatientIndex> patientIndex;

    // The one place that builds the patient list: a new model pair over the
    // patient index, filtered on the beginning of the family name when
    // filtered is true, put on the view in place of the previous pair.
    void construireListe(bool filtered, const QString &nameStart);
    // Reads the predefined texts into alertes.
    void lireAlertes();
    // Row of the patient the user has picked, or -1.
    int ligneChoisie() const;
    void refuser(const QString &why);
};

#endif
