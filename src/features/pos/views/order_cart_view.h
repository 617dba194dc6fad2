#pragma once

#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/pos/models/cart_item.h"
#include "features/pos/models/pricing_quote.h"

class QLabel;
class QVBoxLayout;
class QScrollArea;

namespace brivanta {

class CardFrame;
class ToneButton;
class ToneLabel;
class ProgressSpinner;

namespace CartTexts {
inline const QString syncNow = QStringLiteral("Sync now");
inline const QString oneWaiting = QStringLiteral("1 order is waiting to sync.");
inline const QString manyWaitingSuffix = QStringLiteral(" orders are waiting to sync.");
inline const QString editingPrefix = QStringLiteral("Editing Order #");
inline const QString editingHint = QStringLiteral("Adding items to existing order");
inline const QString currentOrder = QStringLiteral("Current Order");
inline const QString noTableForTakeaway = QStringLiteral("No table needed for takeaway");
inline const QString noTable = QStringLiteral("No Table Selected ⚠️");
inline const QString assign = QStringLiteral("(Assign)");
inline const QString change = QStringLiteral("(Change)");
inline const QString linesSuffix = QStringLiteral(" lines");
inline const QString empty = QStringLiteral("Your cart is empty");
inline const QString subtotal = QStringLiteral("Subtotal");
inline const QString discount = QStringLiteral("Discount");
inline const QString tax = QStringLiteral("Tax");
inline const QString zonePricing = QStringLiteral("Zone pricing");
inline const QString calculating = QStringLiteral("Calculating pricing...");
inline const QString totalAmount = QStringLiteral("Total Amount");
inline const QString placeOrder = QStringLiteral("Place Order");
inline const QString updateOrder = QStringLiteral("Update Order");
inline const QString processing = QStringLiteral("Processing...");
inline const QString selectTable = QStringLiteral("Select Table");
inline const QString locked = QStringLiteral("Locked");
inline const QString newLine = QStringLiteral("New");
inline const QString roundPrefix = QStringLiteral("Round ");
} // namespace CartTexts

//! The four amounts the footer shows and whether the first quote is still
//! being computed.
struct CartFooterAmounts
{
    PricingQuote amounts;
    bool isLoadingPricing = false;
};

//! The footer's amounts for a quote state: the quote (or, while a new one is
//! computed, the previous one); the cart's own sum while the first quote is
//! computed and whenever the quote failed, so a failure never shows another
//! cart's totals.
CartFooterAmounts footerAmountsFor(const AsyncValue<PricingQuote> &quote, const QList<CartItem> &lines);

//! One cart line: name, add-ons, prices, chips, a stepper and swipe-to-remove.
class CartLineCard : public QWidget
{
    Q_OBJECT
public:
    CartLineCard(ProviderContainer &container, const CartItem &line, QWidget *parent = nullptr);
    const CartItem &line() const { return m_line; }
    //! The chip texts in order.
    QStringList chips() const;
    //! Moves the card sideways as a finger would; past a third of its width
    //! towards the leading edge the line is removed on release.
    void swipeBy(int dx);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void finishSwipe();

    ProviderContainer &m_container;
    CartItem m_line;
    QWidget *m_content = nullptr;
    std::optional<int> m_pressX;
    int m_offset = 0;
};

//! The order being built or edited: sync and edit banners, order type, table,
//! lines, totals and the order button. `embedded`: beside the menu grid;
//! otherwise the content of the narrow-window sheet, which it closes after a
//! successful order.
class OrderCartView : public QWidget
{
    Q_OBJECT
public:
    OrderCartView(ProviderContainer &container, bool embedded, QWidget *parent = nullptr);

    bool isEmbedded() const { return m_embedded; }
    bool isProcessing() const { return m_processing; }
    ToneButton *orderButton() const { return m_orderButton; }
    QList<CartLineCard *> lineCards() const;
    //! Label → value of the footer rows shown, top to bottom.
    QList<QPair<QString, QString>> footerRows() const;
    bool isCalculatingShown() const;
    //! The order button's action.
    void handleOrderAction();
    //! Opens the "Select Table" sheet.
    void openTableSheet();
    //! The edit banner's close control.
    void cancelEdit();

private:
    void render();
    void renderLines(const QList<CartItem> &lines);
    void renderFooter();
    void renderOrderButton();
    QCoro::Task<> runOrderAction();

    ProviderContainer &m_container;
    bool m_embedded;
    bool m_processing = false;
    CardFrame *m_pendingBanner = nullptr;
    QLabel *m_pendingText = nullptr;
    CardFrame *m_editBanner = nullptr;
    QLabel *m_editTitle = nullptr;
    ToneButton *m_dineIn = nullptr;
    ToneButton *m_takeaway = nullptr;
    ToneLabel *m_tableLabel = nullptr;
    ToneButton *m_tableLink = nullptr;
    QLabel *m_zonePill = nullptr;
    QLabel *m_lineCount = nullptr;
    QScrollArea *m_linesScroll = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
    QWidget *m_emptyState = nullptr;
    QVBoxLayout *m_footerRows = nullptr;
    QWidget *m_calculating = nullptr;
    ToneLabel *m_total = nullptr;
    ToneButton *m_orderButton = nullptr;
    ProgressSpinner *m_buttonSpinner = nullptr;
    QList<CartItem> m_renderedLines;
    bool m_linesRendered = false;
};

} // namespace brivanta
