// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TEST_FREESPACE_H
#define ALARMES_TEST_FREESPACE_H

#include <QApplication>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <utility>

// Checks that every direct child widget of a form beyond the form's own lies
// inside the window and covers none of the form's own widgets.
// Containers of the form that hold its own widgets are named apart:
// they are neither checked nor checked against, since what they span beyond
// their widgets is free space. Returns the widgets it checked, so that a test
// can also say which ones it expects; fails the current test otherwise. Show
// the form in a DesktopFont first: the offscreen platform of the tests has a
// larger one.
inline QList<QWidget *> widgetsAddedInFreeSpace(QWidget *form, const QList<QWidget *> &own,
                                                const QList<QWidget *> &containers = {})
{
    QList<QWidget *> added;
    for (QWidget *w : form->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!own.contains(w) && !containers.contains(w) && !w->isWindow())
            added << w;
    }
    for (const QWidget *w : std::as_const(added)) {
        if (!form->rect().contains(w->geometry())) {
            QTest::qFail(qPrintable(w->objectName() + QStringLiteral(" outside the window")),
                         __FILE__, __LINE__);
            return added;
        }
        for (const QWidget *o : own) {
            const QRect ownRect(o->mapTo(form, QPoint(0, 0)), o->size());
            if (ownRect.intersects(w->geometry())) {
                QTest::qFail(qPrintable(w->objectName() + QStringLiteral(" covers ")
                                        + o->objectName()),
                             __FILE__, __LINE__);
                return added;
            }
        }
    }
    return added;
}

// The object names of the widgets, sorted: what a test expects a form to
// have gained.
inline QStringList sortedNames(const QList<QWidget *> &widgets)
{
    QStringList names;
    for (const QWidget *w : widgets)
        names << w->objectName();
    names.sort();
    return names;
}

// Shows the form in a desktop font for widgetsAddedInFreeSpace().
class DesktopFont
{
public:
    DesktopFont()
        : saved(QApplication::font())
    {
        // 9 points at 96 DPI, whatever the platform's DPI (Qt 5's
        // offscreen platform has 100).
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(12);
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(saved); }
    DesktopFont(const DesktopFont &) = delete;
    DesktopFont &operator=(const DesktopFont &) = delete;

private:
    QFont saved;
};

#endif
