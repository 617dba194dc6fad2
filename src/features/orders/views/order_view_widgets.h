#pragma once

#include <functional>
#include <optional>

#include <QChar>
#include <QCoroTask>
#include <QPointer>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "core/widgets/tone.h"
#include "features/orders/models/order_status_rules.h"
#include "features/pos/models/order_models.h"
#include "features/pos/models/restaurant_table.h"

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brivanta {

class ToneButton;
class ToneChip;

// Pieces the order screens share: pills, the items by round, the summary and
// split cards, the table of an order, the confirmed status change, the sheets
// they open and the printing they offer.

namespace OrderGlyphs {
inline constexpr QChar pending{0xE8B5};
inline constexpr QChar preparing{0xE56C};
inline constexpr QChar served{0xEB49};
inline constexpr QChar completed{0xE86C};
inline constexpr QChar cancelled{0xE5C9};
inline constexpr QChar other{0xE8FD};
inline constexpr QChar payment{0xEF63};
inline constexpr QChar unpaid{0xE25C};
inline constexpr QChar offline{0xE2C1};
inline constexpr QChar table{0xEAD2};
inline constexpr QChar takeaway{0xEA74};
inline constexpr QChar split{0xE0B6};
inline constexpr QChar transfer{0xE8D4};
inline constexpr QChar edit{0xE3C9};
inline constexpr QChar print{0xE8AD};
inline constexpr QChar calendar{0xE916};
inline constexpr QChar search{0xE8B6};
inline constexpr QChar clear{0xE5CD};
inline constexpr QChar empty{0xE8B0};
inline constexpr QChar back{0xE5C4};
inline constexpr QChar chevronRight{0xE5CC};
inline constexpr QChar expandMore{0xE5CF};
inline constexpr QChar expandLess{0xE5CE};
inline constexpr QChar add{0xE145};
inline constexpr QChar remove{0xE15B};
inline constexpr QChar people{0xE7FB};
inline constexpr QChar list{0xE896};
inline constexpr QChar customAmounts{0xE745};
inline constexpr QChar check{0xE5CA};
inline constexpr QChar card{0xE870};
inline constexpr QChar upi{0xEF6B};
inline constexpr QChar percent{0xEB58};
inline constexpr QChar rupee{0xEAF7};
} // namespace OrderGlyphs

namespace OrderScreenTexts {
inline const QString orderPrefix = QStringLiteral("Order ");
inline const QString items = QStringLiteral(" items");
inline const QString tablePrefix = QStringLiteral("Table ");
inline const QString takeaway = QStringLiteral("Takeaway");
inline const QString dineIn = QStringLiteral("Dine-in");
inline const QString pendingSync = QStringLiteral("Pending sync");
inline const QString subtotal = QStringLiteral("Subtotal");
inline const QString tax = QStringLiteral("Tax");
inline const QString discount = QStringLiteral("Discount");
inline const QString total = QStringLiteral("Total");
inline const QString itemsHeading = QStringLiteral("Items");
inline const QString splitDetails = QStringLiteral("Bill Split Details");
inline const QString paidViaPrefix = QStringLiteral("Paid via ");
inline const QString latestUpdate = QStringLiteral("Latest update");
inline const QString roundPrefix = QStringLiteral("Round ");
inline const QString errorPrefix = QStringLiteral("Error: ");
inline const QString notFound = QStringLiteral("Order not found");
inline const QString connectPrinter = QStringLiteral("Connect Printer");
inline const QString cancelTitle = QStringLiteral("Cancel Order?");
inline const QString updateTitle = QStringLiteral("Update Status?");
inline const QString cancelMessagePrefix = QStringLiteral("Are you sure you want to cancel Order ");
inline const QString markPrefix = QStringLiteral("Mark Order ");
inline const QString markedAs = QStringLiteral(" marked as ");
inline const QString statusFailed = QStringLiteral("Failed to update order status");
inline const QString yes = QStringLiteral("Yes");
inline const QString no = QStringLiteral("No");
//! An action that needs an order's lines, refused as they do not read.
inline QString unreadableLines(const QString &displayId)
{
    return QStringLiteral("The items of Order %1 could not be read.").arg(displayId);
}
} // namespace OrderScreenTexts

//! What the icon-only actions say under the pointer (and to a screen reader).
namespace OrderActionTips {
inline const QString cancel = QStringLiteral("Cancel Order");
inline const QString edit = QStringLiteral("Edit Order");
inline const QString pay = QStringLiteral("Record Payment");
inline const QString split = QStringLiteral("Split Bill");
inline const QString printBill = QStringLiteral("Print Bill");
inline const QString printKot = QStringLiteral("Print KOT");
inline const QString transfer = QStringLiteral("Transfer Order");
inline const QString refresh = QStringLiteral("Refresh");
inline const QString close = QStringLiteral("Close");
inline const QString back = QStringLiteral("Back");
inline const QString fewerGuests = QStringLiteral("Fewer Guests");
inline const QString moreGuests = QStringLiteral("More Guests");
inline const QString lessForGuest = QStringLiteral("Less for Guest ");
inline const QString moreForGuest = QStringLiteral("More for Guest ");
inline const QString printSplit = QStringLiteral("Print Split Bill");
} // namespace OrderActionTips

StatusTone statusTone(OrderStatusKind kind);
QChar statusGlyph(OrderStatusKind kind);

//! The text, tone and object name of each pill of orderHeaderPills, in order.
struct OrderPillLook
{
    QString text;
    StatusTone tone;
    QString name;
};
QList<OrderPillLook> orderPillLooks(const OrderData &order);
//! The pills of orderHeaderPills, right-aligned, wrapping.
QWidget *makePillRow(const OrderData &order, QWidget *parent);

//! An order's items by round, drawn by this one widget: a header band per
//! round ("Round N", the latest with a "Latest update" pill; only with more
//! than one round), then its merged lines: the name (wrapping), "quantity x
//! price" below it, the line total on the right and the add-ons beneath,
//! indented by `addonIndent`. Entries stand `spacing` apart, as widgets of the
//! surrounding column would; rounds 8 more. A large order would otherwise
//! build, show and lay out dozens of widgets.
class OrderItemsView : public QWidget
{
    Q_OBJECT
public:
    OrderItemsView(const QList<OrderItemData> &items, int addonIndent, int spacing, QWidget *parent = nullptr);
    ~OrderItemsView() override;

    //! The round headers' titles, oldest first ("Round 1", ...).
    QStringList roundTitles() const;
    //! The index in roundTitles() of the header marked latest; -1 without.
    int latestRound() const;
    //! The latest header's pill, empty without one.
    QString latestPillText() const;
    //! Where each line's name is drawn at the current width (its wrapped
    //! height included), in order.
    QList<QRect> nameRects() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Entry;
    struct Geometry;
    const Geometry &geometry(int width) const;

    QList<Entry> m_entries;
    int m_addonIndent;
    int m_spacing;
    QFont m_nameFont;
    QFont m_unitFont;
    QFont m_addonFont;
    QFont m_titleFont;
    QFont m_pillFont;
    mutable QList<Geometry> m_geometries; //!< the latest widths asked, newest first
};

//! Rounds with their headers (only with more than one round), merged lines
//! and add-on lines indented by `addonIndent`, as one OrderItemsView; nothing
//! for no lines.
void addOrderItemSections(QVBoxLayout *layout, const QList<OrderItemData> &items, int addonIndent, QWidget *parent);
//! A label-and-value row of the summary.
QWidget *makeSummaryRow(const QString &label, const QString &value, QWidget *parent, bool emphasised = false);
//! Subtotal, tax, discount (above 0 only) and the total row.
void addOrderSummary(QVBoxLayout *layout, const OrderData &order, QWidget *parent);
//! "Bill Split Details" and one card per split; `printSplit(i)` is offered on
//! paid splits when given.
void addSplitCards(QVBoxLayout *layout, const OrderData &order, QWidget *parent, std::function<void(int)> printSplit);

//! The placeholder table of an order whose table is not on the floor.
RestaurantTable fallbackOrderTable(const OrderData &order);
//! The floor's table with the order's exact table number, else the placeholder.
QCoro::Task<RestaurantTable> resolveOrderTable(ProviderContainer *container, OrderData order);

//! Asks, then changes the status; reports in a snack bar over `anchor`.
//! true when the change was applied or queued.
QCoro::Task<bool> changeStatusConfirmed(ProviderContainer *container, QPointer<QWidget> anchor, OrderData order, QString newStatus);

//! Loads the order into the cart for editing and switches to the POS page.
QCoro::Task<> loadOrderIntoCart(ProviderContainer *container, OrderData order);

//! Hands the bill, the kitchen ticket or a guest's share to the print queue.
void printOrderBill(ProviderContainer &container, const OrderData &order);
void printOrderKitchenTicket(ProviderContainer &container, const OrderData &order);
void printGuestShare(ProviderContainer &container, const OrderData &order, const BillSplitData &split, int guestNumber, int guestCount);
//! The printer settings for the roles that have them; nothing for others.
//! true when it navigated.
bool openPrinterSettings(ProviderContainer &container);

//! The payment sheet over `anchor`'s window (at most `maxWidth` wide on wide
//! windows). Refused with a red snack bar without the payment permission.
void openPaymentSheet(ProviderContainer &container, QWidget *anchor, const OrderData &order, std::function<void()> onPaid,
                      std::optional<int> maxWidth = 540);
void openSplitSheet(ProviderContainer &container, QWidget *anchor, const OrderData &order, std::function<void()> onAllPaid,
                    std::optional<int> maxWidth = 420);
//! Resolves the table, then opens the transfer sheet (refused without the
//! transfer permission).
QCoro::Task<> openTransferSheet(ProviderContainer *container, QPointer<QWidget> anchor, OrderData order,
                                std::function<void()> onTransferred, std::optional<int> maxWidth);
//! The transfer sheet of the order at `table` over `anchor`'s window (at most
//! `maxWidth` wide on wide windows); it closes itself when done or cancelled.
void showTransferSheet(ProviderContainer &container, QWidget *anchor, qint64 orderId, const RestaurantTable &table,
                       std::function<void()> onTransferred, std::optional<int> maxWidth);

//! The vertical scroll area of an order's detail (resizing its content, no
//! frame, no horizontal bar), its bar drawn a band at a time: a detail shows
//! and repaints its long bar often.
QScrollArea *makeOrderScroll(QWidget *parent);

//! A small label in a text role.
QLabel *roleLabel(const QString &text, const QString &role, QWidget *parent);
//! An icon-only button in a tone.
ToneButton *iconButton(QChar glyph, StatusTone tone, bool filled, const QString &name, QWidget *parent, int height = 38);

} // namespace brivanta
