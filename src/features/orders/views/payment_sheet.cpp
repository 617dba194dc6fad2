/*
 * Builds the payment form for one order, keeps it in step with what is entered, and sends the
 * payment to the order service. Fields and buttons write into a single form value, and render()
 * then works out the amounts, errors and visible blocks from that form and the order. Confirming
 * builds a request from the same form, checks the user's permissions and waits for the service
 * while a flag blocks a second start. After a successful payment the sheet asks to be closed
 * first, and only then do the opener's callback, the history refresh and the message follow.
 * Choosing to split closes this sheet too and opens the split sheet over the same window.
 */
#include "features/orders/views/payment_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/auth/providers/auth_providers.h"
#include "features/orders/models/order_rounds.h"
#include "features/orders/models/order_status_rules.h"
#include "features/orders/views/order_view_widgets.h"
#include "features/pos/providers/order_providers.h"
#include "shared/widgets/form_fields.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {
// Returns the whole row for the caller to place in a layout and hands the amount's label out
// through `value`, which must not be null. The label starts empty; render() fills it.
QWidget *summaryLine(const QString &label, QLabel **value, StatusTone tone, QWidget *parent, bool heavy = false)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(roleLabel(label, u"secondary"_s, row));
    layout->addStretch(1);
    auto *v = new ToneLabel(QString(), tone, row);
    v->setFont(AppTheme::font(heavy ? 18 : 14, heavy ? QFont::Black : QFont::ExtraBold));
    // Amounts change as the cashier types: room for the widest one.
    v->setMinimumWidth(140);
    // With its minimum width the label can be wider than its amount, so the text is pushed to the
    // right edge to keep the rows' amounts in line.
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(v);
    *value = v;
    return row;
}

//! The theme's rounded field, added to `column`; its line edit named `name`.
QLineEdit *paymentField(const QString &hint, const QString &name, QWidget *parent, QVBoxLayout *column)
{
    auto *field = new FilledField(hint, parent);
    field->edit()->setObjectName(name);
    column->addWidget(field);
    // The edit inside the field is returned, not the field, because callers connect to its text,
    // set it and give it the focus.
    return field->edit();
}
} // namespace

