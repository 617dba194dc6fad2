/*
 * Shows the payment setup of each branch as a column of cards and lets an admin enter Razorpay
 * credentials for one of them. The page keeps no list of its own: it watches branchesProvider, and
 * render() throws the cards away and builds them again from what the provider holds. Refresh,
 * Retry and a successful save all work by invalidating that provider, so new data reaches the page
 * by the same path. Saving runs in a coroutine that stays suspended while the dialog is open, so
 * it must not count on the view still existing when it resumes.
 */
#include "features/admin/views/payment_settings_view.h"

#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/network/api_error_message.h"
#include "core/network/api_exception.h"
#include "core/network/write_attempt.h"
#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/models/branch_models.h"
#include "features/admin/providers/branches_service.h"
#include "features/admin/views/admin_view_support.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace PaymentGlyph {
// The glyphs are code points of the private use area, so they show as icons only when drawn with
// the icon font.
constexpr QChar building{0xE0AF};
constexpr QChar key{0xE73C};
constexpr QChar lock{0xE897};
constexpr QChar alert{0xE002};
constexpr QChar payments{0xE8A1};
constexpr QChar direct{0xE3E7};      // flash_on
constexpr QChar active{0xE86C};      // check_circle
constexpr QChar pending{0xE88B};     // hourglass_empty
constexpr QChar needsInfo{0xE88E};   // info
constexpr QChar rejected{0xE5C9};    // cancel
constexpr QChar suspended{0xE14B};   // block
constexpr QChar notConnected{0xE16F}; // link_off
} // namespace PaymentGlyph

// The pill's measures are shared by sizeHint() and paintEvent(); a gap added in one of them alone
// would clip or misplace the text.
constexpr int PaymentPillPadX = 10;
constexpr int PaymentPillPadY = 4;
constexpr int PaymentPillIconGap = 4;
constexpr int PaymentOverviewRadius = 16;

//! The overview card: the accent running into a deeper shade of it, white
//! text on it. The card's surface is the solid accent, so the theme reads
//! the texts' background as what lies under them and keeps them white.
class PaymentOverviewBanner : public QFrame
{
public:
    explicit PaymentOverviewBanner(QWidget *parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("paymentOverviewCard"));
        setProperty("tint", AppTheme::accent());
        setProperty("radius", PaymentOverviewRadius);
        AppTheme::setSurface(this, Surface::Solid);
    }

    //! The two ends of the gradient, both dark enough for white text.
    static std::pair<QColor, QColor> ends()
    {
        const QColor start = AppTheme::accentFill();
        // A factor of 135 divides the colour's HSV value by 1.35, so a value of 200 becomes 148 at
        // the far corner.
        return {start, start.darker(135)};
    }

protected:
    // QFrame's own painting is not called, so the rounded gradient is all that is drawn here and
    // the corners outside the path keep what lies under the card. The gradient runs from the top
    // left to the bottom right of the current size.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto [start, end] = ends();
        QLinearGradient fill(QPointF(0, 0), QPointF(width(), height()));
        fill.setColorAt(0, start);
        fill.setColorAt(1, end);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), PaymentOverviewRadius, PaymentOverviewRadius);
        p.fillPath(shape, fill);
    }
};

QFrame *paymentCard(const QString &name, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    AppTheme::setSurface(card, Surface::Card);
    return card;
}

