// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_DIALOGDRIVER_H
#define ALARMES_TESTS_DIALOGDRIVER_H

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>

// Acts once on each dialog of the given class that the code under test
// shows, from a timer, so from inside the dialog's modal loop. Start it
// before the call that opens the dialog.
template<typename Dialog>
class DialogDriver : public QObject
{
public:
    explicit DialogDriver(std::function<void(Dialog *)> onShown)
        : action(std::move(onShown))
    {
        connect(&timer, &QTimer::timeout, this, &DialogDriver::poll);
        timer.start(10);
    }

    // How many dialogs the action ran on.
    int seen = 0;

private:
    void poll()
    {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *w : widgets) {
            auto *dialog = qobject_cast<Dialog *>(w);
            if (!dialog || !dialog->isVisible() || dialog->property("driven").toBool())
                continue;
            dialog->setProperty("driven", true);
            ++seen;
            action(dialog);
            // A failed check left it open: close it so the test goes on.
            if (dialog->isVisible())
                dialog->reject();
        }
    }

    std::function<void(Dialog *)> action;
    QTimer timer;
};

#endif
