// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/alarmlist.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMessageBox>
#include <QSqlError>
#include <QStringList>
#include <QTableView>

#include <functional>

#include "alarmreader/alarmbykey.h"
#include "alarmreader/alarmlistmodel.h"
#include "alarmreader/datedelegate.h"
#include "alarmreader/patientalarms.h"
#include "shared/dbresult.h"
#include "shared/session.h"
#include "shared/sqltext.h"

namespace {

void unableToDelete(QWidget *parent, const QString &why, const QString &serverText)
{
    QMessageBox::warning(parent, QStringLiteral("Suppression impossible"),
                         why + QLatin1Char('\n') + serverText);
}

// The question of a deletion: Oui / Non, Non by default and on Escape.
bool confirmed(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox question(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                         parent);
    question.button(QMessageBox::Yes)->setText(QStringLiteral("&Oui"));
    question.button(QMessageBox::No)->setText(QStringLiteral("&Non"));
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

// An identifier that names no patient: NULL, empty, or only spaces, which
// the server compares equal to the empty text.
bool namesNoPatient(const QVariant &id)
{
    return id.isNull() || id.toString().trimmed().isEmpty();
}

// Characters of an alarm's text that a question quotes.
const int QuotedCharacters = 80;

// "le 18/12/2026, « Contrôle tension… »": the day and the start of the text.
QString alarmInWords(const AlarmListModel *model, int row)
{
    const QVariant due = model->data(model->index(row, AlarmTable::Alarm_Date));
    const QDate day = due.toDate();
    const QString when =
        day.isValid()
            ? QStringLiteral("échéance le %1").arg(QLocale().toString(day, QLocale::ShortFormat))
            : QStringLiteral("sans échéance");
    QString text = model->data(model->index(row, AlarmTable::TextAlarme)).toString();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text = text.simplified();
    if (text.size() > QuotedCharacters) {
        int end = QuotedCharacters;
        if (text.at(end - 1).isHighSurrogate())
            --end;
        text = text.left(end) + QStringLiteral("…");
    }
    return QStringLiteral("%1, « %2 »").arg(when, text);
}

// One deletion as the user meets it: counted first (nothing left: said so),
// asked, then sent; each failure said in its own words.
struct Deletion
{
    QString title;
    // The server cannot be reached, when counting or when deleting.
    QString unreachable;
    // The count, or the delete, was refused.
    QString uncounted;
    QString refused;
    // Nothing left to delete.
    QString nothingLeft;
    // The question, given the count.
    std::function<QString(qlonglong)> question;
    std::function<DbResult<qlonglong>()> count;
    // A lost session is opened again before the delete is sent, never after:
    // the question may have stayed open a long time.
    std::function<DbResult<qlonglong>()> remove;
};

// True when the table may have changed (deleted, or nothing left to
// delete), false when nothing was done.
bool carryOut(QWidget *parent, const Deletion &deletion)
{
    const DbResult<qlonglong> counted = deletion.count();
    if (!counted) {
        unableToDelete(parent,
                       counted.error().isUnreachable() ? deletion.unreachable : deletion.uncounted,
                       counted.error().text());
        return false;
    }
    if (counted.value() == 0) {
        QMessageBox::information(parent, deletion.title, deletion.nothingLeft);
        return true;
    }
    if (!confirmed(parent, deletion.title, deletion.question(counted.value())))
        return false;
    const DbResult<qlonglong> removed = deletion.remove();
    if (removed)
        return true;
    unableToDelete(parent, removed.error().isUnreachable() ? deletion.unreachable : deletion.refused,
                   removed.error().text());
    return false;
}

} // namespace

namespace AlarmList {

void setUpView(QTableView *view, AlarmListModel *model,
               std::initializer_list<AlarmTable::Column> hiddenColumns,
               const std::function<void()> &rowsChanged)
{
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab and Shift+Tab leave the list for the next and previous widget;
    // the arrow keys move from cell to cell.
    view->setTabKeyNavigation(false);
    for (const AlarmTable::Column column : hiddenColumns)
        view->setColumnHidden(column, true);
    auto *dates = new DateDelegate(view);
    view->setItemDelegateForColumn(AlarmTable::Alarm_Date, dates);
    view->setItemDelegateForColumn(AlarmTable::Alarm_AlarmDate, dates);

    // Sorted by a click on a header, as the view's own sorting would, but
    // without sorting at once: the list opens in key order. The model asks
    // the server for the order clicked.
    QHeaderView *header = view->horizontalHeader();
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, model,
                     [model, view](int column, Qt::SortOrder order) {
                         model->sort(column, order);
                         // Said so, rather than an empty list.
                         if (!model->isRead())
                             reportUnreadList(view->window(), QStringLiteral("la liste triée"),
                                              model->lastError());
                     });
    view->setVisible(true);

    QObject::connect(model, &QAbstractItemModel::modelReset, view, rowsChanged);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, view, rowsChanged);
    QObject::connect(model, &QAbstractItemModel::dataChanged, view, rowsChanged);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, rowsChanged);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, rowsChanged);
    QObject::connect(model, &AlarmListModel::submitRefused, view,
                     [view](const QString &explanation) {
                         reportRefusedEdit(view->window(), explanation);
                     });
}

int pickedRow(const QTableView *view)
{
    const int row = view->currentIndex().row();
    if (row < 0 || !view->selectionModel()
        || !view->selectionModel()->isRowSelected(row, QModelIndex()))
        return -1;
    return row;
}

