// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/rowactions.h"

#include <QAction>
#include <QDate>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QTableView>

#include "alarmreader/alarmlist.h"
#include "alarmreader/alarmlistmodel.h"
#include "shared/duesteps.h"

namespace {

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
    for (const DueSteps::Step step : DueSteps::All) {
        const QDate day = DueSteps::after(step, today);
        steps.append(
            {later->addAction(
                 QStringLiteral("%1 (%2)").arg(DueSteps::label(step),
                                               QLocale().toString(day, QLocale::ShortFormat))),
             day});
    }
    QAction *chosen = menu.exec(view->viewport()->mapToGlobal(at));
    if (!chosen || chosen == remove || !alarm.isValid())
        return; // the deletion ran from its own action
    for (const auto &step : std::as_const(steps)) {
        if (chosen == step.first && AlarmList::postpone(model, alarm.row(), step.second)) {
            changed();
            return;
        }
    }
}

} // namespace

namespace RowActions {

const char *const DeleteActionName = "deleteAlarmAction";
const char *const PostponeMenuName = "postponeMenu";
const char *const MenuActionName = "rowMenuAction";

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
