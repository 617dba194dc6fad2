#include "features/orders/views/order_view_widgets.h"

#include <algorithm>
#include <chrono>

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/printer/printer_service.h"
#include "core/services/shell_navigator.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/orders/models/order_receipt.h"
#include "features/orders/models/order_rounds.h"
#include "features/orders/views/bill_split_sheet.h"
#include "features/orders/views/payment_sheet.h"
#include "features/orders/views/transfer_order_sheet.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace brivanta {

StatusTone statusTone(OrderStatusKind kind)
{
    switch (kind) {
    case OrderStatusKind::Pending:
        return StatusTone::Amber;
    case OrderStatusKind::Preparing:
        return StatusTone::Info;
    case OrderStatusKind::Served:
        return StatusTone::Success;
    case OrderStatusKind::Completed:
        return StatusTone::Accent;
    case OrderStatusKind::Cancelled:
        return StatusTone::Danger;
    case OrderStatusKind::Other:
        break;
    }
    return StatusTone::Muted;
}

QChar statusGlyph(OrderStatusKind kind)
{
    switch (kind) {
    case OrderStatusKind::Pending:
        return OrderGlyphs::pending;
    case OrderStatusKind::Preparing:
        return OrderGlyphs::preparing;
    case OrderStatusKind::Served:
        return OrderGlyphs::served;
    case OrderStatusKind::Completed:
        return OrderGlyphs::completed;
    case OrderStatusKind::Cancelled:
        return OrderGlyphs::cancelled;
    case OrderStatusKind::Other:
        break;
    }
    return OrderGlyphs::other;
}

namespace {
ToneChip *pill(const QString &text, StatusTone tone, const QString &name, QWidget *parent)
{
    auto *chip = new ToneChip(text, tone, parent);
    chip->setObjectName(name);
    chip->setFont(AppTheme::font(10, QFont::ExtraBold));
    return chip;
}
} // namespace

QList<OrderPillLook> orderPillLooks(const OrderData &order)
{
    QList<OrderPillLook> looks;
    for (OrderPill p : orderHeaderPills(order)) {
        switch (p) {
        case OrderPill::Offline:
            looks.append({u"OFFLINE"_s, StatusTone::Amber, u"offlinePill"_s});
            break;
        case OrderPill::Payment:
            looks.append({paymentStatusLabel(order), isPartialPayment(order) ? StatusTone::Warning : StatusTone::Danger, u"paymentPill"_s});
            break;
        case OrderPill::Status:
            looks.append({order.status.toUpper(), statusTone(statusKindOf(order.status)), u"statusPill"_s});
            break;
        }
    }
    return looks;
}

QWidget *makePillRow(const OrderData &order, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"pillRow"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addStretch(1);
    for (const OrderPillLook &look : orderPillLooks(order))
        layout->addWidget(pill(look.text, look.tone, look.name, row));
    return row;
}

QLabel *roleLabel(const QString &text, const QString &role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    AppTheme::setTextRole(label, role);
    return label;
}

