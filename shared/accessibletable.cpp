// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/accessibletable.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleObject>
#include <QCalendarWidget>
#include <QDate>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QVector>

#include <utility>

namespace {

// The shown columns of a view, in the order they are shown.
QVector<int> shownColumns(const QTableView *view)
{
    // Walks the header in visual order and collects logical numbers: with columns 0, 1, 2 dragged
    // into the order 2, 0, 1 and column 0 hidden, the result is 2, 1. Positions in this list are
    // the column numbers given out by cellAt, columnIndex and the selection methods.
    QVector<int> columns;
    const QHeaderView *header = view->horizontalHeader();
    // Without a model the count is zero, so callers get an empty list rather than a null
    // dereference.
    const int count = view->model() ? view->model()->columnCount(view->rootIndex()) : 0;
    for (int visual = 0; visual < count; ++visual) {
        const int logical = header ? header->logicalIndex(visual) : visual;
        if (logical >= 0 && !view->isColumnHidden(logical))
            columns << logical;
    }
    return columns;
}

// isHidden is true for a header hidden on purpose, not for one whose window has yet to be shown,
// so its sections stay valid before the first show.
bool headerShown(const QHeaderView *header)
{
    return header && !header->isHidden();
}

// What a calendar's cell says: its weekday's name in the weekdays' row,
// its week in the week numbers' column, its date in words elsewhere. The
// model gives the day of the month only: the first row's large days are
// the month before, the last rows' small days the month after.
QString calendarCellName(const QCalendarWidget *calendar, const QModelIndex &index)
{
    // The calendar's inner table holds its weekday names and week numbers as ordinary cells, so
    // the days start at row or column 1 when those are shown. After the subtraction below, -1
    // means the heading row or column.
    const int firstRow = calendar->horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader
                             ? 0
                             : 1;
    const int firstColumn = calendar->verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader
                                ? 0
                                : 1;
    const QLocale locale = calendar->locale();
    const int row = index.row() - firstRow;
    const int column = index.column() - firstColumn;
    if (row < 0 && column < 0)
        return QString();
    if (row < 0)
        return locale.dayName((int(calendar->firstDayOfWeek()) - 1 + column) % 7 + 1,
                              QLocale::LongFormat);
    const int number = index.data(Qt::DisplayRole).toInt();
    if (column < 0)
        return QStringLiteral("semaine %1").arg(number);
    // toInt gives 0 for a cell without a number, which would make no valid date.
    if (number <= 0)
        return QString();
    // Starting from the first of the month lets addMonths carry the year: from January, a 29 in
    // the first row falls in December of the year before.
    QDate month(calendar->yearShown(), calendar->monthShown(), 1);
    // The next month cannot begin before row 4, as four full weeks hold at most 28 days, and the
    // shown month's own days in row 4 are 22 or more. In March, a 27 in row 0 is thus 27 February,
    // and a 3 in row 5 is 3 April.
    if (row == 0 && number > 14)
        month = month.addMonths(-1);
    else if (row >= 4 && number < 15)
        month = month.addMonths(1);
    return locale.toString(QDate(month.year(), month.month(), number), QLocale::LongFormat);
}

QRect globalRect(const QWidget *widget, QRect rect)
{
    // The rectangle must be in the coordinates of the widget given: the viewport for cells, the
    // header for sections, the view for the whole table.
    return rect.translated(widget->mapToGlobal(QPoint(0, 0)));
}

class Table;

// A child of the table: a header's section or a cell, without children
// and without an object of its own.
class Leaf : public QAccessibleInterface
{
public:
    explicit Leaf(QTableView *view)
        : view(view)
    {
    }

