/*
 * Splits an order's bill among guests in three steps held in m_step: 0 picks the way to split, 1
 * configures the shares, 2 takes each guest's payment. The sheet rebuilds its whole body from its
 * fields on each render(), so what must survive a rebuild is kept in m_splits, m_customTexts and
 * m_assignments, not in the widgets. createSplits() stores the shares through the order service
 * and moves to step 2, where one SplitGuestPayRow per share pays it and reports back through
 * guestPaid(). Both service calls are coroutines that their widget may not outlive, so they check
 * a QPointer after the wait before touching any member.
 */
#include "features/orders/views/bill_split_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/printer/printer_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/orders/models/order_rounds.h"
#include "features/orders/models/payment_math.h"
#include "features/orders/views/order_view_widgets.h"
#include "features/pos/providers/order_providers.h"
#include "shared/widgets/form_fields.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! A card that runs `onClick` when released inside it.
class ClickCard : public CardFrame
{
public:
    ClickCard(std::function<void()> onClick, QWidget *parent, int radius = 14)
        : CardFrame(parent, radius)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A press that is dragged off the card and released outside it does nothing, which lets the
    // user back out of a click. The callback may rebuild the body this card sits in, so the card
    // must not be deleted before the callback returns; BillSplitSheet::render() sees to that with
    // deleteLater().
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// Whole quantities lose their decimals and others keep one: 2.0 reads "2" and 1.5 reads "1.5".
QString quantityText(double q)
{
    return q == std::floor(q) ? QString::number(qint64(q)) : QString::number(q, 'f', 1);
}

// The spinner is a bare child of the button with no layout to place it, so its position has to be
// worked out from the button's current size whenever it is shown.
void centreSpinner(ProgressSpinner *spinner, QWidget *button)
{
    spinner->move((button->width() - spinner->sizeHint().width()) / 2, (button->height() - spinner->sizeHint().height()) / 2);
}

// The order here is the order of the buttons. Each text serves three ends: the button's label, the
// end of its object name, and the method value given to paySplit(), so changing one for display
// also changes what is sent.
const QList<QPair<QString, QChar>> &paymentMethodList()
{
    static const QList<QPair<QString, QChar>> list{{PaymentMethods::cash, OrderGlyphs::payment},
                                                   {PaymentMethods::card, OrderGlyphs::card},
                                                   {PaymentMethods::upi, OrderGlyphs::upi}};
    return list;
}

} // namespace

// ---------------------------------------------------------------- guest row