ToneButton *iconButton(QChar glyph, StatusTone tone, bool filled, const QString &name, QWidget *parent, int height)
{
    auto *button = new ToneButton(QString(), tone, filled ? ToneButton::Look::Filled : ToneButton::Look::Outlined, parent);
    button->setGlyph(glyph);
    button->setObjectName(name);
    button->setFixedHeight(height);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

namespace {
QWidget *roundHeader(int round, bool latest, QWidget *parent)
{
    auto *band = new CardFrame(parent, 8);
    band->setObjectName(latest ? u"latestRoundHeader"_s : u"roundHeader"_s);
    band->setFill([latest] { return latest ? toneTint(StatusTone::Accent) : toneTint(StatusTone::Muted); });
    band->setBorder([] { return QColor(Qt::transparent); });
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(10, 4, 10, 4);
    auto *text = new ToneLabel(OrderScreenTexts::roundPrefix + QString::number(round), latest ? StatusTone::Accent : StatusTone::Muted, band);
    text->setObjectName(u"roundTitle"_s);
    text->setFont(AppTheme::font(11, QFont::ExtraBold));
    row->addWidget(text);
    row->addStretch(1);
    if (latest) {
        auto *chip = new ToneChip(OrderScreenTexts::latestUpdate, StatusTone::Accent, band);
        chip->setObjectName(u"latestPill"_s);
        row->addWidget(chip);
    }
    return band;
}

//! One line of an order: its name (wrapping), "quantity x price" below it,
//! the line total on the right and its add-ons beneath, indented. Drawn by
//! the row itself: a detail of many lines would otherwise build, lay out and
//! show four widgets a line.
class OrderItemRow : public QWidget
{
public:
    OrderItemRow(const OrderItemData &item, int addonIndent, QWidget *parent)
        : QWidget(parent)
        , m_name(itemDisplayName(item))
        , m_unit(QString::number(item.quantity) + u" x ₹"_s + QString::number(item.price, 'f', 2))
        , m_total(rupees(item.lineSubtotal))
        , m_addonIndent(addonIndent)
        , m_nameFont(AppTheme::font(16))
        , m_unitFont(AppTheme::font(12))
        , m_addonFont(AppTheme::font(11, QFont::DemiBold))
    {
        setObjectName(u"itemEntry"_s);
        for (const JsonMap &addon : item.addons)
            m_addons << addonDisplayText(addon);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QFontMetrics unit(m_unitFont);
        const QFontMetrics addon(m_addonFont);
        return Margin + nameRect(width).height() + Spacing + unit.height() + int(m_addons.size()) * (Spacing + addon.height()) + Margin;
    }
    QSize sizeHint() const override { return {HintWidth, heightForWidth(HintWidth)}; }
    QSize minimumSizeHint() const override { return {QFontMetrics(m_nameFont).horizontalAdvance(m_total) + 40, heightForWidth(HintWidth)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor behind = AppTheme::backgroundBehind(this);
        const QColor secondary = AppTheme::legible(AppTheme::toneColor(Tone::Secondary), behind);
        painter.setPen(secondary);
        painter.setFont(m_nameFont);
        const QRect name = nameRect(width());
        painter.drawText(name, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_name);
        painter.drawText(QRect(0, Margin, width(), QFontMetrics(m_nameFont).height()), Qt::AlignRight | Qt::AlignTop, m_total);
        painter.setFont(m_unitFont);
        const QFontMetrics unit(m_unitFont);
        int y = name.bottom() + 1 + Spacing;
        painter.drawText(QRect(0, y, name.width(), unit.height()), Qt::AlignLeft | Qt::AlignTop, m_unit);
        y += unit.height();
        painter.setPen(AppTheme::legible(toneColor(StatusTone::Accent), behind));
        painter.setFont(m_addonFont);
        const QFontMetrics addon(m_addonFont);
        for (const QString &text : m_addons) {
            y += Spacing;
            painter.drawText(QRect(m_addonIndent, y, width() - m_addonIndent, addon.height()), Qt::AlignLeft | Qt::AlignTop,
                             addon.elidedText(text, Qt::ElideRight, width() - m_addonIndent));
            y += addon.height();
        }
    }

private:
    static constexpr int Margin = 4;
    static constexpr int Spacing = 2;
    static constexpr int Gap = 12; //!< between the name and the total
    static constexpr int HintWidth = 320;

    QRect nameRect(int width) const
    {
        const QFontMetrics name(m_nameFont);
        const int room = std::max(40, width - name.horizontalAdvance(m_total) - Gap);
        const QRect bounds = name.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_name);
        return {0, Margin, room, std::max(bounds.height(), name.height())};
    }

    QString m_name;
    QString m_unit;
    QString m_total;
    QStringList m_addons;
    int m_addonIndent;
    QFont m_nameFont;
    QFont m_unitFont;
    QFont m_addonFont;
};
} // namespace

void addOrderItemSections(QVBoxLayout *layout, const QList<OrderItemData> &items, int addonIndent, QWidget *parent)
{
    const QList<OrderRoundGroup> groups = groupOrderItemsByRound(items);
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (groups.size() > 1)
            layout->addWidget(roundHeader(groups[g].round, groups[g].isLatest, parent));
        for (const OrderItemData &item : groups[g].items)
            layout->addWidget(new OrderItemRow(item, addonIndent, parent));
        if (g + 1 < groups.size())
            layout->addSpacing(8);
    }
}

