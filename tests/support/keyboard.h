// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_TESTS_KEYBOARD_H
#define ALARMES_TESTS_KEYBOARD_H

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

// A button's or a label's text as it reads, without its shortcut marker.
inline QString withoutMnemonic(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1String("&&"), QLatin1String("\x01"));
    shown.remove(QLatin1Char('&'));
    shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return shown;
}

// Every button of the window that has a text, and every label with a
// buddy, has a shortcut letter (Alt+letter), and no two share one. The
// calendar's own buttons (month, year, arrows) are Qt's. Fails the current
// test otherwise; returns the texts checked.
inline QStringList checkShortcutLetters(QWidget *window)
{
    QMap<QString, QString> byKey;
    QStringList checked;
    QList<QWidget *> widgets;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->text().isEmpty() && !qobject_cast<QCalendarWidget *>(b->parentWidget())
            && !(b->parentWidget()
                 && qobject_cast<QCalendarWidget *>(b->parentWidget()->parentWidget())))
            widgets << b;
    }
    for (QLabel *l : window->findChildren<QLabel *>()) {
        if (l->buddy())
            widgets << l;
    }
    for (QWidget *w : widgets) {
        const QString text = qobject_cast<QAbstractButton *>(w)
                                 ? static_cast<QAbstractButton *>(w)->text()
                                 : static_cast<QLabel *>(w)->text();
        checked << text;
        const QString key = QKeySequence::mnemonic(text).toString();
        if (key.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("no shortcut letter: ") + text), __FILE__,
                         __LINE__);
            return checked;
        }
        if (byKey.contains(key)) {
            QTest::qFail(qPrintable(QStringLiteral("%1 shared by %2 and %3")
                                        .arg(key, byKey.value(key), text)),
                         __FILE__, __LINE__);
            return checked;
        }
        byKey.insert(key, text);
    }
    return checked;
}

#endif