// Each signal is connected as its widget is built, and render() runs only at the very end, because
// it uses nearly all the pointers set here. Setting the text of a connected field earlier would
// call it through textChanged while some of them are still null. `container` is kept by reference
// and must outlive the sheet; `onPaid` may be empty.
PaymentSheet::PaymentSheet(ProviderContainer &container, OrderData order, std::function<void()> onPaid, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_order(std::move(order))
    , m_onPaid(std::move(onPaid))
{
    setObjectName(u"paymentSheet"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The sheet opens as tall as all of this (up to the window's limit); the
    // confirm button stays below it, in sight whatever the body does.
    auto *scroll = new SheetScrollArea(this);
    // The stretch gives spare height to the scrolling body, while the footer, added last without
    // one, keeps its own height.
    outer->addWidget(scroll, 1);
    auto *body = new QWidget(scroll);
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 4, 20, 16);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->addWidget(roleLabel(u"Record Payment"_s, u"title"_s, body), 1);
    auto *pill = new ToneChip(QString(), StatusTone::Accent, body);
    pill->setObjectName(u"payablePill"_s);
    pill->setFont(AppTheme::font(14, QFont::ExtraBold));
    m_payablePill = pill;
    header->addWidget(pill);
    column->addLayout(header);
    auto *orderLine = roleLabel(OrderScreenTexts::orderPrefix + m_order.displayId(), u"secondary"_s, body);
    orderLine->setObjectName(u"paymentOrder"_s);
    column->addWidget(orderLine);

    auto *summary = new CardFrame(body, 12);
    auto *summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(14, 10, 14, 10);
    summaryColumn->addWidget(summaryLine(u"Outstanding"_s, &m_outstanding, StatusTone::Text, summary));
    // The row is kept besides its amount label, because render() hides the whole row while there
    // is no discount.
    m_discountRow = summaryLine(u"Manual discount"_s, &m_discountValue, StatusTone::Success, summary);
    summaryColumn->addWidget(m_discountRow);
    summaryColumn->addWidget(summaryLine(u"Payable now"_s, &m_payable, StatusTone::Accent, summary, true));
    column->addWidget(summary);

    column->addWidget(roleLabel(u"Payment Method"_s, u"fieldLabel"_s, body));
    auto *methods = new QHBoxLayout;
    const QList<QPair<QString, QChar>> methodList{{PaymentMethods::cash, OrderGlyphs::payment},
                                                  {PaymentMethods::card, OrderGlyphs::card},
                                                  {PaymentMethods::upi, OrderGlyphs::upi}};
    for (const auto &[label, glyph] : methodList) {
        auto *button = new ToneButton(label, StatusTone::Accent, ToneButton::Look::Tinted, body);
        button->setGlyph(glyph);
        // render() finds the chosen button by comparing this name with "method_" plus
        // m_form.method, so the prefix and the method text must stay the same in both places.
        button->setObjectName(u"method_"_s + label);
        button->setFixedHeight(56);
        // The click comes long after the loop and its list are gone, so the lambda holds its own
        // copy of the text.
        const QString method = label;
        connect(button, &QPushButton::clicked, this, [this, method] { selectMethod(method); });
        methods->addWidget(button, 1);
        m_methodButtons << button;
    }
    column->addLayout(methods);

    column->addWidget(roleLabel(u"Manual Discount"_s, u"fieldLabel"_s, body));
    auto *types = new QHBoxLayout;
    for (const auto &[label, type] : {QPair<QString, QString>{u"Percentage"_s, DiscountTypes::percentage},
                                      QPair<QString, QString>{u"Fixed"_s, DiscountTypes::fixed}}) {
        auto *button = new ToneButton(label, StatusTone::Accent, ToneButton::Look::Tinted, body);
        // The name ends in the type's value and not in the label shown, since render() compares it
        // with m_form.discountType.
        button->setObjectName(u"discount_"_s + type);
        button->setFixedHeight(40);
        const QString t = type;
        connect(button, &QPushButton::clicked, this, [this, t] { selectDiscountType(t); });
        types->addWidget(button, 1);
        m_typeButtons << button;
    }
    column->addLayout(types);
    m_discount = paymentField(QString(), u"discountField"_s, body, column);
    // The form keeps the text as typed. Amount and error are derived from it anew on each change,
    // so they never lag behind the field.
    connect(m_discount, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_form.discountText = text;
        render();
    });
    m_discountError = new ToneLabel(QString(), StatusTone::Danger, body);
    m_discountError->setObjectName(u"discountError"_s);
    m_discountError->setWordWrap(true);
    column->addWidget(m_discountError);

    // The cash parts share one parent, so render() can swap them for the transaction block with a
    // single call.
    m_cashBlock = new QWidget(body);
    auto *cash = new QVBoxLayout(m_cashBlock);
    cash->setContentsMargins(0, 0, 0, 0);
    cash->addWidget(roleLabel(u"Amount Tendered"_s, u"fieldLabel"_s, m_cashBlock));
    m_tendered = paymentField(u"Enter amount given..."_s, u"tenderedField"_s, m_cashBlock, cash);
    m_tendered->setFont(AppTheme::font(18, QFont::Bold));
    connect(m_tendered, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_form.tenderedText = text;
        render();
    });
    // The quick amounts wrap onto a second line on a narrow sheet rather
    // than widening the sheet's content past its right margin.
    auto *chipRow = new QWidget(m_cashBlock);
    auto *chips = new FlowLayout(chipRow, 6, 6);
    chips->setContentsMargins(0, 0, 0, 0);
    for (int amount : {100, 200, 500, 2000}) {
        auto *chip = new ToneButton(formatRupees(amount, RupeeDecimals::None), StatusTone::Accent, ToneButton::Look::Outlined, chipRow);
        chip->setObjectName(u"quick_"_s + QString::number(amount));
        // Setting the text replaces what was there and goes through textChanged, so the form and
        // the change follow as if it had been typed. Pressing 200 and then 500 leaves 500, not
        // 700.
        connect(chip, &QPushButton::clicked, this, [this, amount] { m_tendered->setText(QString::number(amount)); });
        chips->addWidget(chip);
    }
    auto *exact = new ToneButton(u"Exact"_s, StatusTone::Accent, ToneButton::Look::Outlined, chipRow);
    exact->setObjectName(u"quick_exact"_s);
    // The payable amount is worked out at the click, not when the button is built, so it takes in
    // the discount entered by then. It is written with two decimals: 450 becomes "450.00".
    connect(exact, &QPushButton::clicked, this,
            [this] { m_tendered->setText(QString::number(payableAmount(m_form, outstandingOf(m_order)), 'f', 2)); });
    chips->addWidget(exact);
    cash->addWidget(chipRow);
    m_changeBox = new CardFrame(m_cashBlock, 12);
    // Its place is kept while there is no change: nothing moves when it appears.
    QSizePolicy changePolicy = m_changeBox->sizePolicy();
    changePolicy.setRetainSizeWhenHidden(true);
    m_changeBox->setSizePolicy(changePolicy);
    m_changeBox->setFill([] { return toneTint(StatusTone::Success); });
    m_changeBox->setBorder([] { return withOpacity(toneColor(StatusTone::Success), 0.4); });
    auto *changeRow = new QHBoxLayout(m_changeBox);
    changeRow->setContentsMargins(14, 8, 14, 8);
    changeRow->addWidget(new ToneLabel(u"Change to Return"_s, StatusTone::Success, m_changeBox), 1);
    m_change = new ToneLabel(QString(), StatusTone::Success, m_changeBox);
    m_change->setObjectName(u"changeValue"_s);
    m_change->setFont(AppTheme::font(16, QFont::ExtraBold));
    changeRow->addWidget(m_change);
    cash->addWidget(m_changeBox);
    column->addWidget(m_cashBlock);

    m_transactionBlock = new QWidget(body);
    auto *tx = new QVBoxLayout(m_transactionBlock);
    tx->setContentsMargins(0, 0, 0, 0);
    tx->addWidget(roleLabel(u"Transaction ID / Ref No."_s, u"fieldLabel"_s, m_transactionBlock));
    m_transaction = paymentField(u"Optional"_s, u"transactionField"_s, m_transactionBlock, tx);
    // The reference only has to be in the form by the time confirmPayment() builds the request, so
    // typing it does not call render().
    connect(m_transaction, &QLineEdit::textChanged, this, [this](const QString &text) { m_form.transactionText = text; });
    column->addWidget(m_transactionBlock);

    // Keeps the parts together at the top when the visible area is taller than they are.
    column->addStretch(1);

    auto *footer = new QWidget(this);
    footer->setObjectName(u"paymentFooter"_s);
    auto *actions = new QVBoxLayout(footer);
    actions->setContentsMargins(20, 8, 20, 12);
    actions->setSpacing(8);
    m_confirm = new ToneButton(QString(), StatusTone::Success, ToneButton::Look::Filled, footer);
    m_confirm->setObjectName(u"confirmPayment"_s);
    m_confirm->setFixedHeight(52);
    // A child of the button but in no layout, so render() has to place it by hand.
    m_spinner = new ProgressSpinner(18, m_confirm, AppTheme::onFill());
    m_spinner->hide();
    connect(m_confirm, &QPushButton::clicked, this, [this] { runLogged(u"Complete Payment"_s, confirmPayment()); });
    actions->addWidget(m_confirm);
    m_split = iconButton(OrderGlyphs::split, StatusTone::Accent, false, u"splitBill"_s, footer, 46);
    m_split->setToolTip(u"Split Bill"_s);
    connect(m_split, &QPushButton::clicked, this, &PaymentSheet::openSplit);
    actions->addWidget(m_split);
    outer->addWidget(footer);
    // The first pass fills the texts left empty above and hides what does not apply yet.
    render();
}