QWidget *makeSummaryRow(const QString &label, const QString &value, QWidget *parent, bool emphasised)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"summary_"_s + label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto *left = roleLabel(label, emphasised ? u"title"_s : u"secondary"_s, row);
    layout->addWidget(left);
    layout->addStretch(1);
    QLabel *right = emphasised ? new ToneLabel(value, StatusTone::Accent, row) : roleLabel(value, u"subtitle"_s, row);
    if (emphasised)
        right->setFont(AppTheme::font(18, QFont::ExtraBold));
    right->setObjectName(u"value"_s);
    layout->addWidget(right);
    return row;
}

void addOrderSummary(QVBoxLayout *layout, const OrderData &order, QWidget *parent)
{
    layout->addWidget(makeSummaryRow(OrderScreenTexts::subtotal, rupees(order.subtotal), parent));
    layout->addWidget(makeSummaryRow(OrderScreenTexts::tax, rupees(order.taxAmount), parent));
    if (order.discountTotal > 0)
        layout->addWidget(makeSummaryRow(OrderScreenTexts::discount, u"-"_s + rupees(order.discountTotal), parent));
    layout->addWidget(makeSummaryRow(OrderScreenTexts::total, rupees(order.totalPrice), parent, true));
}

void addSplitCards(QVBoxLayout *layout, const OrderData &order, QWidget *parent, std::function<void(int)> printSplit)
{
    if (order.billSplits.isEmpty())
        return;
    layout->addWidget(roleLabel(OrderScreenTexts::splitDetails, u"heading"_s, parent));
    for (int i = 0; i < order.billSplits.size(); ++i) {
        const BillSplitData &split = order.billSplits.at(i);
        auto *card = new CardFrame(parent, 12);
        card->setObjectName(u"splitCard"_s);
        const bool paid = split.paid;
        card->setBorder([paid] { return paid ? toneColor(StatusTone::Success) : AppTheme::borderOverlay(); });
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(12, 8, 12, 8);
        auto *row = new QHBoxLayout;
        row->addWidget(new GlyphLabel(paid ? OrderGlyphs::completed : OrderGlyphs::pending, 18, paid ? StatusTone::Success : StatusTone::Muted, card));
        auto *label = roleLabel(split.label, u"subtitle"_s, card);
        row->addWidget(label, 1);
        auto *amount = new ToneLabel(rupees(split.amount), paid ? StatusTone::Success : StatusTone::Text, card);
        amount->setFont(AppTheme::font(14, QFont::ExtraBold));
        row->addWidget(amount);
        if (paid && printSplit) {
            auto *print = iconButton(OrderGlyphs::print, StatusTone::Muted, false, u"printSplit"_s, card, 30);
            print->setFixedWidth(36);
            QObject::connect(print, &QPushButton::clicked, card, [printSplit, i] { printSplit(i); });
            row->addWidget(print);
        }
        column->addLayout(row);
        if (paid && !split.paymentMethod().isEmpty()) {
            auto *via = new ToneLabel(OrderScreenTexts::paidViaPrefix + split.paymentMethod(), StatusTone::Success, card);
            via->setContentsMargins(26, 0, 0, 0);
            column->addWidget(via);
        }
        if (split.splitType == u"by_items") {
            for (const BillSplitItemData &item : split.items) {
                QString name = u"Item"_s;
                for (const OrderItemData &line : order.items) {
                    if (line.id == item.orderItemId) {
                        name = line.name;
                        break;
                    }
                }
                auto *text = roleLabel(formatSplitQuantity(item.quantity) + u"x "_s + name + u"  ₹"_s + QString::number(item.amount, 'f', 2),
                                       u"caption"_s, card);
                text->setObjectName(u"splitItemLine"_s);
                text->setContentsMargins(26, 0, 0, 0);
                column->addWidget(text);
            }
        }
        layout->addWidget(card);
    }
}

