// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/rowactions.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "alarmreader/alarmlist.h"
#include "alarmreader/alarmlistmodel.h"
#include "shared/duesteps.h"

namespace {

// "Choisir un jour…": a calendar on the alarm's due day (tomorrow for a day
// already past); the day picked, or a null day when the user gave up.
QDate chooseDay(QWidget *parent, const QDate &due)
{
    QDialog dialog(parent);
    dialog.setObjectName(QLatin1String(RowActions::ChooseDayDialogName));
    dialog.setWindowTitle(QStringLiteral("Reporter l'alarme"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *calendar = new QCalendarWidget(&dialog);
    calendar->setAccessibleName(QStringLiteral("Nouvelle échéance"));
    calendar->setGridVisible(true);
    const QDate tomorrow = QDate::currentDate().addDays(1);
    calendar->setSelectedDate(due.isValid() && due >= tomorrow ? due : tomorrow);
    layout->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Reporter"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Annuler"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double click or Return on a day chooses it.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    calendar->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return calendar->selectedDate();
}

// The menu of a right click at `at` on the view: "Effacer cette alarme" (the
// action `remove`, which runs the deletion itself) and "Reporter", each step
// of the entry's due-day buttons counted from today.
void showMenu(QTableView *view, AlarmListModel *model, const std::function<void()> &changed,
              QAction *remove, const QPoint &at)
{
    const QModelIndex index = view->indexAt(at);
    if (!index.isValid())
        return;
    // The menu is about the row under the pointer: it becomes the picked
    // row, as a left click would.
    view->selectRow(index.row());
    const QPersistentModelIndex alarm(index);

    QMenu menu(view);
    menu.addAction(remove);
    QMenu *later = menu.addMenu(QStringLiteral("Reporter"));
    later->setObjectName(QLatin1String(RowActions::PostponeMenuName));
    // A filed alarm is in the record already.
    later->setEnabled(!model->isFiled(index.row()));
    const QDate today = QDate::currentDate();
    QList<QPair<QAction *, QDate>> steps;
    const auto addStep = [&](const QString &label, const QDate &day) {
        steps.append(
            {later->addAction(
                 QStringLiteral("%1 (%2)").arg(label, QLocale().toString(day, QLocale::ShortFormat))),
             day});
    };
    // Tomorrow, then the entry's steps, then any day.
    addStep(QStringLiteral("+1 jour"), today.addDays(1));
    for (const DueSteps::Step step : DueSteps::All)
        addStep(DueSteps::label(step), DueSteps::after(step, today));
    later->addSeparator();
    QAction *anyDay = later->addAction(QStringLiteral("Choisir un jour…"));
    QAction *chosen = menu.exec(view->viewport()->mapToGlobal(at));
    if (!chosen || chosen == remove || !alarm.isValid())
        return; // the deletion ran from its own action
    QDate day;
    if (chosen == anyDay) {
        day = chooseDay(view->window(),
                        model->data(model->index(alarm.row(), AlarmTable::Alarm_Date)).toDate());
    } else {
        for (const auto &step : std::as_const(steps)) {
            if (chosen == step.first)
                day = step.second;
        }
    }
    if (day.isValid() && alarm.isValid() && AlarmList::postpone(model, alarm.row(), day))
        changed();
}

} // namespace

namespace RowActions {

const char *const DeleteActionName = "deleteAlarmAction";
const char *const PostponeMenuName = "postponeMenu";
const char *const MenuActionName = "rowMenuAction";
const char *const ChooseDayDialogName = "chooseDayDialog";

void install(QTableView *view, AlarmListModel *model, const std::function<void()> &changed)
{
    // The key acts on the picked row, and only while the list itself has
    // the focus: in a cell being edited, Delete deletes a character.
    auto *remove = new QAction(QStringLiteral("Effacer cette alarme"), view);
    remove->setObjectName(QLatin1String(DeleteActionName));
    remove->setShortcut(QKeySequence(QKeySequence::Delete));
    remove->setShortcutContext(Qt::WidgetShortcut);
    view->addAction(remove);
    QObject::connect(remove, &QAction::triggered, view, [view, model, changed] {
        const int row = AlarmList::pickedRow(view);
        if (row >= 0 && AlarmList::deleteAlarm(view->window(), model, row))
            changed();
    });

    // Shift+F10 opens the menu of the picked row, as the Menu key does,
    // beside the row's first shown cell.
    auto *menuKey = new QAction(QStringLiteral("Menu de l'alarme"), view);
    menuKey->setObjectName(QLatin1String(MenuActionName));
    menuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WidgetShortcut);
    view->addAction(menuKey);
    QObject::connect(menuKey, &QAction::triggered, view, [view] {
        const QModelIndex current = view->currentIndex();
        const QRect cell = current.isValid() ? view->visualRect(current) : QRect();
        const QPoint at = cell.isValid() ? cell.center() : QPoint(1, 1);
        emit view->customContextMenuRequested(at);
    });

    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view,
                     [view, model, changed, remove](const QPoint &at) {
                         showMenu(view, model, changed, remove, at);
                     });
}

} // namespace RowActions
