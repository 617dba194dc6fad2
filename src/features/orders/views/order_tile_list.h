#pragma once

#include <memory>
#include <optional>

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QStyledItemDelegate>

#include "core/widgets/tone.h"
#include "features/pos/models/order_list_rules.h"

namespace brivanta {

//! List entries fade in one after another: each of ten places waits one
//! step longer than the one before.
namespace OrderEntrance {
inline constexpr int stepMs = 30;
inline constexpr int durationMs = 220;
} // namespace OrderEntrance

//! The orders of the split view's list, one row each, with the selected one.
//! Updates tell the view only what changed: a next page inserts its rows, a
//! selection changes two rows, and a row is redrawn only when its order did.
class OrderTileModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { SelectedRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    //! Shows the orders in this order with the given selection. New rows fade
    //! in when `animate` (staggered by their place), as list entries do.
    void setOrders(const QList<ListedOrder> &orders, std::optional<qint64> selectedId, bool animate);
    void clear();

    //! The row's order as the list shows it: its own fields, its `items`
    //! empty while its lines are unread (see ListedOrder).
    const OrderData &order(int row) const { return m_rows.at(row).order.heading(); }
    QList<ListedOrder> orders() const;
    bool isSelected(int row) const { return m_selectedId && order(row).id == *m_selectedId; }
    std::optional<qint64> selectedId() const { return m_selectedId; }

    //! How far the row's entrance has come, from 0 (not yet shown) to 1.
    double entrance(int row) const;
    bool isEntranceRunning() const;

    //! What a tile draws, worked out once per order rather than at each paint.
    struct Tile
    {
        ListedOrder order;
        QString circleText;
        bool takeaway = false;
        QString title;
        QString subtitle;
        QString total;
        QList<QPair<QString, StatusTone>> pills;
        qint64 appearsAtMs = -1; //!< on the model's clock; -1 when shown at once
    };
    const Tile &tile(int row) const { return m_rows.at(row); }

private:
    Tile makeTile(const ListedOrder &order, qsizetype position, bool animate) const;
    void changedRows(int first, int last);

    QList<Tile> m_rows;
    //! The list last shown: the state comes back with it unchanged on every
    //! flag it changes (a page loading, for one).
    QList<ListedOrder> m_source;
    std::optional<qint64> m_selectedId;
    QElapsedTimer m_clock;
};

//! Paints an order tile: the table circle, "Order" and the id with the split
//! mark and the pills, the time and line count, and the total rounded to
//! rupees; the selected one washed and bordered in the accent.
class OrderTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit OrderTileDelegate(QObject *parent = nullptr);
    ~OrderTileDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    //! The tile's height without the gap below it.
    static int tileHeight();
    static constexpr int gap = 10;

    //! Until the event loop turns after the next tile painted, tiles without
    //! a shot are drawn straight onto the list and their shots follow: the
    //! first paint of a list just filled shows no later for them. Other
    //! paints draw a tile's shot first and copy it.
    void drawStraightAtFirstPaint();

private:
    struct Texts;
    struct TextCache;
    Texts &textsFor(const OrderTileModel::Tile &tile, int width, qreal ratio) const;
    int pillTextWidth(const QString &text) const;
    //! A chip of the tile in its look, drawn once and kept: its wash and its
    //! text centred in `size`.
    static QPixmap chipDrawing(const QString &text, const QFont &font, const QString &fontKey, StatusTone tone, QSize size, qreal ratio);
    void drawTile(QPainter &painter, const QRect &card, const OrderTileModel::Tile &tile, const Texts &texts, bool selected,
                  const QWidget *host) const;
    //! Draws the tile into its shot for the selection given.
    void makeShot(Texts &texts, const OrderTileModel::Tile &tile, bool selected, QSize size, qreal ratio, const QWidget *host) const;
    //! Keeps a tile painted without its shot for drawPendingShots, which
    //! runs once the event loop turns again.
    void queueShot(const OrderTileModel::Tile &tile, bool selected, int width, qreal ratio, const QWidget *host) const;
    void drawPendingShots() const;

    //! What the tiles painted last draw, their texts cut to their room and
    //! measured, and their shots: measuring text again at every paint is
    //! most of what drawing a tile costs.
    std::unique_ptr<TextCache> m_texts;
};

//! The split view's list of tiles; a click on one reports its order.
class OrderTileList : public QListView
{
    Q_OBJECT
public:
    explicit OrderTileList(QWidget *parent = nullptr);
    OrderTileModel *tileModel() const { return m_model; }

    //! As OrderTileModel::setOrders, keeping the scroll position.
    void showOrders(const QList<ListedOrder> &orders, std::optional<qint64> selectedId, bool animate);
    //! Shows the spinner of a next page at the foot of the list.
    void setLoadingMore(bool loading);
    bool isLoadingMoreShown() const;

Q_SIGNALS:
    void orderSelected(qint64 orderId);

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSpinner();

    OrderTileModel *m_model;
    OrderTileDelegate *m_delegate;
    QWidget *m_spinner;
    int m_fadeTimer = 0;
};

} // namespace brivanta