RestaurantTable fallbackOrderTable(const OrderData &order)
{
    RestaurantTable table;
    table.id = 0;
    table.tableNumber = order.tableNumber.value_or(QString());
    table.capacity = 0;
    table.status = u"Occupied"_s;
    table.positionX = 0;
    table.positionY = 0;
    table.width = 80;
    table.height = 80;
    table.shape = u"rectangle"_s;
    return table;
}

QCoro::Task<RestaurantTable> resolveOrderTable(ProviderContainer *container, OrderData order)
{
    if (!hasTable(order))
        co_return fallbackOrderTable(order);
    QList<RestaurantTable> tables = container->read(tablesProvider).data.value_or(QList<RestaurantTable>());
    if (tables.isEmpty()) {
        try {
            tables = co_await container->future(tablesProvider);
        } catch (...) {
            tables.clear();
        }
    }
    for (const RestaurantTable &table : std::as_const(tables)) {
        if (table.tableNumber == *order.tableNumber)
            co_return table;
    }
    co_return fallbackOrderTable(order);
}

QCoro::Task<bool> changeStatusConfirmed(ProviderContainer *container, QPointer<QWidget> anchor, OrderData order, QString newStatus)
{
    const OrderPermissions permissions = OrderPermissions::of(container->read(authStateProvider));
    const bool cancel = newStatus == OrderStatusTexts::cancelled;
    if (!permissions.updateStatus) {
        SnackBar::show(anchor, OrderPermissionTexts::noStatus, SnackKind::Failure);
        co_return false;
    }
    if (cancel && !permissions.cancel) {
        SnackBar::show(anchor, OrderPermissionTexts::noCancel, SnackKind::Failure);
        co_return false;
    }
    ConfirmRequest request;
    request.title = cancel ? OrderScreenTexts::cancelTitle : OrderScreenTexts::updateTitle;
    request.message = cancel ? OrderScreenTexts::cancelMessagePrefix + order.displayId() + u'?'
                             : OrderScreenTexts::markPrefix + order.displayId() + u" as "_s + newStatus + u'?';
    request.confirmLabel = OrderScreenTexts::yes;
    request.cancelLabel = OrderScreenTexts::no;
    request.destructive = cancel;
    auto asked = confirmAction(anchor, request);
    const bool confirmed = co_await std::move(asked);
    // Go on from the event loop, not from inside the dialog's closing click.
    auto hop = QCoro::sleepFor(0ms);
    co_await std::move(hop);
    if (!confirmed || !anchor)
        co_return false;
    auto service = container->read(orderServiceProvider);
    bool applied = false;
    try {
        applied = co_await service->updateOrderStatus(order.id, newStatus);
    } catch (...) {
        applied = false;
    }
    if (!anchor)
        co_return false;
    if (applied)
        SnackBar::show(anchor, OrderScreenTexts::orderPrefix + order.displayId() + OrderScreenTexts::markedAs + newStatus,
                       cancel ? SnackKind::Failure : SnackKind::Accent);
    else
        SnackBar::show(anchor, OrderScreenTexts::statusFailed, SnackKind::Failure);
    co_return applied;
}

QCoro::Task<> loadOrderIntoCart(ProviderContainer *container, OrderData order)
{
    container->set(editingOrderProvider, std::optional<OrderData>(order));
    container->notifier(cartProvider)->loadOrderIntoCart(order);
    if (hasTable(order)) {
        const RestaurantTable table = co_await resolveOrderTable(container, order);
        container->set(selectedTableProvider, std::optional<RestaurantTable>(table));
    }
    container->read(shellNavigatorProvider)->goToPos(*container);
}

