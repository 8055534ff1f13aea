// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_INPUTBLOCKER_H
#define ALARMES_INPUTBLOCKER_H

#include <QObject>

class QEvent;
class QWidget;

// While database work runs in a worker's thread, the window's event loop
// runs: the window repaints and its timers fire, but while an InputBlocker
// lives it takes no input (clicks, keys, the wheel, shortcuts, closing), so
// that no second action starts before the first has ended. Other windows
// (a window-modal progress dialog, a box) are not held.
class InputBlocker : public QObject
{
public:
    explicit InputBlocker(QWidget *window);
    ~InputBlocker() override;
    InputBlocker(const InputBlocker &) = delete;
    InputBlocker &operator=(const InputBlocker &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
};

#endif