SplitGuestPayRow::SplitGuestPayRow(ProviderContainer &container, BillSplitData split, OrderData order, int guestNumber, int guestCount,
                                   std::function<void(BillSplitData)> onPaid, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_split(std::move(split))
    , m_order(std::move(order))
    , m_guestNumber(guestNumber)
    , m_guestCount(guestCount)
    , m_onPaid(std::move(onPaid))
    , m_method(PaymentMethods::cash)
{
    setObjectName(u"guestRow"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new CardFrame(this, 14);
    // The colour is given as a function that reads m_split, so a later payment changes the border
    // without setting it again.
    card->setBorder([this] { return m_split.paid ? withOpacity(toneColor(StatusTone::Success), 0.5) : AppTheme::borderOverlay(); });
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);

    // The header is the click area that opens and closes the controls. The print button inside it
    // handles its own clicks, so printing does not also toggle the row.
    m_header = new ClickCard([this] { toggle(); }, card, 10);
    m_header->setObjectName(u"guestHeader"_s);
    // The outer card already draws the frame, so the header's own fill and border are made
    // invisible. The casts hold because m_header was created as a ClickCard just above.
    static_cast<CardFrame *>(m_header)->setFill([] { return QColor(Qt::transparent); });
    static_cast<CardFrame *>(m_header)->setBorder([] { return QColor(Qt::transparent); });
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    // The badge, the "paid via" line and the pay button start with no text; render() fills them
    // from the row's state.
    m_badge = new ToneChip(QString(), StatusTone::Accent, m_header);
    m_badge->setObjectName(u"guestBadge"_s);
    row->addWidget(m_badge);
    auto *texts = new QVBoxLayout;
    texts->addWidget(roleLabel(m_split.label, u"subtitle"_s, m_header));
    m_via = new ToneLabel(QString(), StatusTone::Success, m_header);
    m_via->setObjectName(u"paidVia"_s);
    texts->addWidget(m_via);
    row->addLayout(texts, 1);
    m_amount = new ToneLabel(formatRupees(m_split.amount), StatusTone::Text, m_header);
    m_amount->setFont(AppTheme::font(15, QFont::ExtraBold));
    row->addWidget(m_amount);
    m_print = iconButton(OrderGlyphs::print, StatusTone::Muted, false, u"printReceipt"_s, m_header, 32);
    m_print->setToolTip(u"Print Receipt"_s);
    m_print->setFixedWidth(38);
    connect(m_print, &QPushButton::clicked, this,
            [this] { printGuestShare(m_container, m_order, m_split, m_guestNumber, m_guestCount); });
    row->addWidget(m_print);
    m_chevron = new GlyphLabel(OrderGlyphs::expandMore, 22, StatusTone::Muted, m_header);
    row->addWidget(m_chevron);
    column->addWidget(m_header);

    m_controls = new QWidget(card);
    auto *controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 6, 0, 0);
    auto *divider = new QWidget(m_controls);
    AppTheme::setSurface(divider, Surface::Divider);
    divider->setFixedHeight(1);
    controls->addWidget(divider);
    auto *methods = new QHBoxLayout;
    for (const auto &[label, glyph] : paymentMethodList()) {
        // Drawn as Record Payment draws its methods: the chosen one filled.
        auto *button = new ToneButton(label, StatusTone::Accent, ToneButton::Look::Tinted, m_controls);
        button->setGlyph(glyph);
        button->setObjectName(u"guestMethod_"_s + label);
        const QString method = label;
        connect(button, &QPushButton::clicked, this, [this, method] { selectMethod(method); });
        methods->addWidget(button, 1);
        m_methodButtons << button;
    }
    controls->addLayout(methods);
    // The tendered and transaction blocks are both built once and then shown or hidden by method,
    // so text typed in one survives a switch to the other.
    m_tenderedBlock = new QWidget(m_controls);
    auto *tenderedRow = new QHBoxLayout(m_tenderedBlock);
    tenderedRow->setContentsMargins(0, 0, 0, 0);
    tenderedRow->addWidget(roleLabel(u"Amount Tendered"_s, u"fieldLabel"_s, m_tenderedBlock));
    auto *tendered = new FilledField(u"₹ "_s, m_tenderedBlock);
    m_tendered = tendered->edit();
    m_tendered->setObjectName(u"guestTendered"_s);
    tenderedRow->addWidget(tendered, 1);
    controls->addWidget(m_tenderedBlock);
    m_transactionBlock = new QWidget(m_controls);
    auto *txRow = new QHBoxLayout(m_transactionBlock);
    txRow->setContentsMargins(0, 0, 0, 0);
    txRow->addWidget(roleLabel(u"Transaction ID (optional)"_s, u"fieldLabel"_s, m_transactionBlock));
    auto *transaction = new FilledField(QString(), m_transactionBlock);
    m_transaction = transaction->edit();
    m_transaction->setObjectName(u"guestTransaction"_s);
    txRow->addWidget(transaction, 1);
    controls->addWidget(m_transactionBlock);
    m_pay = new ToneButton(QString(), StatusTone::Success, ToneButton::Look::Filled, m_controls);
    m_pay->setObjectName(u"guestPay"_s);
    m_pay->setFixedHeight(44);
    m_spinner = new ProgressSpinner(18, m_pay, AppTheme::onFill());
    m_spinner->hide();
    // The click and the Return key both start pay() through runLogged, so the checks that stop a
    // second payment belong in pay() itself and not in the button.
    connect(m_pay, &QPushButton::clicked, this, [this] { runLogged(u"Pay Split"_s, pay()); });
    controls->addWidget(m_pay);
    column->addWidget(m_controls);

    // The printer can connect or drop while the sheet is open. Each change is kept in
    // m_printerConnected and rendered, because the print button depends on it.
    container.watch(printerServiceProvider, this, [this](const PrinterState &state) {
        m_printerConnected = state.isConnected;
        render();
    });
}

// isHidden() tells whether the button itself was hidden, while isVisible() would also be false
// whenever the row or its window is not on screen.
bool SplitGuestPayRow::isPrintOffered() const
{
    return !m_print->isHidden();
}

// Lets the sheet mark a row paid when the payment was started by an earlier row for the same
// share. It does not call m_onPaid, so it cannot loop back into guestPaid().
void SplitGuestPayRow::showPaid(const BillSplitData &paid)
{
    m_split = paid;
    m_expanded = false;
    render();
}

// A paid row stays closed, since its controls have nothing left to do.
void SplitGuestPayRow::toggle()
{
    if (m_split.paid)
        return;
    m_expanded = !m_expanded;
    render();
}

void SplitGuestPayRow::selectMethod(const QString &method)
{
    m_method = method;
    render();
}

