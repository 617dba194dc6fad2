#pragma once

#include <functional>

#include <QList>
#include <QPointer>
#include <QWidget>

namespace brivanta {

//! Cards laid out in columns whose count follows the window's width (the
//! Responsive breakpoints). Cells share the width equally; their height is the
//! width divided by the aspect ratio, or the tallest card's own height in the
//! row when no ratio is set. Meant as the widget of a resizable scroll area.
class ResponsiveGrid : public QWidget
{
    Q_OBJECT
public:
    //! Columns for a window width.
    using ColumnRule = std::function<int(double windowWidth)>;

    explicit ResponsiveGrid(ColumnRule columns, QWidget *parent = nullptr);

    //! Width over height of every cell; 0 lets each row take its cards' height.
    void setAspectRatio(double widthOverHeight);
    void setSpacing(int spacing);
    //! Free room under the last row (for a floating button).
    void setMargins(int side, int top, int bottom);
    //! Replaces the cards; the grid owns them and deletes the old ones.
    void setItems(const QList<QWidget *> &items);
    //! Adds cards after the last one; the grid owns them.
    void appendItems(const QList<QWidget *> &items);
    const QList<QPointer<QWidget>> &items() const { return m_items; }
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    int cellWidth(int width, int columns) const;
    int rowHeight(int row, int columns, int cellWidth) const;

    ColumnRule m_columns;
    double m_ratio = 0;
    int m_spacing = 12;
    int m_side = 16;
    int m_top = 8;
    int m_bottom = 100;
    QList<QPointer<QWidget>> m_items;
    QPointer<QWidget> m_window;
    int m_lastColumns = 0;
};

} // namespace brivanta