QWidget *paymentOverviewCard(QWidget *parent)
{
    auto *card = new PaymentOverviewBanner(parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(14);
    auto *icon = new QLabel(QString(PaymentGlyph::payments), card);
    icon->setObjectName(u"overviewIcon"_s);
    icon->setFont(AppTheme::iconFont(28));
    AppTheme::setTone(icon, Tone::OnAccent);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *heading = AdminViews::label(u"Enable direct branch payouts with a branch-level Razorpay setup."_s, u"heading"_s, card, u"overviewHeading"_s);
    AppTheme::setTone(heading, Tone::OnAccent);
    texts->addWidget(heading);
    QLabel *line = AdminViews::label(u"Each connected branch can accept online payments and settle funds into its own account."_s, u"body"_s, card,
                                     u"overviewLine"_s);
    AppTheme::setTone(line, Tone::OnAccent);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    return card;
}

// Builds the centred icon, title and line shared by the error, empty and notice cards. A tint of 0
// means that none is set. The card's layout is a QVBoxLayout, and render() relies on that when it
// adds the Retry button beneath the texts.
QWidget *paymentStateCard(const QString &name, QChar glyph, const QString &title, const QString &line, QWidget *parent,
                          QRgb tint = 0)
{
    QFrame *card = paymentCard(name, parent);
    if (tint != 0)
        card->setProperty("tint", QColor::fromRgba(tint));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(6);
    auto *icon = AdminViews::label(QString(glyph), u"icon"_s, card);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *heading = AdminViews::label(title, u"heading"_s, card, u"stateTitle"_s);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto *text = AdminViews::label(line, u"secondary"_s, card, u"stateLine"_s);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    return card;
}

// Puts the captioned field into the column but returns the inner line edit, because the caller
// needs only its text. The edit belongs to the dialog's widgets, so the pointer is good only as
// long as they are.
QLineEdit *credentialsField(const QString &label, const QString &hint, QChar glyph, const QString &name, bool obscure, QWidget *parent,
                            QVBoxLayout *column)
{
    auto *field = new FilledField(hint, parent, glyph);
    field->edit()->setObjectName(name);
    if (obscure) {
        field->edit()->setEchoMode(QLineEdit::Password);
        // Password mode hides the characters; the hints also ask an on-screen keyboard not to
        // suggest words from the secret or store it, and not to change its case.
        field->edit()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    column->addWidget(captioned(label, field, parent));
    return field->edit();
}

//! Parameters are copied into the coroutine, so the call outlives the editor's check.
QCoro::Task<> sendPaymentCredentials(std::shared_ptr<BranchesService> service, qint64 branchId, QString keyId, QString keySecret, QByteArray key)
{
    // The returned Branch is dropped on purpose: the dialog invalidates the list after a save, and
    // the page takes the new state from there. A failure leaves through the co_await as an
    // exception.
    QCoro::Task<Branch> saving = service->savePaymentCredentials(branchId, std::move(keyId), std::move(keySecret), std::move(key));
    co_await std::move(saving);
}

} // namespace

namespace PaymentChips {

// The order of the tests matters: direct mode with status "active" has to be caught before the
// plain "active" test, or it would read "Active". Direct mode alone is not enough, so a direct
// branch with status "submitted" still shows "Verification Pending". A missing status becomes an
// empty string and, like an unknown one, falls through to "Not Connected".
Chip statusChip(const Branch &branch)
{
    const QString status = branch.paymentOnboardingStatus.value_or(QString());
    if (branch.isDirectPaymentMode() && status == u"active"_s)
        return {u"Direct Mode"_s, StatusTone::Info, PaymentGlyph::direct};
    if (status == u"active"_s)
        return {u"Active"_s, StatusTone::Success, PaymentGlyph::active};
    if (status == u"submitted"_s)
        return {u"Verification Pending"_s, StatusTone::Info, PaymentGlyph::pending};
    if (status == u"needs_clarification"_s)
        return {u"Needs Info"_s, StatusTone::Warning, PaymentGlyph::needsInfo};
    if (status == u"rejected"_s)
        return {u"Rejected"_s, StatusTone::Danger, PaymentGlyph::rejected};
    if (status == u"suspended"_s)
        return {u"Suspended"_s, StatusTone::Danger, PaymentGlyph::suspended};
    return {u"Not Connected"_s, StatusTone::Muted, PaymentGlyph::notConnected};
}

// Goes by isPaymentConnected() and not by the status chip; render() uses the same test to choose
// between the outlined and the filled button, so text and look change together.
QString buttonText(const Branch &branch)
{
    return branch.isPaymentConnected() ? u"Update Credentials"_s : u"Configure Payments"_s;
}

QString addressLine(const Branch &branch)
{
    // Trimming comes before the empty test, so an address made of spaces counts as missing.
    const QString address = branch.address.value_or(QString()).trimmed();
    return address.isEmpty() ? u"No address added yet."_s : address;
}

} // namespace PaymentChips

PaymentStatusPill::PaymentStatusPill(const PaymentChips::Chip &chip, QWidget *parent)
    : QLabel(chip.label, parent)
    , m_chip(chip)
{
    // sizeHint() measures with this font and paintEvent() returns to it after the glyph, so it is
    // set once here. The fixed policy stops the chip row from stretching the pill beyond its hint.
    setFont(AppTheme::font(11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The icon takes a square as high as the text line. With a line height of 14 and a label 60 wide,
// the width is 20 + 14 + 4 + 60 = 98 and the height 14 + 8 = 22.
QSize PaymentStatusPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int icon = metrics.height();
    return {PaymentPillPadX * 2 + icon + PaymentPillIconGap + metrics.horizontalAdvance(text()), metrics.height() + PaymentPillPadY * 2};
}

// Repeats the arithmetic of sizeHint() from left to right: padding, icon square, gap, label. The
// corner radius is half the height less one pixel, 10.5 for a pill 22 high, which gives round
// ends.
void PaymentStatusPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor colour = toneColor(m_chip.tone);
    paintRoundedRect(p, rect(), (height() - 1) / 2.0, toneTint(m_chip.tone));
    const QFontMetrics metrics(font());
    const int icon = metrics.height();
    const QRect iconBox(PaymentPillPadX, (height() - icon) / 2, icon, icon);
    p.setPen(colour);
    p.setFont(AppTheme::iconFont(icon));
    p.drawText(iconBox, Qt::AlignCenter, QString(m_chip.glyph));
    p.setFont(font());
    // QRect::right() is the last pixel inside the box, hence the + 1: a 14 pixel icon at x 10 has
    // right() 23, and the text starts at 28.
    p.drawText(rect().adjusted(iconBox.right() + 1 + PaymentPillIconGap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// Builds the bar and the scroll area once; only the contents of m_items change later. The watch is
// registered last because its callback renders into m_items, which has to exist by then.
PaymentSettingsView::PaymentSettingsView(ProviderContainer &container, QWidget *parent)
    : ListPageFrame(parent)
    , m_c(container)
{
    setObjectName(u"paymentSettingsView"_s);
    barLayout()->addWidget(AdminViews::label(u"Payment Settings"_s, u"title"_s, this, u"pageTitle"_s));
    barLayout()->addWidget(AdminViews::label(u"Connect Razorpay for direct payouts by branch."_s, u"secondary"_s, this, u"pageSubtitle"_s));
    addToBarEnd(setRefresh([this] { m_c.invalidate(branchesProvider); }));

    // The page's items stand for every state of the list (the overview heads
    // each), so the list area always shows them.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(u"paymentItems"_s);
    m_items = new QVBoxLayout(content);
    m_items->setContentsMargins(16, 12, 16, 24);
    m_items->setSpacing(14);
    scroll->setWidget(content);
    setDataView(scroll);
    showList(ListState::Data);

    // The value handed to the callback is ignored, since render() reads the provider itself and so
    // depends on no argument.
    m_c.watch(branchesProvider, this, [this](const AsyncValue<BranchList> &) { render(); });
}

// Turns a failure text into words for the admin. "GET /branches -> 500: Server busy" gives "Server
// busy", because a status came back. "GET /branches -> connection error: Host not found" gives the
// no-internet text, since that reason is only the transport's. A status without a reason, such as
// "-> 404", ends in the general text.
QString PaymentSettingsView::describeError(const QString &failure)
{
    // A request failure reads "<method> <path> -> <kind or status>[: <reason>]".
    static const QRegularExpression requestFailure(u"^[A-Z]+ \\S* -> ([^:]+)(?:: (.*))?$"_s, QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = requestFailure.match(failure);
    if (match.hasMatch()) {
        // The kind stops at the first colon, so further colons stay in the reason. The pattern
        // asks for at least one character here, which is what makes front() below valid.
        const QString kind = match.captured(1);
        const QString reason = match.captured(2);
        // After a status the reason is the backend's words (or its kind's). A
        // failure that never got one carries the network text when the backend
        // was out of reach, else only the transport's raw reason ("Host not
        // found", "SSL handshake failed"), which gives way to the plain words.
        const bool answered = kind.front().isDigit();
        if (!reason.isEmpty() && (answered || reason == ApiMessages::networkError))
            return reason;
        if (kind.endsWith(u"timeout"_s))
            return ApiMessages::timedOut;
        if (kind == u"connection error"_s)
            return ApiMessages::noInternet;
        return ApiMessages::somethingWrong;
    }
    // Texts of another form lose one leading "Exception: ", so "Exception: No access" reads "No
    // access". If nothing but spaces remains, the general text for unexpected failures is used;
    // otherwise the message is returned untrimmed.
    static const QString prefix = u"Exception: "_s;
    const QString message = failure.startsWith(prefix) ? failure.mid(prefix.size()) : failure;
    return message.trimmed().isEmpty() ? ApiMessages::unexpected : message;
}

// Rebuilds the whole column for one of four states: error, loading, empty or a list of branches.
// Nothing is carried over between calls, so anything that must survive a reload cannot be kept in
// a card.
void PaymentSettingsView::render()
{
    // takeAt(0) gives null once the layout is empty, which ends the loop. The layout item is
    // deleted at once, but its widget only by the event loop, so a button whose click leads to a
    // render is not destroyed inside its own handler. The closing stretch has no widget, hence the
    // test.
    while (QLayoutItem *item = m_items->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QWidget *parent = m_items->parentWidget();
    m_items->addWidget(paymentOverviewCard(parent));
    const AsyncValue<BranchList> value = m_c.read(branchesProvider);
    // The error card needs both an error and no data: when a reload fails but earlier branches are
    // still held, the list stays on screen.
    if (!value.hasData() && value.hasError()) {
        QWidget *card = paymentStateCard(u"errorStateCard"_s, PaymentGlyph::alert, u"Failed to load payment settings"_s, describeError(value.error), parent,
                                         ThemeColors::red);
        auto *retry = new ToneButton(u"Retry"_s, StatusTone::Accent, ToneButton::Look::Outlined, card);
        retry->setObjectName(u"retryButton"_s);
        connect(retry, &QPushButton::clicked, this, [this] { m_c.invalidate(branchesProvider); });
        // The cast holds because paymentStateCard() gives its card a QVBoxLayout; change both
        // together.
        static_cast<QVBoxLayout *>(card->layout())->addWidget(retry, 0, Qt::AlignCenter);
        m_items->addWidget(card);
    } else if (!value.hasData()) {
        // Placeholders of a fixed height keep room for the list while there is neither data nor an
        // error.
        for (int i = 0; i < 2; ++i) {
            QFrame *skeleton = paymentCard(u"paymentSkeletonCard"_s, parent);
            skeleton->setFixedHeight(158);
            auto *column = new QVBoxLayout(skeleton);
            column->addWidget(new ProgressSpinner(28, skeleton), 0, Qt::AlignCenter);
            m_items->addWidget(skeleton);
        }
    } else if (value.data->isEmpty()) {
        m_items->addWidget(paymentStateCard(u"emptyStateCard"_s, PaymentGlyph::building, u"No branches found"_s,
                                            u"Create a branch first, then return here to configure payment credentials."_s, parent));
    } else {
        m_items->addWidget(AdminViews::label(u"Branch Payment Configuration"_s, u"heading"_s, parent, u"branchesHeading"_s));
        for (const auto &branch : *value.data) {
            QFrame *card = paymentCard(u"branchPaymentCard"_s, parent);
            card->setProperty("branchId", branch->id);
            auto *column = new QVBoxLayout(card);
            column->setContentsMargins(18, 16, 18, 16);
            column->setSpacing(8);
            auto *top = new QHBoxLayout;
            top->addWidget(AdminViews::label(QString(PaymentGlyph::building), u"icon"_s, card));
            auto *names = new QVBoxLayout;
            auto *name = AdminViews::label(branch->name, u"heading"_s, card, u"branchName"_s);
            names->addWidget(name);
            names->addWidget(AdminViews::label(PaymentChips::addressLine(*branch), u"secondary"_s, card, u"branchAddress"_s));
            top->addLayout(names, 1);
            column->addLayout(top);
            auto *chips = new QHBoxLayout;
            const PaymentChips::Chip status = PaymentChips::statusChip(*branch);
            auto *statusChip = new PaymentStatusPill(status, card);
            statusChip->setObjectName(u"paymentStatusChip"_s);
            chips->addWidget(statusChip);
            // An account id that is missing or blank after trimming gets no chip, so the row then
            // holds the status pill alone.
            const QString account = branch->razorpayAccountId.value_or(QString()).trimmed();
            if (!account.isEmpty()) {
                auto *accountChip = new ToneChip(u"Account "_s + account, StatusTone::Muted, card);
                accountChip->setObjectName(u"accountChip"_s);
                chips->addWidget(accountChip);
            }
            chips->addStretch(1);
            column->addLayout(chips);
            const bool connected = branch->isPaymentConnected();
            auto *configure = new ToneButton(PaymentChips::buttonText(*branch), StatusTone::Accent,
                                             connected ? ToneButton::Look::Outlined : ToneButton::Look::Filled, card);
            configure->setObjectName(u"configureButton"_s);
            column->addWidget(configure);
            // The click handler owns its copy of the branch, so it does not depend on list data
            // that a reload may replace. The dialog therefore works with the branch as it was when
            // this card was built.
            const Branch copy = *branch;
            connect(configure, &QPushButton::clicked, this, [this, copy] { runLogged(u"Payment Credentials"_s, showCredentialsDialog(copy)); });
            m_items->addWidget(card);
        }
        // The notice belongs to the list state: it follows the last branch card and is left out
        // while the list is loading, failed or empty.
        QWidget *info = paymentStateCard(u"infoStateCard"_s, PaymentGlyph::alert, u"Test mode"_s,
                                         u"The backend still controls live settlement. Use this screen to keep branch credentials aligned with the web admin setup."_s,
                                         parent, ThemeColors::amber);
        m_items->addWidget(info);
    }
    // Takes up the spare height so that a few cards stay at the top instead of spreading out; the
    // next render removes it with the rest.
    m_items->addStretch(1);
}

// Builds the dialog, waits until it is done with, and after a successful save reloads the branches
// and tells the admin. The branch is taken by value because the coroutine outlives the call that
// started it, and a reference could dangle by the time it resumes.
QCoro::Task<> PaymentSettingsView::showCredentialsDialog(Branch branch)
{
    // After the co_await the view may have been destroyed, so members must not be reached through
    // this from there on. The guarded pointer turns null in that case, and the container is kept
    // as a local reference because m_c could no longer be read.
    QPointer<PaymentSettingsView> self = this;
    ProviderContainer &c = m_c;
    auto *body = new QWidget;
    body->setObjectName(u"credentialsDialog"_s);
    body->setWindowTitle(u"Direct Razorpay Integration"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(AdminViews::label(body->windowTitle(), u"title"_s, body, u"dialogTitle"_s));
    column->addWidget(AdminViews::label(u"Enter your Razorpay API credentials for "_s + branch.name
                                       + u". Funds will settle directly into the branch account."_s,
                                   u"secondary"_s, body));
    // The fields live only as long as the dialog: both start empty at every opening.
    QLineEdit *keyId = credentialsField(u"Razorpay Key ID"_s, u"rzp_live_..."_s, PaymentGlyph::key, u"keyIdField"_s, false, body, column);
    QLineEdit *keySecret = credentialsField(u"Razorpay Key Secret"_s, u"Enter your secret key"_s, PaymentGlyph::lock, u"keySecretField"_s,
                                            true, body, column);
    QFrame *tip = paymentCard(u"credentialsTip"_s, body);
    auto *tipRow = new QVBoxLayout(tip);
    tipRow->setContentsMargins(12, 10, 12, 10);
    tipRow->addWidget(AdminViews::label(u"Tip: Find both values in Razorpay Dashboard > Settings > API Keys."_s, u"caption"_s, tip));
    column->addWidget(tip);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new ToneButton(u"Cancel"_s, StatusTone::Muted, ToneButton::Look::Outlined, body);
    cancel->setObjectName(u"cancelButton"_s);
    auto *save = new ToneButton(u"Save Credentials"_s, StatusTone::Accent, ToneButton::Look::Filled, body);
    save->setObjectName(u"saveButton"_s);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 468);
    declareFrame(form->frame(), FrameId("payments.credentials"));
    form->setButtons(save, cancel);
    const qint64 branchId = branch.id;
    // Saved again after its reply was lost, the same credentials are the same write.
    const auto saveKey = std::make_shared<FormSaveKey>();
    // Runs for a save attempt and reads the fields through plain pointers, so it may be called
    // only while the dialog's widgets exist. The values are copied out before the request is
    // built; nothing after that needs the fields.
    auto check = [&c, keyId, keySecret, body, branchId, saveKey]() {
        const QString id = keyId->text().trimmed();
        const QString secret = keySecret->text().trimmed();
        if (id.isEmpty() || secret.isEmpty()) {
            SnackBar::show(body, u"Please enter both Key ID and Secret."_s, SnackKind::Plain);
            // The refusal carries no text because the snack bar has already told the admin what is
            // missing.
            return EditorCheck::refuse(QString());
        }
        auto service = c.read(branchesServiceProvider);
        // The key is asked for with everything that makes up this write. The line breaks keep the
        // parts apart: for branch 7, "ab" with "c" and "a" with "bc" would otherwise both read
        // "7abc". Trimming has been done already, so a stray space around a value does not count
        // as a change. The text contains the secret in the clear and must not be logged.
        const QByteArray key = saveKey->keyFor(QByteArray::number(branchId) + '\n' + id.toUtf8() + '\n' + secret.toUtf8());
        // This lambda is no coroutine itself; it hands its copies as arguments to one, so the
        // running request does not depend on the captures.
        return EditorCheck::saveWith([service, branchId, id, secret, key] { return sendPaymentCredentials(service, branchId, id, secret, key); });
    };
    // A reply can fail after the dialog has gone, so both the view and the body are held by
    // guarded pointers. The message goes into the dialog while that is visible and otherwise onto
    // the page; with the view gone, there is nowhere to show it and it is dropped.
    auto onFailure = [self, body = QPointer<QWidget>(body)](std::exception_ptr failure) {
        if (!self)
            return;
        const QString text = getApiErrorMessage(failure);
        if (body && body->isVisible())
            SnackBar::show(body, text, SnackKind::Plain);
        else
            PageMessages::plain(self, text);
    };
    auto saving = saveWhileOpen(form, check, onFailure);
    const bool saved = co_await saving;
    // Without a successful save the list is left as it is, with no reload and no success message.
    if (!saved)
        co_return;
    // Goes through the local reference, not m_c, since the view may be gone by now. The reload is
    // what brings the status pill, account chip and button text up to date; the dialog changes
    // none of them itself.
    c.invalidate(branchesProvider);
    PageMessages::plain(self, branch.name + u" payment credentials saved."_s);
}

} // namespace brivanta