// Stores the text unchecked. The button names are matched against it, so callers pass one of the
// PaymentMethods values.
void PaymentSheet::selectMethod(const QString &method)
{
    m_form.method = method;
    render();
}

// The typed discount is left alone and read again under the new type: an entry of 10 changes from
// 10 percent to an amount of 10.
void PaymentSheet::selectDiscountType(const QString &type)
{
    m_form.discountType = type;
    render();
}

bool PaymentSheet::isCashBlockShown() const
{
    // isHidden() gives the block's own state; isVisible() would also be false while the sheet
    // itself is not on screen.
    return !m_cashBlock->isHidden();
}

// Hidden labels still hold text, such as a discount of zero, so visibility is checked before the
// text is returned. The change needs two checks, because its box may not be hidden itself while
// the cash block around it is. An unknown name gives an empty string.
QString PaymentSheet::shownText(const QString &name) const
{
    if (name == u"payable")
        return m_payable->text();
    if (name == u"outstanding")
        return m_outstanding->text();
    if (name == u"discount")
        return m_discountRow->isHidden() ? QString() : m_discountValue->text();
    if (name == u"change")
        return m_cashBlock->isHidden() || m_changeBox->isHidden() ? QString() : m_change->text();
    if (name == u"discountError")
        return m_discountError->isHidden() ? QString() : m_discountError->text();
    return QString();
}