    // With no QObject behind it, a leaf is not dropped by Qt when some object dies. The Table that
    // registered it has to delete it by its id.
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        // Goes through Qt's own cache of interfaces, so all the leaves of a view get the same
        // Table, the one that holds their ids.
        return QAccessible::queryAccessibleInterface(view);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    // Turns null when the view is destroyed, so a leaf still held by a client answers as invalid
    // instead of reading a dead view.
    QPointer<QTableView> view;
};

// A header's section, by its model section, as Qt's header cell says it.
class HeaderCell : public Leaf
{
public:
    HeaderCell(QTableView *view, int section, Qt::Orientation orientation)
        : Leaf(view),
          section(section),
          orientation(orientation)
    {
    }

    bool isValid() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override
    {
        return orientation == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override;

    // Dereferences the view without a test: callers check the view or isValid() first.
    QHeaderView *header() const
    {
        return orientation == Qt::Horizontal ? view->horizontalHeader() : view->verticalHeader();
    }

    // The logical section, not its place on screen, so it still names the same column after the
    // user drags the header.
    int section;
    Qt::Orientation orientation;
};

// One cell of a shown column, following its row when the list is sorted.
class Cell : public Leaf, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    Cell(QTableView *view, const QModelIndex &index)
        : Leaf(view),
          index(index)
    {
    }

    bool isValid() const override
    {
        // Hiding the column makes the cell invalid without removing it from the table's hash, so
        // the same interface serves again once the column is shown.
        return view && view->model() && index.isValid() && !view->isColumnHidden(index.column());
    }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override;
    // The casts matter: each base lies at its own offset in the object, and the caller turns the
    // void pointer straight back into the interface it asked for.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && view->selectionModel() && view->selectionModel()->isSelected(index);
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override;
    int columnIndex() const override
    {
        // The position among the shown columns, which differs from the model's: with column 0
        // hidden and the rest in order, model column 2 is number 1 here.
        return isValid() ? int(shownColumns(view).indexOf(index.column())) : -1;
    }
    int rowIndex() const override { return isValid() ? index.row() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // The model keeps this up to date as rows move and makes it invalid when its row is removed,
    // which isValid() relies on.
    QPersistentModelIndex index;
};

// The table creates its children when asked for, through cellFor and headerFor, and keeps their
// ids until modelChange or the destructor deletes them. Two numberings live side by side: child(),
// childCount() and indexOfChild() count model columns, hidden ones included, while the table
// interface's methods count shown columns in their visual order. Mixing them gives the wrong cell
// as soon as a column is hidden or moved.
class Table : public QAccessibleObject, public QAccessibleTableInterface
{
public:
    explicit Table(QTableView *view)
        : QAccessibleObject(view)
    {
    }
    // The children have no QObject whose end would remove them from Qt's cache, so they must go
    // with the table.
    ~Table() override { forgetChildren(); }

    // object() becomes null once the view is gone, and the cast then gives null too, which is why
    // the methods below test view() before using it.
    QTableView *view() const { return qobject_cast<QTableView *>(object()); }

