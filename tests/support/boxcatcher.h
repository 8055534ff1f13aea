// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_BOXCATCHER_H
#define ALARMES_TESTS_BOXCATCHER_H

#include <QList>
#include <QMap>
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
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    explicit BoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok,
                        QObject *parent = nullptr);

    // Boxes with this title get that answer and are kept in `questions`,
    // not in `boxes`: a test that only confirms a question goes on seeing
    // the other boxes alone.
    void answerQuestion(const QString &title, QMessageBox::StandardButton answer);

    QList<Box> boxes;
    QList<Box> questions;

private:
    void poll();

    QTimer timer;
    QMessageBox::StandardButton answer;
    QMap<QString, QMessageBox::StandardButton> questionAnswers;
};

#endif
