// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_TESTS_ACCESSIBLETREE_H
#define ALARMES_TESTS_ACCESSIBLETREE_H

#include <QAccessible>
#include <QAccessibleInterface>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

// The window as a screen reader meets it, through Qt's accessibility
// interfaces (what AT-SPI is given): one node per object, with its role,
// name and description. A table's cells are not walked (a list has
// thousands); its first row is, through the table interface, as the
// screen reader reads the cells.
struct AccessibleNode
{
    QString path;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    bool visible = true;
};

inline void walkAccessible(QAccessibleInterface *node, const QString &path,
                           QList<AccessibleNode> &nodes, int depth = 0)
{
    if (!node || !node->isValid() || depth > 12)
        return;
    AccessibleNode n;
    n.path = path;
    n.role = node->role();
    n.name = node->text(QAccessible::Name);
    n.description = node->text(QAccessible::Description);
    n.visible = !node->state().invisible;
    nodes << n;
    if (QAccessibleTableInterface *table = node->tableInterface()) {
        for (int column = 0; column < table->columnCount() && table->rowCount() > 0; ++column) {
            QAccessibleInterface *cell = table->cellAt(0, column);
            if (!cell)
                continue;
            AccessibleNode c;
            c.path = path + QStringLiteral("/cell(0,%1)").arg(column);
            c.role = cell->role();
            c.name = cell->text(QAccessible::Name);
            c.description = cell->text(QAccessible::Description);
            c.visible = !cell->state().invisible;
            nodes << c;
        }
        return;
    }
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        QString step = QString::number(i);
        if (child && child->object() && !child->object()->objectName().isEmpty())
            step = child->object()->objectName();
        walkAccessible(child, path + QLatin1Char('/') + step, nodes, depth + 1);
    }
}

inline QList<AccessibleNode> accessibleTree(QWidget *window)
{
    QList<AccessibleNode> nodes;
    walkAccessible(QAccessible::queryAccessibleInterface(window), window->objectName(), nodes);
    return nodes;
}

// The tree as lines, for the test's log: "path  role  «name»  «description»".
inline QStringList accessibleDump(const QList<AccessibleNode> &nodes)
{
    QStringList lines;
    for (const AccessibleNode &n : nodes) {
        lines << QStringLiteral("%1  role %2  «%3»  «%4»")
                     .arg(n.path)
                     .arg(int(n.role), 0, 16)
                     .arg(n.name, n.description.left(120));
    }
    return lines;
}

// Every visible field, list, combo box, button and check box has a name;
// no name or description carries markup. Fails the current test otherwise.
inline void checkAccessibleNames(const QList<AccessibleNode> &nodes)
{
    const QList<QAccessible::Role> named{QAccessible::EditableText, QAccessible::Table,
                                         QAccessible::ComboBox,     QAccessible::PushButton,
                                         QAccessible::CheckBox,     QAccessible::ButtonMenu};
    for (const AccessibleNode &n : nodes) {
        if (n.visible && named.contains(n.role) && n.name.trimmed().isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("no name: ") + n.path), __FILE__, __LINE__);
            return;
        }
        for (const QString &text : {n.name, n.description}) {
            if (text.contains(QLatin1String("<html")) || text.contains(QLatin1String("<p "))
                || text.contains(QLatin1String("<table"))
                || text.contains(QLatin1String("qrichtext"))) {
                QTest::qFail(qPrintable(QStringLiteral("markup in ") + n.path + QStringLiteral(": ")
                                        + text.left(80)),
                             __FILE__, __LINE__);
                return;
            }
        }
    }
}

#endif