// Brings the widgets in line with m_form, m_order and m_processing, and can be called any number
// of times. It leaves the text of the line edits alone; writing to one that calls render() from
// textChanged would make it call itself.
void PaymentSheet::render()
{
    const double outstanding = outstandingOf(m_order);
    const double discount = discountAmount(m_form, outstanding);
    const double payable = payableAmount(m_form, outstanding);
    m_payablePill->setText(formatRupees(payable));
    m_outstanding->setText(formatRupees(outstanding));
    m_discountRow->setVisible(discount > 0);
    m_discountValue->setText(u"-"_s + formatRupees(discount));
    m_payable->setText(formatRupees(payable));
    for (ToneButton *b : std::as_const(m_methodButtons))
        b->setLook(b->objectName() == u"method_"_s + m_form.method ? ToneButton::Look::Filled : ToneButton::Look::Tinted);
    for (ToneButton *b : std::as_const(m_typeButtons))
        b->setLook(b->objectName() == u"discount_"_s + m_form.discountType ? ToneButton::Look::Filled : ToneButton::Look::Tinted);
    m_discount->setPlaceholderText(m_form.discountType == DiscountTypes::percentage ? u"Enter discount percentage"_s
                                                                                     : u"Enter discount amount"_s);
    const std::optional<QString> error = discountValidationError(m_form, outstanding);
    m_discountError->setVisible(error.has_value());
    m_discountError->setText(error.value_or(QString()));
    const bool cash = showsCashBlock(m_form, outstanding);
    // Has to be read before setVisible() below, after which a switch to cash could no longer be
    // told from a block that was already shown.
    const bool cashWasHidden = m_cashBlock->isHidden();
    m_cashBlock->setVisible(cash);
    m_transactionBlock->setVisible(!cash);
    // The sheet hands its focus on to the amount tendered when it opens.
    setFocusProxy(cash ? m_tendered : nullptr);
    // The focus moves only when the cash block appears in a sheet that is already open. Without
    // the check on the earlier state, each key typed in the discount field would send the focus
    // away from it.
    if (cash && cashWasHidden && isVisible())
        m_tendered->setFocus();
    // No value means there is no change to show. The hidden label is then set to zero instead of
    // keeping an older amount.
    const std::optional<double> change = changeToReturn(m_form, outstanding);
    m_changeBox->setVisible(change.has_value());
    m_change->setText(formatRupees(change.value_or(0)));
    // The text gives way to the spinner while a payment runs. The disabled button also stops
    // Return, as keyPressEvent() asks for its state.
    m_confirm->setText(m_processing ? QString() : u"Confirm "_s + m_form.method + u" Payment"_s);
    m_confirm->setEnabled(!m_processing);
    m_spinner->setVisible(m_processing);
    // Centres the spinner from the button's current size: in a button 300 wide and 52 high, a
    // spinner of 18 by 18 goes to (141, 17).
    if (m_processing)
        m_spinner->move((m_confirm->width() - m_spinner->sizeHint().width()) / 2, (m_confirm->height() - m_spinner->sizeHint().height()) / 2);
}

