// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/boxcatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QWidget>

// Polls the visible top-level message boxes every 10 ms, records each one and then presses a
// button on it. The timer fires inside the box's own modal loop, which is how a blocked call under
// test gets its answer. Titles registered with answerQuestion() choose their own button and list;
// other boxes get the default answer.
BoxCatcher::BoxCatcher(QMessageBox::StandardButton answerWith, QObject *parent)
    : QObject(parent),
      answer(answerWith)
{
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, &BoxCatcher::poll);
    timer.start();
}

void BoxCatcher::answerQuestion(const QString &title, QMessageBox::StandardButton with)
{
    questionAnswers.insert(title, with);
}

void BoxCatcher::poll()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || !box->isVisible() || box->property("answered").toBool())
            continue;
        // Marked before the click, since a later poll may still find the box visible and would
        // record it twice.
        box->setProperty("answered", true);
        Box seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttonCount = box->buttons().size();
        seen.icon = box->icon();
        seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                  : QMessageBox::NoButton;
        const bool question = questionAnswers.contains(seen.title);
        (question ? questions : boxes).append(seen);
        // button() gives null when the box lacks the wanted button; its first button is pressed
        // then, and a box without buttons is closed with done(0).
        QAbstractButton *button = box->button(question ? questionAnswers.value(seen.title) : answer);
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button)
            button->click();
        else
            box->done(0);
    }
}
