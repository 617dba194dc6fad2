/*
 * Places child cards in a grid by setting their geometry directly, without a QLayout. The column
 * count comes from the width of the window, while the cell width comes from the grid's own width.
 * Changes to cards, spacing, margins or ratio, and resizes of the grid, all end in relayout(),
 * which also sets the minimum height. An event filter on the window catches the resizes that
 * change the column count.
 */
#include "shared/widgets/responsive_grid.h"

#include <algorithm>

#include <QEvent>
#include <QResizeEvent>

namespace brivanta {

ResponsiveGrid::ResponsiveGrid(ColumnRule columns, QWidget *parent)
    : QWidget(parent)
    , m_columns(std::move(columns))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ResponsiveGrid::setAspectRatio(double widthOverHeight)
{
    m_ratio = widthOverHeight;
    relayout();
}

void ResponsiveGrid::setSpacing(int spacing)
{
    m_spacing = spacing;
    relayout();
}

void ResponsiveGrid::setMargins(int side, int top, int bottom)
{
    m_side = side;
    m_top = top;
    m_bottom = bottom;
    relayout();
}

void ResponsiveGrid::setItems(const QList<QWidget *> &items)
{
    // Deletion waits for the event loop, so old cards are hidden at once to keep them from showing
    // among the new ones. A card from the old list must not be passed in again, as its deletion is
    // already due.
    for (const QPointer<QWidget> &old : std::as_const(m_items)) {
        if (old)
            old->deleteLater();
        if (old)
            old->hide();
    }
    m_items.clear();
    appendItems(items);
}

void ResponsiveGrid::appendItems(const QList<QWidget *> &items)
{
    for (QWidget *item : items) {
        item->setParent(this);
        item->show();
        m_items.append(item);
    }
    relayout();
}

int ResponsiveGrid::columns() const
{
    const QWidget *w = window();
    // At least one column, since the result is used as a divisor.
    return std::max(1, m_columns(w ? w->width() : width()));
}

int ResponsiveGrid::cellWidth(int width, int columns) const
{
    // With the default margins and spacing, a width of 800 and 3 columns give (800 - 32 - 24) / 3
    // = 248.
    return std::max(1, (width - 2 * m_side - (columns - 1) * m_spacing) / columns);
}

int ResponsiveGrid::rowHeight(int row, int columns, int cell) const
{
    if (m_ratio > 0)
        return static_cast<int>(cell / m_ratio);
    int tallest = 0;
    for (int i = row * columns; i < std::min<qsizetype>(m_items.size(), (row + 1) * columns); ++i) {
        const QWidget *item = m_items.at(i);
        if (!item)
            continue;
        // A card is never placed shorter than its own minimum: it would keep
        // that height anyway and reach into the row below.
        tallest = std::max({tallest, item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height(), item->minimumHeight()});
    }
    return tallest;
}

int ResponsiveGrid::heightForWidth(int width) const
{
    const int cols = columns();
    const int cell = cellWidth(width, cols);
    // Rounds up: 7 cards in 3 columns take 9 / 3 = 3 rows. Without cards there are no rows, and
    // the height is the two margins alone.
    const int rows = static_cast<int>((m_items.size() + cols - 1) / cols);
    int height = m_top + m_bottom;
    for (int r = 0; r < rows; ++r)
        height += rowHeight(r, cols, cell) + (r > 0 ? m_spacing : 0);
    return height;
}

QSize ResponsiveGrid::sizeHint() const
{
    const int w = width() > 0 ? width() : 800;
    return {w, heightForWidth(w)};
}

void ResponsiveGrid::relayout()
{
    const int cols = columns();
    m_lastColumns = cols;
    const int cell = cellWidth(width(), cols);
    int y = m_top;
    const int rows = static_cast<int>((m_items.size() + cols - 1) / cols);
    for (int r = 0; r < rows; ++r) {
        const int h = rowHeight(r, cols, cell);
        for (int c = 0; c < cols; ++c) {
            const int i = r * cols + c;
            if (i >= m_items.size())
                break;
            // A card deleted elsewhere leaves a null pointer in the list; its cell stays empty and
            // the later cards keep their places.
            if (QWidget *item = m_items.at(i))
                item->setGeometry(m_side + c * (cell + m_spacing), y, cell, h);
        }
        y += h + m_spacing;
    }
    // The minimum height is what makes a scroll area scroll instead of squeezing the rows. It is
    // set only when it differs, so the resize it may cause does not ask for yet another one.
    const int wanted = heightForWidth(width());
    if (minimumHeight() != wanted) {
        setMinimumHeight(wanted);
        updateGeometry();
    }
}

void ResponsiveGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool ResponsiveGrid::event(QEvent *event)
{
    // The column count follows the window, which may change size without this grid doing so.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        QWidget *w = window();
        // Moving to another window takes the filter along. A grid that is its own window needs
        // none, as resizeEvent() already sees its resizes.
        if (w != m_window) {
            if (m_window)
                m_window->removeEventFilter(this);
            m_window = w;
            if (w && w != this)
                w->installEventFilter(this);
        }
        relayout();
    }
    return QWidget::event(event);
}

bool ResponsiveGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize && columns() != m_lastColumns)
        relayout();
    return QWidget::eventFilter(watched, event);
}

} // namespace brivanta
