#pragma once

#include <optional>

#include <QCoroTask>
#include <QDate>
#include <QFrame>
#include <QSet>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "core/widgets/tone_widgets.h"
#include "features/orders/models/order_status_rules.h"
#include "features/pos/models/order_models.h"
#include "features/pos/providers/order_providers.h"

class QAbstractScrollArea;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brivanta {

class OrderDetailPanel;
class OrderTileList;
class ToneButton;

namespace OrderHistoryTexts {
inline const QString searchHint = QStringLiteral("Search order ID, table...");
inline const QString emptyTitle = QStringLiteral("No orders yet");
inline const QString emptyHint = QStringLiteral("Orders you place will appear here");
inline const QString selectTitle = QStringLiteral("Select an order");
inline const QString selectHint = QStringLiteral("Tap an order on the left to view details");
inline const QString paymentCaption = QStringLiteral("Payment");
} // namespace OrderHistoryTexts

//! One order of the narrow list: number, table, time, lines, total, pills and
//! the actions taken from the list (status, cancel, pay, transfer). A tap
//! elsewhere opens the order's detail sheet.
class OrderCard : public CardFrame
{
    Q_OBJECT
public:
    OrderCard(const ListedOrder &order, const OrderActions &actions, QWidget *parent = nullptr);
    //! The order as the list shows it: its own fields, its `items` empty
    //! while its lines are unread (see ListedOrder).
    const OrderData &order() const { return m_order; }
    QStringList actionNames() const;
    ToneButton *action(const QString &name) const;

Q_SIGNALS:
    void opened(qint64 orderId);
    void statusRequested(const QString &status);
    void payRequested();
    void transferRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    OrderData m_order;
};

//! The orders page of every shell: filters, the list (cards below 850 px,
//! tiles beside the detail panel from 850 px), paging as the list nears its
//! end, and the payment sheet for an order handed over by quick pay.
class OrderHistoryView : public QWidget
{
    Q_OBJECT
public:
    explicit OrderHistoryView(ProviderContainer &container, QWidget *parent = nullptr);

    bool isSplitView() const { return m_wide; }
    std::optional<qint64> selectedOrderId() const { return m_selectedOrderId; }
    //! "loading", "empty" or "list".
    QString listState() const;
    QList<OrderCard *> cards() const;
    //! The orders of the split view's list, in order (none below 850 px),
    //! whole: their lines are read now (throws JsonError when one does not read).
    QList<OrderData> tileOrders() const;
    OrderTileList *tileList() const { return m_tiles; }
    OrderCard *card(qint64 orderId) const;
    OrderDetailPanel *detailPanel() const;
    QLineEdit *searchField() const { return m_search; }
    ToneButton *dateButton() const { return m_dateButton; }
    ToneButton *chip(const QString &name) const;
    //! The list on show: the tiles from 850 px, else the cards (the tiles
    //! until the page has first shown its cards).
    QAbstractScrollArea *list() const;
    bool isLoadingMoreShown() const;

    //! As a tap on a tile: the detail is fetched again and shown.
    void selectOrder(qint64 orderId);
    //! Asks for the range in two steps of the date picker (its start, then
    //! its end); a chosen range reloads the list, a cancelled one changes nothing.
    void showDateRangePicker();
    void applyDateRange(QDate from, QDate to);
    //! Reloads page 1 and completes when it is in (pull-to-refresh).
    QCoro::Task<> refresh();
    void showOrderDetails(qint64 orderId);
    void showPaymentSheet(const OrderData &order);
    QCoro::Task<> handleStatusChange(OrderData order, QString newStatus);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render(const OrderHistoryState &state);
    QCoro::Task<> pickDateRange();
    void renderHeader(const OrderHistoryState &state);
    void renderList(const OrderHistoryState &state);
    //! The empty state and the narrow list, each built when first needed.
    QWidget *emptyState();
    QScrollArea *cardList();
    QWidget *buildEntry(const ListedOrder &order, const OrderPermissions &permissions);
    void dropEntry(qsizetype position);
    void renderDetail();
    void onScroll();
    void quickPay(const OrderData &order);
    void reloadList();

    ProviderContainer &m_container;
    std::optional<qint64> m_selectedOrderId;
    bool m_wide = false;
    bool m_built = false;
    //! Whether the page has had its first resize, which says what it shows.
    bool m_sized = false;
    QSet<qint64> m_shownIds;
    //! What each card of the narrow list shows, in the list's order.
    struct ShownEntry
    {
        ListedOrder order;
        QWidget *widget = nullptr;
    };
    QList<ShownEntry> m_shownEntries;
    OrderPermissions m_entryPermissions;

    QWidget *m_left = nullptr;
    QWidget *m_divider = nullptr;
    QStackedWidget *m_right = nullptr;
    QWidget *m_placeholder = nullptr;
    OrderDetailPanel *m_panel = nullptr;
    QLineEdit *m_search = nullptr;
    ToneButton *m_clear = nullptr;
    ToneButton *m_dateButton = nullptr;
    QList<ToneButton *> m_chips;
    QStackedWidget *m_listStack = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_entries = nullptr;
    QVBoxLayout *m_entriesLayout = nullptr;
    QWidget *m_moreSpinner = nullptr;
    OrderTileList *m_tiles = nullptr;
};

} // namespace brivanta