// Derives the whole look of the row from m_split, m_expanded, m_method, m_paying and
// m_printerConnected. Code that changes one of these must call it afterwards; calling it again
// without a change does no harm.
void SplitGuestPayRow::render()
{
    const bool paid = m_split.paid;
    m_badge->setText(paid ? QString(QChar(0x2713)) : QString::number(m_guestNumber));
    static_cast<ToneChip *>(m_badge)->setTone(paid ? StatusTone::Success : StatusTone::Accent);
    m_via->setVisible(paid);
    m_via->setText(OrderScreenTexts::paidViaPrefix + m_split.paymentMethod());
    m_amount->setText(formatRupees(m_split.amount));
    static_cast<ToneLabel *>(m_amount)->setTone(paid ? StatusTone::Success : StatusTone::Text);
    // A receipt is offered for a paid share, and only while a printer is connected.
    m_print->setVisible(paid && m_printerConnected);
    m_chevron->setVisible(!paid);
    m_chevron->setText(QString(m_expanded ? OrderGlyphs::expandLess : OrderGlyphs::expandMore));
    m_controls->setVisible(m_expanded && !paid);
    // The chosen button is found by its object name, "guestMethod_" plus the method, such as
    // "guestMethod_Cash". The names set in the constructor must keep that form or no button shows
    // as chosen.
    for (ToneButton *b : std::as_const(m_methodButtons))
        b->setLook(b->objectName() == u"guestMethod_"_s + m_method ? ToneButton::Look::Filled : ToneButton::Look::Tinted);
    const bool cash = m_method == PaymentMethods::cash;
    m_tenderedBlock->setVisible(cash);
    m_transactionBlock->setVisible(!cash);
    // While a payment is out the text gives way to the spinner drawn on the same button.
    m_pay->setText(m_paying ? QString() : u"Pay "_s + formatRupees(m_split.amount));
    m_pay->setEnabled(!m_paying);
    m_spinner->setVisible(m_paying);
    if (m_paying)
        centreSpinner(m_spinner, m_pay);
}

void SplitGuestPayRow::keyPressEvent(QKeyEvent *event)
{
    // Return in the guest's fields pays that guest, as the button does.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Enter on the number pad carries KeypadModifier, which is masked out above so that it counts
    // as a plain Return; Ctrl or Shift with Return still goes to the base class.
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_expanded && !m_split.paid) {
        // Accepting the key keeps it from travelling up to the sheet, whose own handler would act
        // on Return too. A closed or paid row lets it pass upward.
        event->accept();
        runLogged(u"Pay Split"_s, pay());
        return;
    }
    QWidget::keyPressEvent(event);
}

// Checks the input, sends the payment, then updates the row and tells the sheet. Everything after
// the co_await may run when the row is already gone, so the code there works on locals until self
// has been tested.
QCoro::Task<> SplitGuestPayRow::pay()
{
    // Return reaches this without going through the disabled button, so this guard is what
    // prevents paying a share twice.
    if (m_paying || m_split.paid)
        co_return;
    bool ok = false;
    const double typed = m_tendered->text().toDouble(&ok);
    const bool cash = m_method == PaymentMethods::cash;
    const std::optional<double> tendered = ok ? std::optional<double>(typed) : std::nullopt;
    // Compares only when a number was typed. For a share of 250, a typed 200 is refused, 250 or
    // 500 goes on, and a blank field counts as no tendered amount and goes on as well.
    if (cash && tendered && *tendered < m_split.amount) {
        SnackBar::show(this, u"Tendered amount is less than required"_s, SnackKind::Failure);
        co_return;
    }
    // The tendered amount goes only with cash, the transaction id only with
    // card or UPI, whatever was typed under another method.
    const QString transaction = m_transaction->text().trimmed();
    const std::optional<QString> transactionId = !cash && !transaction.isEmpty() ? std::optional<QString>(transaction) : std::nullopt;
    QPointer<SplitGuestPayRow> self(this);
    // Set before the wait, so that a second click or Return during it stops at the guard at the
    // top.
    m_paying = true;
    render();
    auto service = m_container.read(orderServiceProvider);
    // The sheet may rebuild its rows while the payment is out; its outcome
    // still reaches the sheet then, so a paid guest is never shown unpaid.
    const std::function<void(BillSplitData)> onPaid = m_onPaid;
    // A copy in the coroutine's own frame, for use after the row and its m_split have been
    // destroyed.
    const BillSplitData paying = m_split;
    OrderWriteResult result;
    // An exception becomes an ordinary failed result, so the code below has one failure path and
    // m_paying is reset there.
    try {
        result = co_await service->paySplit(m_order.id, m_split.id, m_method, cash ? tendered : std::nullopt, transactionId);
    } catch (...) {
        result.success = false;
        result.message = currentExceptionText();
    }
    // With the row gone, just the copied callback may be used. It holds a QPointer to the sheet
    // and does nothing if the sheet has gone too.
    if (!self) {
        if (result.success && onPaid) {
            // The service's split is used when it returned one, otherwise the copy taken before
            // the wait. The paid flag is then set in either case, because a successful result
            // means the share is paid.
            BillSplitData paid = result.split.value_or(paying);
            paid.paid = true;
            onPaid(paid);
        }
        co_return;
    }
    m_paying = false;
    if (!result.success) {
        render();
        SnackBar::show(this, result.message.isEmpty() ? PaymentTexts::failed : result.message, SnackKind::Failure);
        co_return;
    }
    BillSplitData paid = result.split.value_or(m_split);
    paid.paid = true;
    // The row shows itself paid before the sheet hears of it, so guestPaid() finds it up to date
    // and leaves it alone.
    m_split = paid;
    m_expanded = false;
    render();
    // The change and the window are fetched before the callback, which can lead to m_onAllPaid and
    // so to this row being removed. No member is read after the callback, and the message is shown
    // on the window because it can outlast the row.
    const double change = result.change;
    QPointer<QWidget> window(this->window());
    if (m_onPaid)
        m_onPaid(paid);
    if (window && change > 0)
        SnackBar::show(window, u"Change: "_s + formatRupees(change), SnackKind::Success);
}