// Checks come first and leave before m_processing is set, so a refused payment leaves the form
// ready to be corrected. After the wait the sheet may no longer exist.
QCoro::Task<> PaymentSheet::confirmPayment()
{
    // Stops a second payment while the first is waiting, also for callers that do not go through
    // the disabled button.
    if (m_processing)
        co_return;
    const PaymentRequest request = buildPaymentRequest(m_order, m_form);
    if (request.error) {
        SnackBar::show(this, *request.error, SnackKind::Plain);
        co_return;
    }
    // Refused here, never queued: the stand-in refuses the same write too.
    const OrderPermissions permissions = OrderPermissions::of(m_container.read(authStateProvider));
    // The discount permission matters only if the request carries a discount. When both are
    // missing, the message names the payment permission.
    if (!permissions.takePayment || (request.hasDiscount && !permissions.discount)) {
        SnackBar::show(this, permissions.takePayment ? OrderPermissionTexts::noDiscount : OrderPermissionTexts::noPayment,
                       SnackKind::Failure);
        co_return;
    }
    // Taken before the wait, during which the sheet can be deleted: `self` tells whether it still
    // exists, and `window` and `container` serve the steps after it has closed.
    QPointer<PaymentSheet> self(this);
    QPointer<QWidget> window(this->window());
    ProviderContainer *container = &m_container;
    m_processing = true;
    render();
    auto service = container->read(orderServiceProvider);
    OrderWriteResult result;
    // An exception is turned into a failed result, so both outcomes pass the reset of m_processing
    // below. Escaping from here, it would leave the button disabled.
    try {
        result = co_await service->completePayment(request.payment);
    } catch (...) {
        result.success = false;
        result.message = currentExceptionText();
    }
    // No member may be touched once the sheet is gone, so the coroutine ends without a callback or
    // a message.
    if (!self)
        co_return;
    m_processing = false;
    if (!result.success) {
        // Gives the button back its text and enables it; the entries are kept for another try.
        render();
        SnackBar::show(this, result.message.isEmpty() ? PaymentTexts::failed : result.message, SnackKind::Failure);
        co_return;
    }
    // Copied out because closeRequested may get the sheet deleted, and m_onPaid with it. From here
    // on only locals are used.
    const std::function<void()> onPaid = m_onPaid;
    Q_EMIT closeRequested();
    if (onPaid)
        onPaid();
    // The payment itself has the floor read again (OrderService).
    container->notifier(orderHistoryProvider)->refresh();
    // Shown over the window, since the sheet is closing, and only if that window still exists.
    if (window)
        SnackBar::show(window, paymentRecordedText(result.change, request.payable), SnackKind::Success);
}

void PaymentSheet::keyPressEvent(QKeyEvent *event)
{
    // Return in any field (none of them takes it) confirms, as the button does.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The keypad's Enter carries a keypad modifier, which was masked out above. With Shift, Ctrl
    // or Alt held, the key goes to the base class instead.
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Accepted even if the button is disabled, so Return during a running payment does not
        // travel on to the parent widget.
        event->accept();
        if (m_confirm->isEnabled())
            runLogged(u"Complete Payment"_s, confirmPayment());
        return;
    }
    QWidget::keyPressEvent(event);
}

// What the split sheet needs is copied before closeRequested is emitted, as this sheet may be
// deleted in response.
void PaymentSheet::openSplit()
{
    QPointer<QWidget> window(this->window());
    ProviderContainer *container = &m_container;
    const OrderData order = m_order;
    const std::function<void()> onPaid = m_onPaid;
    Q_EMIT closeRequested();
    if (!window)
        return;
    // The callback runs after this sheet has closed, so it captures the container pointer and the
    // copied callback but not `this`. Passing no width replaces the default limit of 420.
    openSplitSheet(*container, window, order, [container, onPaid] {
        if (onPaid)
            onPaid();
        container->invalidate(orderHistoryProvider);
    }, std::nullopt);
}

} // namespace brivanta