bool deletePatient(QWidget *parent, const AlarmListModel *model, int row)
{
    // Without an identifier the row names no patient: deleting "its"
    // patient's alarms would delete those of every row without one.
    const QVariant idValue = model->data(model->index(row, AlarmTable::Alarm_IDDos));
    if (namesNoPatient(idValue))
        return deleteAlarm(parent, model, row, true);
    const QString patientId = idValue.toString();
    const QString patient = model->patientInWords(row);

    Deletion deletion;
    deletion.title = QStringLiteral("Effacer les alarmes");
    deletion.unreachable = QStringLiteral("La base de données est injoignable : les alarmes de "
                                          "ce patient n'ont pas été effacées.");
    deletion.uncounted = QStringLiteral("Les alarmes de ce patient n'ont pas pu être "
                                        "comptées : rien n'a été effacé.");
    deletion.refused = QStringLiteral("Les alarmes de ce patient n'ont pas pu être effacées.");
    deletion.nothingLeft = QStringLiteral("%1 n'a plus aucune alarme enregistrée : il n'y "
                                          "a rien à effacer. La liste est relue.")
                               .arg(patient);
    deletion.question = [patient](qlonglong alarms) {
        const QString what = alarms == 1 ? QStringLiteral("1 alarme sera effacée")
                                         : QStringLiteral("%1 alarmes seront effacées").arg(alarms);
        return QStringLiteral("Effacer toutes les alarmes de %1 ?\n\n%2 : celles de la "
                              "liste, celles à venir et celles déjà classées. Les "
                              "rubriques déjà classées restent dans le dossier.")
            .arg(patient, what);
    };
    // Counted when asking: the patient's alarms to come, which the list may
    // not show, go too.
    deletion.count = [patientId] { return PatientAlarms::count(Session::program(), patientId); };
    deletion.remove = [patientId] { return PatientAlarms::remove(Session::program(), patientId); };
    return carryOut(parent, deletion);
}

bool deleteAlarm(QWidget *parent, const AlarmListModel *model, int row, bool fromEffacer)
{
    const qlonglong key = model->data(model->index(row, AlarmTable::ID_Primkey)).toLongLong();
    const QString patient = model->patientInWords(row);
    const QString alarm = alarmInWords(model, row);

    Deletion deletion;
    deletion.title = QStringLiteral("Effacer cette alarme");
    deletion.unreachable = QStringLiteral(
        "La base de données est injoignable : l'alarme n'a pas été effacée.");
    deletion.uncounted = QStringLiteral("L'alarme n'a pas pu être lue : rien n'a été effacé.");
    deletion.refused = QStringLiteral("L'alarme n'a pas pu être effacée.");
    deletion.nothingLeft = QStringLiteral("Cette alarme de %1 n'est plus enregistrée (elle "
                                          "a été effacée entre-temps, sans doute depuis un "
                                          "autre poste) : il n'y a rien à effacer. La liste "
                                          "est relue.")
                               .arg(patient);
    // From "effacer", the user may have expected all the patient's alarms
    // to go: say why only this one does.
    const QString why = fromEffacer
                            ? QStringLiteral("Cette alarme n'est rattachée à aucun dossier de "
                                             "patient : seule elle sera effacée, pas les autres "
                                             "alarmes sans identifiant de dossier.\n\n")
                            : QString();
    deletion.question = [why, patient, alarm](qlonglong) {
        return QStringLiteral("%1Effacer cette alarme de %2 ?\n\n%3\n\n1 alarme sera "
                              "effacée ; les autres alarmes restent.")
            .arg(why, patient, alarm);
    };
    deletion.count = [key] { return AlarmByKey::count(Session::program(), key); };
    deletion.remove = [key] { return AlarmByKey::remove(Session::program(), key); };
    return carryOut(parent, deletion);
}

bool postpone(AlarmListModel *model, int row, const QDate &day)
{
    if (row < 0 || row >= model->rowCount() || model->isFiled(row))
        return false;
    // An edit still open on another row is written first, as a change of
    // row would: the postponement then writes this due day alone.
    if (model->isDirty() && !model->submit())
        return false;
    // The same path as a day typed into the cell: checked, written by the
    // alarm's key, read back; a refusal is said by the model's box.
    if (!model->setData(model->index(row, AlarmTable::Alarm_Date), day))
        return false;
    return model->submit();
}

void reportRefusedEdit(QWidget *parent, const QString &explanation)
{
    QMessageBox::warning(parent, QStringLiteral("Modification refusée"), explanation);
}

void reportUnreadList(QWidget *parent, const QString &what, const QSqlError &error)
{
    const QString serverText = SqlText::errorText(error);
    QString text;
    if (DbError::from(error).isUnreachable()) {
        text = QStringLiteral("La base de données est injoignable : %1 n'a pas pu être lue. "
                              "Ce n'est pas une liste vide : réessayez quand la base sera de "
                              "nouveau joignable.")
                   .arg(what);
    } else {
        QString list = what;
        if (!list.isEmpty())
            list[0] = list.at(0).toUpper();
        text = QStringLiteral("%1 n'a pas pu être lue : le serveur a refusé la lecture. Ce n'est "
                              "pas une liste vide : transmettez ce message à l'administrateur.")
                   .arg(list);
    }
    QMessageBox::warning(parent, QStringLiteral("Lecture impossible"),
                         text + QLatin1Char('\n') + serverText);
}

QString listHelp()
{
    return QStringLiteral("Une alarme par ligne : texte, échéance, nom, prénom. Suppr efface "
                          "l'alarme choisie ; Maj+F10 ou la touche Menu ouvre « Effacer cette "
                          "alarme » et « Reporter ».");
}

QString unfiledText(int count)
{
    if (count == 0)
        return QStringLiteral("aucune alarme à classer");
    if (count == 1)
        return QStringLiteral("1 alarme à classer");
    return QStringLiteral("%1 alarmes à classer").arg(count);
}

} // namespace AlarmList
