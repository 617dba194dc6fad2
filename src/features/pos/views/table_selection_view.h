#pragma once

#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/pos/models/order_models.h"
#include "features/pos/models/restaurant_table.h"

class QLabel;
class QVBoxLayout;
class QStackedWidget;
class QTimer;

namespace brivanta {

class BottomSheet;

namespace FloorTexts {
inline const QString available = QStringLiteral("Available");
inline const QString occupied = QStringLiteral("Occupied");
inline const QString reserved = QStringLiteral("Reserved");
inline const QString noTables = QStringLiteral("No tables configured");
inline const QString seatsSuffix = QStringLiteral(" seats");
inline const QString errorPrefix = QStringLiteral("Error: ");
inline const QString newOrder = QStringLiteral("New Order");
inline const QString updateOrder = QStringLiteral("Update Order");
inline const QString quickPay = QStringLiteral("Quick Pay");
inline const QString printBill = QStringLiteral("Print Bill");
inline const QString transfer = QStringLiteral("Transfer");
inline const QString transferOrder = QStringLiteral("Transfer Order");
inline const QString currentItems = QStringLiteral("Current Items");
inline const QString noActiveOrderForTable = QStringLiteral("No active order found for this table.");
inline const QString unableToLoad = QStringLiteral("Unable to load current items. Try refreshing the tables.");
inline const QString noLoadedItems = QStringLiteral("This table has no loaded items yet.");
inline const QString noCurrentItems = QStringLiteral("No current items for this table.");
inline const QString noActiveOrder = QStringLiteral("No active order found");
inline const QString fetchFailed = QStringLiteral("Failed to fetch order");
inline const QString billSent = QStringLiteral("Bill sent to printer");
} // namespace FloorTexts

//! One table on the floor: status dot, number badge, seats or the open total.
class TableCard : public QWidget
{
    Q_OBJECT
public:
    TableCard(RestaurantTable table, bool highlighted, QWidget *parent = nullptr);
    const RestaurantTable &table() const { return m_table; }
    bool isHighlighted() const { return m_highlighted; }
    //! "₹640" for an occupied table with a total above 0, else "4 seats".
    QString subtitle() const;

Q_SIGNALS:
    void tapped();
    void longPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    RestaurantTable m_table;
    bool m_highlighted;
    QTimer *m_pressTimer = nullptr;
    bool m_longPressFired = false;
};

//! The floor: every table of the branch by pricing zone, with an inspector
//! beside it on wide windows. In selection mode (the cart's "Select Table"
//! sheet) a tap always picks the table for the cart.
class TableSelectionView : public QWidget
{
    Q_OBJECT
public:
    TableSelectionView(ProviderContainer &container, bool selectionMode, QWidget *parent = nullptr);

    bool selectionMode() const { return m_selectionMode; }
    //! Cards in floor order.
    QList<TableCard *> cards() const;
    TableCard *card(const QString &tableNumber) const;
    //! Zone headers in order, as "name|count text".
    QStringList zoneHeaders() const;
    //! What the floor shows: "loading", "error", "empty" or "floor".
    QString floorState() const;
    QWidget *inspector() const { return m_inspector; }
    const std::optional<RestaurantTable> &inspectedTable() const { return m_inspectedTable; }
    const std::optional<OrderData> &inspectedOrder() const { return m_inspectedOrder; }
    bool isInspectorLoading() const { return m_inspectorLoading; }
    const std::optional<QString> &inspectorMessage() const { return m_inspectorMessage; }

    //! A card tap, routed by mode and width; completes when its work is done.
    QCoro::Task<> handleCardTap(RestaurantTable table);
    QCoro::Task<> handleTableTap(RestaurantTable table);
    QCoro::Task<> inspectTable(RestaurantTable table);
    void closeInspector();
    //! The long-press sheet of a table.
    BottomSheet *showTableActions(const RestaurantTable &table);
    QCoro::Task<> quickPay(RestaurantTable table);
    QCoro::Task<> printBill(RestaurantTable table);
    QCoro::Task<> transferOrder(RestaurantTable table);
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();
    void renderFloor(const QList<RestaurantTable> &tables);
    void renderInspector();
    bool isWideLayout() const;
    std::optional<RestaurantTable> resolvedInspectedTable() const;
    QCoro::Task<std::optional<OrderData>> findOrderForAction(RestaurantTable table, bool reportFailure, bool *failed);

    ProviderContainer &m_container;
    bool m_selectionMode;
    QStackedWidget *m_floorStack = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_floorHost = nullptr;
    QVBoxLayout *m_floorLayout = nullptr;
    QWidget *m_inspector = nullptr;
    QVBoxLayout *m_inspectorLayout = nullptr;
    std::optional<RestaurantTable> m_inspectedTable;
    std::optional<OrderData> m_inspectedOrder;
    bool m_inspectorLoading = false;
    std::optional<QString> m_inspectorMessage;
    bool m_wasWide = false;
};

} // namespace brivanta