namespace {
std::optional<QString> branchName(ProviderContainer &container)
{
    const std::shared_ptr<const Branch> branch = container.read(currentBranchProvider);
    return branch ? std::optional<QString>(branch->name) : std::nullopt;
}
} // namespace

void printOrderBill(ProviderContainer &container, const OrderData &order)
{
    runLogged(u"Print Bill"_s, container.notifier(printerServiceProvider)->printBill(toReceiptOrder(order), branchName(container)));
}

void printOrderKitchenTicket(ProviderContainer &container, const OrderData &order)
{
    runLogged(u"Print KOT"_s, container.notifier(printerServiceProvider)->printKOT(toReceiptOrder(order)));
}

void printGuestShare(ProviderContainer &container, const OrderData &order, const BillSplitData &split, int guestNumber, int guestCount)
{
    runLogged(u"Print Split Bill"_s, container.notifier(printerServiceProvider)
                                          ->printSplitBill(guestNumber, toReceiptOrder(order), toReceiptSplit(split), guestCount));
}

bool openPrinterSettings(ProviderContainer &container)
{
    const std::optional<User> user = container.read(authStateProvider);
    if (!user || !(user->hasRole(u"manager"_s) || user->hasRole(u"admin"_s) || user->hasRole(u"super_admin"_s)))
        return false;
    container.read(shellNavigatorProvider)->goToPrinterSettings(container);
    return true;
}

void openPaymentSheet(ProviderContainer &container, QWidget *anchor, const OrderData &order, std::function<void()> onPaid,
                      std::optional<int> maxWidth)
{
    if (!OrderPermissions::of(container.read(authStateProvider)).takePayment) {
        SnackBar::show(anchor, OrderPermissionTexts::noPayment, SnackKind::Failure);
        return;
    }
    auto *sheet = new PaymentSheet(container, order, std::move(onPaid));
    BottomSheetOptions options;
    options.maxWidth = maxWidth;
    BottomSheet *host = BottomSheet::open(anchor, sheet, options);
    QObject::connect(sheet, &PaymentSheet::closeRequested, host, &BottomSheet::close);
}

void openSplitSheet(ProviderContainer &container, QWidget *anchor, const OrderData &order, std::function<void()> onAllPaid,
                    std::optional<int> maxWidth)
{
    if (!OrderPermissions::of(container.read(authStateProvider)).takePayment) {
        SnackBar::show(anchor, OrderPermissionTexts::noPayment, SnackKind::Failure);
        return;
    }
    auto *sheet = new BillSplitSheet(container, order, std::move(onAllPaid));
    BottomSheetOptions options;
    options.maxWidth = maxWidth;
    options.heightFraction = 0.85;
    BottomSheet *host = BottomSheet::open(anchor, sheet, options);
    QObject::connect(sheet, &BillSplitSheet::closeRequested, host, &BottomSheet::close);
}

QCoro::Task<> openTransferSheet(ProviderContainer *container, QPointer<QWidget> anchor, OrderData order,
                                std::function<void()> onTransferred, std::optional<int> maxWidth)
{
    if (!OrderPermissions::of(container->read(authStateProvider)).transfer) {
        SnackBar::show(anchor, OrderPermissionTexts::noTransfer, SnackKind::Failure);
        co_return;
    }
    const RestaurantTable table = co_await resolveOrderTable(container, order);
    if (!anchor)
        co_return;
    auto *sheet = new TransferOrderSheet(*container, order.id, table, std::move(onTransferred));
    BottomSheetOptions options;
    options.maxWidth = maxWidth;
    options.heightFraction = 0.7;
    options.minFraction = 0.4;
    options.maxFraction = 0.9;
    BottomSheet *host = BottomSheet::open(anchor, sheet, options);
    QObject::connect(sheet, &TransferOrderSheet::closeRequested, host, &BottomSheet::close);
}

} // namespace brivanta
