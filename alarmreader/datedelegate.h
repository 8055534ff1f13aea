// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_DATEDELEGATE_H
#define ALARMES_DATEDELEGATE_H

#include <QStyledItemDelegate>

// The due day of a list: shown in the short form of the default locale
// (15/03/2026 in French), edited in place in the form dd/MM/yyyy, typed or
// picked on a calendar that drops from the cell. The editor takes any
// four-digit year; the model says when a day is out of its range.
class DateDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The form the editor shows and takes.
    static const char *const EditFormat;

    explicit DateDelegate(QObject *parent = nullptr);

    QString displayText(const QVariant &value, const QLocale &locale) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
};

#endif
