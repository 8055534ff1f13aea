// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/datedelegate.h"

#include <QDate>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLocale>

const char *const DateDelegate::EditFormat = "dd/MM/yyyy";

namespace {

bool isSeparator(const QString &text)
{
    return text.size() == 1 && QStringLiteral("/-. ").contains(text.at(0));
}

// A date editor that takes a day typed as people type it. The editor moves
// to the next part by itself once a part is full ("15" for the day): the
// '/' typed next must not move once more and skip the month. '-', '.' and
// ' ' separate the parts as '/' does. A day typed in the form yyyy-MM-dd
// is understood as such.
class DayEdit : public QDateEdit
{
public:
    explicit DayEdit(QWidget *parent)
        : QDateEdit(parent)
    {
    }

    // The day typed in the form yyyy-MM-dd, when that is what was typed.
    QDate isoTyped() const { return QDate::fromString(typed, QStringLiteral("yyyy-M-d")); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const QString text = event->text();
        const bool digit = text.size() == 1 && text.at(0).isDigit();
        const bool separator = isSeparator(text);
        if (digit || separator)
            typed += text;
        else if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            typed.clear();

        if (separator) {
            if (justMoved) {
                justMoved = false;
                event->accept();
                return;
            }
            if (text != QLatin1String("/")) {
                QKeyEvent slash(event->type(), Qt::Key_Slash, event->modifiers(),
                                QStringLiteral("/"), event->isAutoRepeat(), event->count());
                QDateEdit::keyPressEvent(&slash);
                return;
            }
        }
        const Section before = currentSection();
        QDateEdit::keyPressEvent(event);
        justMoved = digit && currentSection() != before;
    }

    void focusInEvent(QFocusEvent *event) override
    {
        typed.clear();
        justMoved = false;
        QDateEdit::focusInEvent(event);
    }

private:
    QString typed;
    bool justMoved = false;
};

} // namespace

DateDelegate::DateDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QString DateDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    // A DATETIME column (DATE in a server's ORACLE mode) shows its day too.
    if (value.userType() == QMetaType::QDate || value.userType() == QMetaType::QDateTime) {
        const QDate day = value.toDate();
        // The program's locale, whatever the view's.
        return day.isValid() ? QLocale().toString(day, QLocale::ShortFormat) : QString();
    }
    return QStyledItemDelegate::displayText(value, locale);
}

QWidget *DateDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                    const QModelIndex &) const
{
    auto *editor = new DayEdit(parent);
    editor->setFrame(false);
    editor->setDisplayFormat(QLatin1String(EditFormat));
    editor->setCalendarPopup(true);
    // Wide enough to type any four-digit year: a day out of the alarms'
    // range is refused with a message rather than changed by the editor.
    editor->setDateRange(QDate(1000, 1, 1), QDate(9999, 12, 31));
    return editor;
}

void DateDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *dateEdit = qobject_cast<QDateEdit *>(editor);
    if (!dateEdit) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QDate day = index.data(Qt::EditRole).toDate();
    dateEdit->setDate(day.isValid() ? day : QDate::currentDate());
}

void DateDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                const QModelIndex &index) const
{
    auto *dateEdit = qobject_cast<QDateEdit *>(editor);
    if (!dateEdit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    dateEdit->interpretText();
    const auto *dayEdit = dynamic_cast<DayEdit *>(dateEdit);
    const QDate iso = dayEdit ? dayEdit->isoTyped() : QDate();
    model->setData(index, iso.isValid() ? iso : dateEdit->date(), Qt::EditRole);
}
