// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TEST_WINDOWWATCH_H
#define ALARMES_TEST_WINDOWWATCH_H

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

// Watches a window while an action waits on the server: once started, a
// timer of the window's thread asks for a repaint every 100 ms (ticks
// counts its turns) and the window's paint events are counted (paints), so
// that a test sees whether the window went on processing its events.
class WindowWatch : public QObject
{
public:
    explicit WindowWatch(QWidget *window)
        : window(window)
    {
        window->installEventFilter(this);
        repaint.setInterval(100);
        connect(&repaint, &QTimer::timeout, this, [this] {
            ++ticks;
            this->window->update();
        });
    }
    ~WindowWatch() override { window->removeEventFilter(this); }
    WindowWatch(const WindowWatch &) = delete;
    WindowWatch &operator=(const WindowWatch &) = delete;

    void start()
    {
        paintsAtStart = paints;
        repaint.start();
    }
    void stop() { repaint.stop(); }
    int paintsSinceStart() const { return paints - paintsAtStart; }

    int ticks = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *window;
    QTimer repaint;
    int paintsAtStart = 0;
};

#endif
