// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/inputblocker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

// Filters the whole application's events for as long as it lives and swallows the input meant for
// the widgets of one window, sorting by type first so that paints and timers pass.
InputBlocker::InputBlocker(QWidget *window)
    : window(window)
{
    qApp->installEventFilter(this);
}

InputBlocker::~InputBlocker()
{
    qApp->removeEventFilter(this);
}

bool InputBlocker::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Close:
        break;
    default:
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != window)
        return false;
    // Swallowing alone would let a close go through, since a close event starts out accepted.
    event->ignore();
    return true;
}
