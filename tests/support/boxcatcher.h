#ifndef ALARMES_TESTS_BOXCATCHER_H
#define ALARMES_TESTS_BOXCATCHER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

// Answers the message boxes that code under test opens, from a timer, and
// records what they said. Start it before the call that may open a box.
class BoxCatcher : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString title;
        QString text;
        int buttonCount = 0;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The button that Return would press.
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    explicit BoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok,
                        QObject *parent = nullptr);

    QList<Box> boxes;

private:
    void poll();

    QTimer timer;
    QMessageBox::StandardButton answer;
};

#endif