// ---------------------------------------------------------------- sheet

BillSplitSheet::BillSplitSheet(ProviderContainer &container, OrderData order, std::function<void()> onAllPaid, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_order(std::move(order))
    , m_onAllPaid(std::move(onAllPaid))
{
    setObjectName(u"billSplitSheet"_s);
    // An order that was split earlier opens straight at the payment step. The way of splitting is
    // read from the first share and the guest count from the number of shares.
    if (!m_order.billSplits.isEmpty()) {
        m_splits = m_order.billSplits;
        m_splitType = m_splits.first().splitType;
        m_guestCount = int(m_splits.size());
        m_step = 2;
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 12);
    auto *header = new QHBoxLayout;
    m_back = iconButton(OrderGlyphs::back, StatusTone::Muted, false, u"splitBack"_s, this, 36);
    m_back->setFixedWidth(40);
    m_back->setToolTip(OrderActionTips::back);
    connect(m_back, &QPushButton::clicked, this, &BillSplitSheet::goBack);
    header->addWidget(m_back);
    m_title = roleLabel(QString(), u"title"_s, this);
    m_title->setObjectName(u"splitTitle"_s);
    header->addWidget(m_title, 1);
    auto *pill = new ToneChip(formatRupees(remainingAmount()), StatusTone::Accent, this);
    pill->setObjectName(u"remainingPill"_s);
    pill->setFont(AppTheme::font(14, QFont::ExtraBold));
    m_remainingPill = pill;
    header->addWidget(pill);
    column->addLayout(header);
    auto *scroll = new SheetScrollArea(this);
    m_bodyHost = scroll;
    column->addWidget(scroll, 1);

    // The step's button stays below the scrolling body, always in sight.
    m_footer = new QWidget(this);
    m_footer->setObjectName(u"splitFooter"_s);
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 8, 0, 0);
    m_confirm = new ToneButton(u"Confirm Split"_s, StatusTone::Accent, ToneButton::Look::Filled, m_footer);
    m_confirm->setObjectName(u"confirmSplit"_s);
    m_confirm->setFixedHeight(50);
    m_spinner = new ProgressSpinner(18, m_confirm, AppTheme::onFill());
    m_spinner->hide();
    connect(m_confirm, &QPushButton::clicked, this, [this] { runLogged(u"Create Splits"_s, createSplits()); });
    footer->addWidget(m_confirm);
    column->addWidget(m_footer);
    render();
}