    bool isValid() const override { return view() != nullptr; }
    QAccessible::Role role() const override { return QAccessible::Table; }
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override
    {
        if (!view())
            return QString();
        return t == QAccessible::Description ? view()->accessibleDescription()
                                             : view()->accessibleName();
    }
    QRect rect() const override
    {
        return view() && view()->isVisible() ? globalRect(view(), view()->rect()) : QRect();
    }
    QAccessibleInterface *parent() const override
    {
        return view() && view()->parentWidget()
                   ? QAccessible::queryAccessibleInterface(view()->parentWidget())
                   : nullptr;
    }
    QAccessibleInterface *child(int number) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface *>(this)
                                                   : nullptr;
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    // Counting goes through the list itself, so cells not yet asked for get their interfaces here.
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override
    {
        return view() && view()->model() ? view()->model()->headerData(row, Qt::Vertical).toString()
                                         : QString();
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return view() ? int(shownColumns(view()).size()) : 0; }
    int rowCount() const override
    {
        return view() && view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override
    {
        return view() && view()->selectionModel()
               && view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    // The four methods share select(), where -1 marks the dimension not meant. A negative number
    // from the caller leaves both negative, and select() refuses it.
    bool selectRow(int row) override { return select(row, -1, true); }
    bool selectColumn(int column) override { return select(-1, column, true); }
    bool unselectRow(int row) override { return select(row, -1, false); }
    bool unselectColumn(int column) override { return select(-1, column, false); }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    // The child's number as Qt's table gives it, or -1.
    int numberOf(const QModelIndex &index) const;
    QAccessibleInterface *cellFor(const QModelIndex &index) const;
    QAccessibleInterface *headerFor(int section, Qt::Orientation orientation) const;

private:
    bool select(int row, int column, bool selecting);
    void forgetHeaders();
    void forgetChildren();

    // Mutable because const queries fill it. The persistent keys follow their items through a
    // sort, so a cell keeps its id, and with it its identity for a screen reader, when its row
    // moves.
    mutable QHash<QPersistentModelIndex, QAccessible::Id> cells;
    // Keyed by plain section numbers, which do not follow inserted or removed sections. That is
    // why modelChange empties both header hashes.
    mutable QHash<int, QAccessible::Id> columnHeaders;
    mutable QHash<int, QAccessible::Id> rowHeaders;
};

bool HeaderCell::isValid() const
{
    // The view is tested first because header() dereferences it.
    if (!view || !view->model() || !headerShown(header()))
        return false;
    if (orientation == Qt::Horizontal)
        return section < view->model()->columnCount(view->rootIndex())
               && !view->isColumnHidden(section);
    return section < view->model()->rowCount(view->rootIndex()) && !view->isRowHidden(section);
}

QString HeaderCell::text(QAccessible::Text t) const
{
    if (!isValid())
        return QString();
    const QAbstractItemModel *model = view->model();
    if (t == QAccessible::Description)
        return model->headerData(section, orientation, Qt::AccessibleDescriptionRole).toString();
    if (t != QAccessible::Name)
        return QString();
    // A text meant for assistive tools wins over the displayed one, which serves when the model
    // has none.
    const QString name = model->headerData(section, orientation, Qt::AccessibleTextRole).toString();
    return name.isEmpty() ? model->headerData(section, orientation, Qt::DisplayRole).toString()
                          : name;
}

QRect HeaderCell::rect() const
{
    if (!isValid())
        return QRect();
    const QHeaderView *h = header();
    const int size = h->sectionSize(section);
    // Both calls take the logical section. The position already allows for scrolling, so it is
    // negative for a section that starts left of or above the visible part.
    const int position = h->sectionViewportPosition(section);
    return globalRect(h, orientation == Qt::Horizontal ? QRect(position, 0, size, h->height())
                                                       : QRect(0, position, h->width(), size));
}

QAccessible::State HeaderCell::state() const
{
    QAccessible::State s;
    // isValid() is not asked here: a hidden header still reports itself as invisible.
    if (const QHeaderView *h = view ? header() : nullptr) {
        s.invisible = !h->isVisible();
        s.disabled = !h->isEnabled();
    }
    return s;
}

QString Cell::text(QAccessible::Text t) const
{
    if (!isValid())
        return QString();
    if (t == QAccessible::Description)
        return index.data(Qt::AccessibleDescriptionRole).toString();
    if (t != QAccessible::Name)
        return QString();
    // A calendar's inner table is a direct child of the calendar widget, which is how its cells
    // are told from those of an ordinary list.
    if (const auto *calendar = qobject_cast<const QCalendarWidget *>(view->parentWidget()))
        return calendarCellName(calendar, index);
    const QString name = index.data(Qt::AccessibleTextRole).toString();
    return name.isEmpty() ? index.data(Qt::DisplayRole).toString() : name;
}

void Cell::setText(QAccessible::Text, const QString &text)
{
    // As the view's own editing would: through the model, where it may.
    if (isValid() && (index.flags() & Qt::ItemIsEditable))
        view->model()->setData(index, text);
}

QRect Cell::rect() const
{
    if (!isValid())
        return QRect();
    // visualRect counts from the viewport, which starts past the headers, so mapping from the view
    // itself would shift the cell by their size. A null rectangle is returned as it is rather than
    // moved to a place on screen.
    const QRect r = view->visualRect(index);
    return r.isNull() ? r : globalRect(view->viewport(), r);
}

QAccessible::State Cell::state() const
{
    QAccessible::State st;
    if (!isValid())
        return st;
    // A cell scrolled out of the view, or without a rectangle, does not intersect it and so counts
    // as invisible.
    st.invisible = !globalRect(view, view->rect()).intersects(rect());
    const QItemSelectionModel *selection = view->selectionModel();
    st.selected = selection && selection->isSelected(index);
    st.focused = selection && selection->currentIndex() == index;
    // A missing value converts to 0, unchecked. The flag alone does not make the cell checkable
    // below: the model must also return a check value.
    const QVariant check = index.data(Qt::CheckStateRole);
    st.checked = check.toInt() == Qt::Checked;
    const Qt::ItemFlags flags = index.flags();
    st.checkable = (flags & Qt::ItemIsUserCheckable) && check.isValid();
    if (flags & Qt::ItemIsSelectable) {
        st.selectable = true;
        st.focusable = true;
        st.multiSelectable = view->selectionMode() == QAbstractItemView::MultiSelection;
        st.extSelectable = view->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    return st;
}

QList<QAccessibleInterface *> Cell::columnHeaderCells() const
{
    // The static cast relies on tableFactory having made the view's interface, so that the parent
    // is a Table. The header takes the model column, not the shown position.
    const auto *t = isValid() ? static_cast<const Table *>(table()) : nullptr;
    QAccessibleInterface *header = t ? t->headerFor(index.column(), Qt::Horizontal) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

QList<QAccessibleInterface *> Cell::rowHeaderCells() const
{
    const auto *t = isValid() ? static_cast<const Table *>(table()) : nullptr;
    // headerFor gives null when the vertical header is hidden, and the list is then empty.
    QAccessibleInterface *header = t ? t->headerFor(index.row(), Qt::Vertical) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

void Cell::doAction(const QString &name)
{
    if (name != toggleAction() || !isValid())
        return;
    // Whole rows and columns go through the table's own methods, so the rules of select() hold
    // here too: with a single selection, toggling a selected row leaves it selected.
    QAccessibleTableInterface *rows = table()->tableInterface();
    // The shown position, as selectColumn and unselectColumn expect, not the model's column.
    const int column = columnIndex();
    switch (view->selectionBehavior()) {
    case QAbstractItemView::SelectRows:
        isSelected() ? rows->unselectRow(index.row()) : rows->selectRow(index.row());
        return;
    case QAbstractItemView::SelectColumns:
        isSelected() ? rows->unselectColumn(column) : rows->selectColumn(column);
        return;
    case QAbstractItemView::SelectItems:
        break;
    }
    // Single cells are handled from here on, since the table interface selects whole rows or
    // columns.
    if (view->selectionMode() == QAbstractItemView::NoSelection)
        return;
    if (isSelected()) {
        // In the other modes a selected cell stays selected, so toggling it does nothing.
        if (view->selectionMode() == QAbstractItemView::MultiSelection
            || view->selectionMode() == QAbstractItemView::ExtendedSelection)
            view->selectionModel()->select(index, QItemSelectionModel::Deselect);
        return;
    }
    // A single selection must drop the former cell first; the other modes add to what is selected.
    view->selectionModel()->select(index, view->selectionMode() == QAbstractItemView::SingleSelection
                                              ? QItemSelectionModel::ClearAndSelect
                                              : QItemSelectionModel::Select);
}

QAccessible::State Table::state() const
{
    QAccessible::State st;
    const QTableView *v = view();
    if (!v)
        return st;
    st.invisible = !v->isVisible();
    st.focusable = v->focusPolicy() != Qt::NoFocus;
    st.focused = v->hasFocus();
    st.disabled = !v->isEnabled();
    return st;
}

int Table::numberOf(const QModelIndex &index) const
{
    const QTableView *v = view();
    if (!v || !v->model() || !index.isValid())
        return -1;
    // One extra column for the row headers and one extra row for the column headers. With 3
    // columns the stride is 4: 0 is the corner, 1 to 3 the column headers, 4 the first row's
    // header, 5 its first cell. child() undoes this and must change with it.
    const int stride = v->model()->columnCount(v->rootIndex()) + 1;
    return (index.row() + 1) * stride + index.column() + 1;
}

QAccessibleInterface *Table::cellFor(const QModelIndex &index) const
{
    QTableView *v = view();
    // An index from another model, for instance one kept from before the view's model was
    // replaced, is refused: its row and column would mean nothing here.
    if (!v || !index.isValid() || index.model() != v->model() || v->isColumnHidden(index.column()))
        return nullptr;
    const QPersistentModelIndex key(index);
    const auto known = cells.constFind(key);
    // Handing out the known interface keeps one per item; a second would give the same cell two
    // identities.
    if (known != cells.constEnd())
        return QAccessible::accessibleInterface(known.value());
    auto *cell = new Cell(v, index);
    // Registering hands the cell over to Qt's cache. From then on it is deleted by id, not with
    // delete.
    cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

QAccessibleInterface *Table::headerFor(int section, Qt::Orientation orientation) const
{
    QTableView *v = view();
    if (!v)
        return nullptr;
    auto &known = orientation == Qt::Horizontal ? columnHeaders : rowHeaders;
    // value() gives 0 for an unknown section, and Qt does not use 0 as an id, so 0 means not
    // created yet.
    if (const QAccessible::Id id = known.value(section))
        return QAccessible::accessibleInterface(id);
    auto *header = new HeaderCell(v, section, orientation);
    // Checked before registering, while a plain delete is still right. Sections that are hidden or
    // past the end end up here and leave nothing in the hash.
    if (!header->isValid()) {
        delete header;
        return nullptr;
    }
    known.insert(section, QAccessible::registerAccessibleInterface(header));
    return header;
}

QAccessibleInterface *Table::child(int number) const
{
    const QTableView *v = view();
    if (!v || !v->model() || number < 0)
        return nullptr;
    // The reverse of numberOf. With 3 columns, number 11 gives row 11 / 4 - 1 = 1 and column 11 %
    // 4 - 1 = 2, while number 8 gives row 1 and column -1, that row's header.
    const int stride = v->model()->columnCount(v->rootIndex()) + 1;
    const int row = number / stride - 1;
    const int column = number % stride - 1;
    if (row < 0 && column < 0)
        return nullptr; // the corner: nothing a user reads
    if (row < 0)
        return headerFor(column, Qt::Horizontal);
    if (column < 0)
        return headerFor(row, Qt::Vertical);
    // A number past the last row gives an invalid index, which cellFor turns into null, as it does
    // for a hidden column.
    return cellFor(v->model()->index(row, column, v->rootIndex()));
}

int Table::childCount() const
{
    const QTableView *v = view();
    if (!v || !v->model())
        return 0;
    // Counts the corner, the headers and the hidden columns, to agree with numberOf: 10 rows of 3
    // columns make 11 * 4 = 44, and the last cell is number 9 * 4 + 4 + 3 = 43. For some numbers
    // child() therefore returns null.
    return (v->model()->rowCount(v->rootIndex()) + 1)
           * (v->model()->columnCount(v->rootIndex()) + 1);
}

int Table::indexOfChild(const QAccessibleInterface *child) const
{
    const QTableView *v = view();
    if (!v || !v->model() || !child || !child->isValid())
        return -1;
    // The role decides which class to cast to, so the roles of Cell and HeaderCell must stay in
    // step with these tests. An equal role in another table passes the cast, and the comparison of
    // views then refuses it.
    if (child->role() == QAccessible::Cell) {
        const auto *cell = static_cast<const Cell *>(child);
        return cell->view == v ? numberOf(cell->index) : -1;
    }
    if (child->role() != QAccessible::ColumnHeader && child->role() != QAccessible::RowHeader)
        return -1;
    const auto *header = static_cast<const HeaderCell *>(child);
    if (header->view != v)
        return -1;
    const int stride = v->model()->columnCount(v->rootIndex()) + 1;
    // The same numbering as numberOf, with the missing part at -1: with a stride of 4, column
    // section 2 is number 3 and row section 2 is number 12.
    return header->orientation == Qt::Horizontal ? header->section + 1
                                                 : (header->section + 1) * stride;
}

QAccessibleInterface *Table::childAt(int x, int y) const
{
    const QTableView *v = view();
    if (!v)
        return nullptr;
    // The point comes in screen coordinates and indexAt wants the viewport's. Where there is no
    // item, the index is invalid and the result null.
    return cellFor(v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y))));
}

QAccessibleInterface *Table::focusChild() const
{
    const QTableView *v = view();
    // The view's current cell, whether or not the view has the keyboard focus.
    return v ? cellFor(v->currentIndex()) : nullptr;
}

QAccessibleInterface *Table::cellAt(int row, int column) const
{
    const QTableView *v = view();
    if (!v || !v->model())
        return nullptr;
    // Here the column is a shown position, unlike in child(): with model column 1 hidden, column 1
    // is model column 2.
    const QVector<int> columns = shownColumns(v);
    if (column < 0 || column >= columns.size())
        return nullptr;
    return cellFor(v->model()->index(row, columns.at(column), v->rootIndex()));
}

QList<QAccessibleInterface *> Table::selectedCells() const
{
    QList<QAccessibleInterface *> selected;
    const QTableView *v = view();
    if (!v || !v->selectionModel())
        return selected;
    for (const QModelIndex &index : v->selectionModel()->selectedIndexes()) {
        // Selecting a whole row also selects its cells in hidden columns. cellFor gives null for
        // those, so they are left out of the list and of the count.
        if (QAccessibleInterface *cell = cellFor(index))
            selected << cell;
    }
    return selected;
}

QString Table::columnDescription(int column) const
{
    const QTableView *v = view();
    if (!v || !v->model())
        return QString();
    const QVector<int> columns = shownColumns(v);
    if (column < 0 || column >= columns.size())
        return QString();
    return v->model()->headerData(columns.at(column), Qt::Horizontal).toString();
}

QList<int> Table::selectedColumns() const
{
    QList<int> selected;
    const QTableView *v = view();
    if (!v || !v->selectionModel())
        return selected;
    const QVector<int> columns = shownColumns(v);
    for (int shown = 0; shown < columns.size(); ++shown) {
        // The selection model is asked by model column, but the shown position is what goes into
        // the list.
        if (v->selectionModel()->isColumnSelected(columns.at(shown), v->rootIndex()))
            selected << shown;
    }
    return selected;
}

QList<int> Table::selectedRows() const
{
    QList<int> selected;
    const QTableView *v = view();
    if (!v || !v->selectionModel())
        return selected;
    // selectedRows() gives the rows selected in full, so a row with a few selected cells is not
    // reported.
    for (const QModelIndex &index : v->selectionModel()->selectedRows())
        selected << index.row();
    return selected;
}

bool Table::isColumnSelected(int column) const
{
    const QTableView *v = view();
    if (!v || !v->selectionModel())
        return false;
    const QVector<int> columns = shownColumns(v);
    return column >= 0 && column < columns.size()
           && v->selectionModel()->isColumnSelected(columns.at(column), v->rootIndex());
}

// A row (column < 0) or a shown column (row < 0) selected or not, as the
// view's own selection mode allows: a single selection is replaced, never
// emptied.
bool Table::select(int row, int column, bool selecting)
{
    QTableView *v = view();
    if (!v || !v->model() || !v->selectionModel())
        return false;
    const QVector<int> columns = shownColumns(v);
    // The column is checked when it is the one meant; for a row it is ignored. A row past the end
    // is caught further down by the invalid index.
    if (columns.isEmpty() || (row < 0 && (column < 0 || column >= columns.size())))
        return false;
    const bool rows = row >= 0;
    // One cell stands for the whole line, which the Rows or Columns flag then extends. A column is
    // reached through row 0, so in an empty table the index is invalid and nothing is selected.
    const QModelIndex index = v->model()->index(rows ? row : 0,
                                                rows ? columns.first() : columns.at(column),
                                                v->rootIndex());
    // A view that selects whole columns refuses rows, and the reverse; one that selects single
    // items accepts both.
    const QAbstractItemView::SelectionBehavior refused = rows ? QAbstractItemView::SelectColumns
                                                              : QAbstractItemView::SelectRows;
    if (!index.isValid() || v->selectionMode() == QAbstractItemView::NoSelection
        || v->selectionBehavior() == refused)
        return false;
    const QItemSelectionModel::SelectionFlags whole = rows ? QItemSelectionModel::Rows
                                                           : QItemSelectionModel::Columns;
    const bool single = v->selectionMode() == QAbstractItemView::SingleSelection;
    if (!selecting) {
        // Returning false tells the client that the selection was left as it was.
        if (single)
            return false;
        v->selectionModel()->select(index, QItemSelectionModel::Deselect | whole);
        return true;
    }
    v->selectionModel()->select(index, (single ? QItemSelectionModel::ClearAndSelect
                                               : QItemSelectionModel::Select)
                                           | whole);
    return true;
}

// Cells follow their items, so a change only forgets what is gone: every
// child at a reset, the cells of removed rows, the headers whose sections
// moved.
void Table::modelChange(QAccessibleTableModelChangeEvent *event)
{
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset) {
        forgetChildren();
        return;
    }
    // The children keep no copy of texts or states and read the model at each call, so changed
    // data needs nothing here.
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::DataChanged)
        return;
    // The range in the event is not needed: the model has already updated the persistent keys, so
    // those of removed items are invalid and the others are right.
    for (auto it = cells.begin(); it != cells.end();) {
        if (it.key().isValid()) {
            ++it;
        } else {
            QAccessible::deleteAccessibleInterface(it.value());
            // erase returns the next entry, so the iterator is not advanced again. The interface
            // is deleted first, as its id goes with the entry.
            it = cells.erase(it);
        }
    }
    // After a row is inserted above row 5, the header stored under 5 would speak for another row.
    // Dropping them all is enough, since headerFor makes them again on demand.
    forgetHeaders();
}

void Table::forgetHeaders()
{
    for (auto *headers : {&columnHeaders, &rowHeaders}) {
        for (const QAccessible::Id id : std::as_const(*headers))
            QAccessible::deleteAccessibleInterface(id);
        // Emptied after the deletions, so that no later lookup finds the id of a deleted
        // interface.
        headers->clear();
    }
}

void Table::forgetChildren()
{
    // Serves both the model's reset, after which no former index is valid, and the destructor.
    for (const QAccessible::Id id : std::as_const(cells))
        QAccessible::deleteAccessibleInterface(id);
    cells.clear();
    forgetHeaders();
}

QAccessibleInterface *tableFactory(const QString &className, QObject *object)
{
    // Qt tries an object's own class name first, then those of its base classes, so views derived
    // from QTableView, such as a calendar's, also arrive here under this name. Null lets Qt go on
    // looking elsewhere.
    if (className != QLatin1String("QTableView"))
        return nullptr;
    auto *view = qobject_cast<QTableView *>(object);
    return view ? new Table(view) : nullptr;
}

} // namespace

namespace AccessibleTable {

// To be called before a view's interface is first asked for: Qt keeps the interface it has made
// for an object, and a later factory does not replace it. Further calls do nothing.
void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(tableFactory);
}

} // namespace AccessibleTable