// Return is accepted even when no button can be pressed, so it goes no further than the sheet.
// Pressing through click() gives the same result as the mouse.
void BillSplitSheet::keyPressEvent(QKeyEvent *event)
{
    // Return does what the step's button does, when it is there to press.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        // The confirm button is disabled while the splits are being created, so Return cannot send
        // them twice. m_done is null until all guests have paid for the first time, hence the
        // test.
        if (!m_confirm->isHidden() && m_confirm->isEnabled())
            m_confirm->click();
        else if (m_done && !m_done->isHidden())
            m_done->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Updates the button area without rebuilding the body, so it can run while guests' fields hold
// typed text. render() ends with it, and guestPaid() and createSplits() call it alone for that
// reason.
void BillSplitSheet::renderFooter()
{
    // all_of is true for an empty list, so without the first test a sheet with no shares would
    // count as fully paid.
    const bool allPaid = !m_splits.isEmpty() && std::all_of(m_splits.cbegin(), m_splits.cend(), [](const BillSplitData &s) { return s.paid; });
    m_confirm->setVisible(m_step == 1);
    m_confirm->setEnabled(!m_creating);
    m_confirm->setText(m_creating ? QString() : u"Confirm Split"_s);
    m_spinner->setVisible(m_creating && m_step == 1);
    if (m_creating)
        centreSpinner(m_spinner, m_confirm);
    const bool done = m_step == 2 && allPaid;
    // Built the first time it is needed and then just shown or hidden, so its click is connected
    // once.
    if (done && !m_done) {
        m_done = new ToneButton(u"All Guests Paid — Done"_s, StatusTone::Success, ToneButton::Look::Filled, m_footer);
        m_done->setGlyph(OrderGlyphs::check);
        m_done->setObjectName(u"allPaidDone"_s);
        m_done->setFixedHeight(50);
        connect(m_done, &QPushButton::clicked, this, &BillSplitSheet::closeRequested);
        m_footer->layout()->addWidget(m_done);
    }
    if (m_done)
        m_done->setVisible(done);
    // The first step has no button, and neither has the payment step until all guests have paid;
    // hiding the footer then gives its space back to the body.
    m_footer->setVisible(m_step == 1 || done);
}

BillSplitSheet::~BillSplitSheet() = default;

double BillSplitSheet::remainingAmount() const
{
    return m_order.totalPrice - m_order.paidAmount;
}

// The title and the pill are there for the sheet's whole life. The other labels exist just on the
// step that builds them and are null elsewhere, in which case the answer is an empty string, as it
// is for an unknown name.
QString BillSplitSheet::shownText(const QString &name) const
{
    if (name == u"title")
        return m_title->text();
    if (name == u"remainingPill")
        return m_remainingPill->text();
    if (name == u"equalShare" && m_equalShare)
        return m_equalShare->text();
    if (name == u"customTotal" && m_customTotal)
        return m_customTotal->text();
    if (name == u"customState" && m_customState)
        return m_customState->text();
    return QString();
}

// Choosing a way to split starts its input afresh, since the guest count may have changed since it
// was last used. Going back and choosing the same one again therefore drops earlier amounts or
// assignments.
void BillSplitSheet::chooseMode(const QString &splitType)
{
    m_splitType = splitType;
    m_step = 1;
    if (splitType == SplitTypes::custom)
        initCustomShares();
    else if (splitType == SplitTypes::byItems)
        m_assignments = ItemAssignments(m_guestCount);
    render();
}

void BillSplitSheet::changeGuests(int delta)
{
    const int next = std::clamp(m_guestCount + delta, minGuests, maxGuests);
    // At either limit nothing changes, and returning here keeps the typed amounts. Any real change
    // of the count goes on to reset the custom shares or the item assignments, because both are
    // laid out per guest.
    if (next == m_guestCount)
        return;
    m_guestCount = next;
    if (m_splitType == SplitTypes::custom)
        initCustomShares();
    else if (m_splitType == SplitTypes::byItems)
        m_assignments = ItemAssignments(m_guestCount);
    render();
}

// Once splits exist there is no way back to configuring them. Before that, the only move is from
// step 1 to step 0.
void BillSplitSheet::goBack()
{
    if (!m_splits.isEmpty() || m_step == 0)
        return;
    --m_step;
    render();
}

// Looks up the line because the assignments need its ordered quantity for the step, and the
// buttons carry just its id. The full render afterwards refreshes the other guests' buttons, whose
// limits depend on what this guest now holds.
void BillSplitSheet::stepItem(int guest, qint64 orderItemId, bool up)
{
    for (const OrderItemData &line : std::as_const(m_order.items)) {
        if (line.id == orderItemId) {
            m_assignments.step(guest, orderItemId, line.quantity, up);
            break;
        }
    }
    render();
}

// Fills one text per guest, at the guest's index, with two decimals. These texts and not the
// fields are the source for the total and for the request.
void BillSplitSheet::initCustomShares()
{
    m_customTexts.clear();
    for (double share : initialCustomShares(remainingAmount(), m_guestCount))
        m_customTexts << QString::number(share, 'f', 2);
}

// The rows are direct children of the body and come back in the order buildPayStep() created them,
// so a row's position matches its index in m_splits; guestPaid() relies on this.
QList<SplitGuestPayRow *> BillSplitSheet::guestRows() const
{
    return m_body ? m_body->findChildren<SplitGuestPayRow *>() : QList<SplitGuestPayRow *>();
}

// Builds a new body for the current step and swaps it in for the old one. Anything typed into a
// widget and not copied to a field of the sheet is lost here, which is why guestPaid() avoids
// calling it.
void BillSplitSheet::render()
{
    static const QStringList titles{u"Split Bill"_s, u"Configure Split"_s, u"Pay Guests"_s};
    m_title->setText(titles.value(m_step));
    m_back->setVisible(m_step > 0);
    m_back->setEnabled(m_splits.isEmpty());
    // These point into the body about to be replaced. They are cleared first so that
    // updateCustomTotal() and shownText() see null on steps that do not build them, not a deleted
    // widget.
    m_customFields.clear();
    m_equalShare = nullptr;
    m_customTotal = nullptr;
    m_customState = nullptr;
    m_customBox = nullptr;
    auto *scroll = static_cast<QScrollArea *>(m_bodyHost);
    // The position is saved and put back after the swap, so pressing plus or minus far down a long
    // item list does not jump to the top.
    const int scrolled = scroll->verticalScrollBar() ? scroll->verticalScrollBar()->value() : 0;
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(10);
    if (m_step == 0)
        buildModeStep(column, body);
    else if (m_step == 1)
        buildConfigureStep(column, body);
    else
        buildPayStep(column, body);
    column->addStretch(1);
    // The old body often holds the very button or card whose click led here. setWidget() would
    // delete it at once, so it is taken out first and deleted later, when control is back in the
    // event loop.
    QWidget *old = scroll->takeWidget();
    if (old)
        old->deleteLater();
    scroll->setWidget(body);
    m_body = body;
    scroll->verticalScrollBar()->setValue(scrolled);
    renderFooter();
}

void BillSplitSheet::buildModeStep(QVBoxLayout *column, QWidget *body)
{
    column->addWidget(roleLabel(u"Order #"_s + QString::number(m_order.id), u"secondary"_s, body));
    struct Mode {
        QString type, title, subtitle;
        QChar glyph;
    };
    const QList<Mode> modes{{SplitTypes::equal, u"Split Equally"_s, u"Divide the bill equally among guests"_s, OrderGlyphs::people},
                            {SplitTypes::byItems, u"Split by Items"_s, u"Assign specific items to each guest"_s, OrderGlyphs::list},
                            {SplitTypes::custom, u"Custom Amounts"_s, u"Enter custom amount for each guest"_s, OrderGlyphs::customAmounts}};
    for (const Mode &mode : modes) {
        // The callback outlives the local list of modes, so it gets its own copy of the type.
        const QString type = mode.type;
        auto *card = new ClickCard([this, type] { chooseMode(type); }, body);
        card->setObjectName(u"mode_"_s + type);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        auto *icon = new ToneChip(QString(mode.glyph), StatusTone::Accent, card);
        icon->setFont(AppTheme::iconFont(22));
        icon->setMinimumSize(40, 40);
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->addWidget(roleLabel(mode.title, u"subtitle"_s, card));
        auto *sub = roleLabel(mode.subtitle, u"caption"_s, card);
        sub->setWordWrap(true);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        row->addWidget(new GlyphLabel(OrderGlyphs::chevronRight, 22, StatusTone::Muted, card));
        column->addWidget(card);
    }
}

// Shows the guest counter and, below it, the input for the chosen way to split. m_equalShare is
// set just for equal shares, and m_customFields, m_customState, m_customTotal and m_customBox just
// for custom amounts.
void BillSplitSheet::buildConfigureStep(QVBoxLayout *column, QWidget *body)
{
    auto *counter = new QHBoxLayout;
    counter->addWidget(roleLabel(u"Number of Guests"_s, u"subtitle"_s, body), 1);
    auto *minus = iconButton(OrderGlyphs::remove, StatusTone::Accent, false, u"guestsMinus"_s, body, 36);
    minus->setFixedWidth(40);
    minus->setToolTip(OrderActionTips::fewerGuests);
    // The same limits that changeGuests() clamps to, shown here as disabled buttons.
    minus->setEnabled(m_guestCount > minGuests);
    connect(minus, &QPushButton::clicked, this, [this] { changeGuests(-1); });
    counter->addWidget(minus);
    auto *count = roleLabel(QString::number(m_guestCount), u"title"_s, body);
    count->setObjectName(u"guestCount"_s);
    count->setAlignment(Qt::AlignCenter);
    count->setMinimumWidth(36);
    counter->addWidget(count);
    auto *plus = iconButton(OrderGlyphs::add, StatusTone::Accent, false, u"guestsPlus"_s, body, 36);
    plus->setFixedWidth(40);
    plus->setToolTip(OrderActionTips::moreGuests);
    plus->setEnabled(m_guestCount < maxGuests);
    connect(plus, &QPushButton::clicked, this, [this] { changeGuests(1); });
    counter->addWidget(plus);
    column->addLayout(counter);

    const double remaining = remainingAmount();
    if (m_splitType == SplitTypes::equal) {
        column->addWidget(roleLabel(u"Each guest pays:"_s, u"secondary"_s, body));
        auto *box = new CardFrame(body, 12);
        box->setFill([] { return toneTint(StatusTone::Success); });
        auto *row = new QHBoxLayout(box);
        m_equalShare = new ToneLabel(formatRupees(equalShare(remaining, m_guestCount)), StatusTone::Success, box);
        m_equalShare->setFont(AppTheme::font(22, QFont::ExtraBold));
        row->addWidget(m_equalShare, 0, Qt::AlignCenter);
        column->addWidget(box);
    } else if (m_splitType == SplitTypes::byItems) {
        column->addWidget(roleLabel(u"Assign item quantities to guests"_s, u"secondary"_s, body));
        for (const OrderItemData &line : std::as_const(m_order.items)) {
            const double assigned = m_assignments.assigned(line.id);
            // Quantities are fractional, so they are compared with a small tolerance: of 2
            // ordered, 1.995 assigned counts as complete, while 1.5 leaves the card open with 0.5
            // remaining.
            const bool done = std::abs(assigned - line.quantity) < 0.01;
            auto *card = new CardFrame(body, 12);
            card->setObjectName(u"assignCard_"_s + QString::number(line.id));
            card->setProperty("complete", done);
            card->setBorder([done] { return done ? toneColor(StatusTone::Success) : AppTheme::borderOverlay(); }, done ? 2 : 1);
            auto *cardColumn = new QVBoxLayout(card);
            auto *title = new QHBoxLayout;
            title->addWidget(roleLabel(itemDisplayName(line), u"subtitle"_s, card), 1);
            title->addWidget(roleLabel(QString::number(line.quantity) + u"x "_s + formatRupees(line.price), u"caption"_s, card));
            cardColumn->addLayout(title);
            if (!done) {
                auto *left = new ToneLabel(u"Remaining: "_s + QString::number(line.quantity - assigned, 'f', 1), StatusTone::Warning, card);
                left->setObjectName(u"assignRemaining"_s);
                cardColumn->addWidget(left);
            }
            for (int g = 0; g < m_guestCount; ++g) {
                const double c = m_assignments.quantity(g, line.id);
                // The upper limit is asked for per guest and line, and the plus button goes dead
                // once this guest's quantity reaches it. Guests are counted from 0 here and from 1
                // in the labels.
                const double max = m_assignments.maxFor(g, line.id, line.quantity);
                auto *row = new QHBoxLayout;
                row->addWidget(roleLabel(u"Guest "_s + QString::number(g + 1), u"secondary"_s, card), 1);
                // The buttons outlive this loop, so their callbacks keep the id and guest index by
                // value and stepItem() finds the line again.
                const qint64 id = line.id;
                auto *down = iconButton(OrderGlyphs::remove, StatusTone::Accent, false, u"assignMinus"_s, card, 30);
                down->setFixedWidth(34);
                down->setToolTip(OrderActionTips::lessForGuest + QString::number(g + 1));
                down->setEnabled(c > 0);
                connect(down, &QPushButton::clicked, this, [this, g, id] { stepItem(g, id, false); });
                row->addWidget(down);
                auto *value = roleLabel(quantityText(c), u"subtitle"_s, card);
                value->setObjectName(u"assignQuantity"_s);
                value->setMinimumWidth(32);
                value->setAlignment(Qt::AlignCenter);
                row->addWidget(value);
                auto *up = iconButton(OrderGlyphs::add, StatusTone::Accent, false, u"assignPlus"_s, card, 30);
                up->setFixedWidth(34);
                up->setToolTip(OrderActionTips::moreForGuest + QString::number(g + 1));
                up->setEnabled(c < max);
                connect(up, &QPushButton::clicked, this, [this, g, id] { stepItem(g, id, true); });
                row->addWidget(up);
                cardColumn->addLayout(row);
            }
            column->addWidget(card);
        }
    } else if (m_splitType == SplitTypes::custom) {
        for (int g = 0; g < m_guestCount; ++g) {
            auto *row = new QHBoxLayout;
            row->addWidget(roleLabel(u"Guest "_s + QString::number(g + 1), u"secondary"_s, body), 1);
            auto *field = new FilledField(u"₹ "_s, body);
            QLineEdit *edit = field->edit();
            edit->setText(m_customTexts.value(g));
            edit->setObjectName(u"customAmount"_s);
            // Connected after the first setText(), so filling the field does not count as an edit.
            // Typing updates the stored text and the total box but does not render, because a
            // rebuild would replace the field under the cursor.
            connect(edit, &QLineEdit::textChanged, this, [this, g](const QString &text) {
                if (g < m_customTexts.size())
                    m_customTexts[g] = text;
                updateCustomTotal();
            });
            row->addWidget(field, 1);
            m_customFields << edit;
            column->addLayout(row);
        }
        auto *box = new CardFrame(body, 12);
        m_customBox = box;
        auto *row = new QHBoxLayout(box);
        m_customState = new ToneLabel(QString(), StatusTone::Success, box);
        m_customState->setObjectName(u"customState"_s);
        row->addWidget(m_customState, 1);
        m_customTotal = roleLabel(QString(), u"subtitle"_s, box);
        m_customTotal->setObjectName(u"customTotal"_s);
        row->addWidget(m_customTotal);
        column->addWidget(box);
        // The state and total labels were created empty, so they are filled once before any
        // typing.
        updateCustomTotal();
    }
}

// Compares the typed amounts with what remains and recolours the box. With 300 remaining and 100,
// 100 and 50 typed, the total label shows the sum 250 against 300.
void BillSplitSheet::updateCustomTotal()
{
    if (!m_customState)
        return;
    const double remaining = remainingAmount();
    const QList<double> amounts = customAmounts(m_customTexts);
    const bool matches = customTotalMatches(remaining, amounts);
    // Valid because buildConfigureStep() creates this label as a ToneLabel and the box as a
    // CardFrame; changing those types there would break the casts here.
    auto *state = static_cast<ToneLabel *>(m_customState);
    state->setTone(matches ? StatusTone::Success : StatusTone::Danger);
    state->setText(matches ? SplitTexts::totalMatches : SplitTexts::remainingPrefix + moneyFigure(customDifference(remaining, amounts), 2));
    auto *box = static_cast<CardFrame *>(m_customBox);
    box->setFill([matches] { return toneTint(matches ? StatusTone::Success : StatusTone::Danger); });
    box->update();
    double sum = 0;
    for (double a : amounts)
        sum += a;
    m_customTotal->setText(formatRupees(sum) + u" / "_s + formatRupees(remaining));
}

void BillSplitSheet::buildPayStep(QVBoxLayout *column, QWidget *body)
{
    const int count = int(m_splits.size());
    for (int i = 0; i < count; ++i) {
        // The callback can be called by a payment that finishes after the sheet has closed, so it
        // holds a QPointer. The index captured here is what ties the result to its share in
        // m_splits.
        auto *row = new SplitGuestPayRow(m_container, m_splits.at(i), m_order, i + 1, count,
                                         [sheet = QPointer<BillSplitSheet>(this), i](BillSplitData paid) {
                                             if (sheet)
                                                 sheet->guestPaid(i, paid);
                                         },
                                         body);
        column->addWidget(row);
    }
}

// Records a paid share, whether the row that paid it is still shown or was replaced during the
// wait, and then checks whether the whole bill is settled.
void BillSplitSheet::guestPaid(int index, const BillSplitData &split)
{
    if (index < 0 || index >= m_splits.size())
        return;
    m_splits[index] = split;
    // Kept equal to m_splits, so rows built later receive an order that already knows of this
    // payment.
    m_order.billSplits = m_splits;
    const bool allPaid = std::all_of(m_splits.cbegin(), m_splits.cend(), [](const BillSplitData &s) { return s.paid; });
    // The rows stay: the paid one shows itself paid, the others keep what
    // was typed into them (and the change message stays up).
    const QList<SplitGuestPayRow *> rows = guestRows();
    // True when the current row is not the one that made the payment, since that one has already
    // marked itself paid. The id is compared as well, so that a different share at the same
    // position is not marked.
    if (index < rows.size() && rows.at(index)->split().id == split.id && !rows.at(index)->split().paid)
        rows.at(index)->showPaid(split);
    renderFooter();
    // The flag makes sure the owner is told once. The footer is updated first, so its Done button
    // is in place before the callback runs.
    if (allPaid && !m_allPaidReported) {
        m_allPaidReported = true;
        if (m_onAllPaid)
            m_onAllPaid();
    }
}

// Builds the request for the chosen way to split, sends it, and moves to the payment step on
// success. The body is not rebuilt until then, so a refusal or failure leaves the entered amounts
// and assignments as they were.
QCoro::Task<> BillSplitSheet::createSplits()
{
    if (m_creating)
        co_return;
    SplitRequest request;
    if (m_splitType == SplitTypes::equal)
        request = buildEqualSplit(m_guestCount);
    else if (m_splitType == SplitTypes::custom)
        request = buildCustomSplit(remainingAmount(), customAmounts(m_customTexts));
    else
        request = buildByItemsSplit(m_order, m_assignments);
    // The builder found the input unfit to send, so its text is shown and the service is never
    // called.
    if (request.error) {
        SnackBar::show(this, *request.error, SnackKind::Failure);
        co_return;
    }
    QPointer<BillSplitSheet> self(this);
    // Set before the wait to block a second run; the footer then disables the button and shows the
    // spinner.
    m_creating = true;
    renderFooter();
    auto service = m_container.read(orderServiceProvider);
    OrderWriteResult result;
    try {
        result = co_await service->createSplits(request.guests, m_order.id, m_splitType);
    } catch (...) {
        result.success = false;
        result.message = currentExceptionText();
    }
    // The sheet was closed during the wait, so there is nothing left to update and no member may
    // be read.
    if (!self)
        co_return;
    // Cleared before render() or renderFooter() runs, because both draw the confirm button and the
    // spinner from it.
    m_creating = false;
    if (result.success) {
        // The shares returned by the service replace the local ones, since each row needs the
        // share's id to pay it. Having them in m_splits also disables the back button in the
        // render below.
        m_splits = result.splits;
        m_order.billSplits = m_splits;
        m_step = 2;
        render();
        co_return;
    }
    // Brings the confirm button back so the user can try again with the same input.
    renderFooter();
    SnackBar::show(this, result.message.isEmpty() ? SplitTexts::failed : result.message, SnackKind::Failure);
}

} // namespace brivanta
