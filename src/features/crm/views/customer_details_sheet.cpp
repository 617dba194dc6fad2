/*
 * Shows one customer's loyalty balance, programme settings and recent transactions in a modal
 * sheet, and adjusts the points. open builds the sheet and hands it to a ModalForm; the
 * constructor watches the balance provider, and render builds the content anew from an answer with
 * data. adjustPoints checks the input, sends the change and invalidates that same provider, so the
 * new balance arrives through the watch; after a save it calls the opener's callback. A save can
 * outlast the sheet, so its steps use the container pointer, the customer id and copied values,
 * not the sheet itself.
 */
#include "features/crm/views/customer_details_sheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone.h"
#include "core/widgets/tone_widgets.h"
#include "features/auth/providers/auth_providers.h"
#include "features/crm/models/guest_formats.h"
#include "features/crm/views/guest_widgets.h"
#include "core/network/api_error_message.h"
#include "features/promotions/providers/loyalty_admin_service.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/list_states.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! The share of the window's height the sheet takes.
constexpr double sheetHeightFraction = 0.9;

namespace CustomerDetailsGlyph {
// stars, up and tune repeat code points of CrmGlyph in the customers page. The two lists are
// separate, so a changed icon has to be changed in both.
constexpr QChar close{0xE5CD};
constexpr QChar stars{0xE8D0};
constexpr QChar up{0xE8E5};
constexpr QChar redeem{0xE8B1};
constexpr QChar tune{0xE429};
constexpr QChar add{0xE147};
constexpr QChar remove{0xE15C};
} // namespace CustomerDetailsGlyph

const QString ManageLoyalty = u"manage_loyalty"_s;
const QString NotAllowed = u"You do not have permission to adjust loyalty points."_s;
// The limit is written out in this text, while the check in adjustPoints compares with
// LargestAdjustment; the two must be changed together.
const QString OutOfBounds = u"Points can be adjusted by at most 100000 at a time."_s;

QWidget *detailStat(QChar icon, const QString &value, const QString &label, StatusTone tone, QWidget *parent)
{
    auto *tile = new CardFrame(parent, 16);
    tile->setObjectName(u"detailStat"_s);
    // This floor is what DetailFigures counts with when it decides between a row and a stack.
    tile->setMinimumWidth(140);
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    column->addWidget(new GlyphLabel(icon, 22, tone, tile), 0, Qt::AlignLeft);
    auto *shown = new QLabel(value, tile);
    shown->setObjectName(u"detailStatValue"_s);
    shown->setFont(AppTheme::font(18, QFont::Bold));
    auto *caption = new QLabel(label, tile);
    AppTheme::setTextRole(caption, u"caption"_s);
    column->addWidget(shown);
    column->addWidget(caption);
    return tile;
}

//! The sheet's figures side by side in equal shares of the width where each
//! has its room, else one above the other, each as wide as the sheet: never
//! two beside each other over one beside an empty cell.
class DetailFigures : public QWidget
{
public:
    // Places the figures itself, without a QLayout, as a layout would not switch between row and
    // stack. The figures arrive with another parent and are moved under this widget, since
    // setGeometry counts from the parent's corner; not yet shown, they appear together with it.
    DetailFigures(const QList<QWidget *> &figures, QWidget *parent)
        : QWidget(parent)
        , m_figures(figures)
    {
        setObjectName(u"detailStats"_s);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (QWidget *figure : figures)
            figure->setParent(this);
    }

    // The parent layout asks heightForWidth only when this says true; otherwise a stack would get
    // no more than the height of the hint.
    bool hasHeightForWidth() const override { return true; }

    // A row is as high as its tallest figure, a stack as high as the sum plus the gaps. Three
    // figures 140 wide and 80 high need 3 * 140 + 2 * 12 = 444 for a row: at width 444 the height
    // is 80, at 443 it is 3 * 80 + 2 * 12 = 264.
    int heightForWidth(int width) const override
    {
        int height = 0;
        for (const QWidget *figure : m_figures)
            height = sideBySide(width) ? std::max(height, figure->sizeHint().height()) : height + figure->sizeHint().height();
        // The lower bound of 0 keeps an empty list from adding a gap of minus one.
        return sideBySide(width) ? height : height + spacing * int(std::max<qsizetype>(0, m_figures.size() - 1));
    }

    // Asks for a row by preference; a narrower width is still accepted down to minimumSizeHint.
    QSize sizeHint() const override { return {rowWidth(), heightForWidth(rowWidth())}; }

    //! As narrow as the widest figure, and as low as a row of them: the
    //! height a width needs is heightForWidth's.
    QSize minimumSizeHint() const override
    {
        int widest = 0;
        for (const QWidget *figure : m_figures)
            widest = std::max(widest, narrowest(figure));
        return {widest, heightForWidth(rowWidth())};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int count = int(m_figures.size());
        // Without figures there is nothing to place, and the share below would divide by zero.
        if (count == 0)
            return;
        if (sideBySide(width())) {
            // The gaps come off first and the rest is divided as whole numbers. At width 500 three
            // figures get (500 - 24) / 3 = 158, start at 0, 170 and 340, and the last is 160 wide.
            const int share = (width() - spacing * (count - 1)) / count;
            int x = 0;
            for (int i = 0; i < count; ++i) {
                // The last one takes what rounding left over, to the edge.
                const int w = i == count - 1 ? width() - x : share;
                // In a row the figures get the full height of this widget, so their cards end on
                // one line even when their contents differ in height.
                m_figures.at(i)->setGeometry(x, 0, w, height());
                x += w + spacing;
            }
            return;
        }
        int y = 0;
        for (QWidget *figure : m_figures) {
            // The same hint that heightForWidth adds up, so the stack fills exactly the height
            // that was asked for.
            const int h = figure->sizeHint().height();
            figure->setGeometry(0, y, width(), h);
            y += h + spacing;
        }
    }

private:
    static constexpr int spacing = 12;

    // Takes the larger of the two because a minimum set with setMinimumWidth, such as detailStat's
    // 140, is not part of the widget's minimumSizeHint.
    static int narrowest(const QWidget *figure) { return std::max(figure->minimumWidth(), figure->minimumSizeHint().width()); }

    int rowWidth() const
    {
        int width = spacing * int(std::max<qsizetype>(0, m_figures.size() - 1));
        for (const QWidget *figure : m_figures)
            width += narrowest(figure);
        return width;
    }

    // The one test for row or stack. Height and placement both go through it, so the room reserved
    // matches the way the figures are set out.
    bool sideBySide(int width) const { return width >= rowWidth(); }

    QList<QWidget *> m_figures;
};

QWidget *lineItem(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"lineItem"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto *caption = new QLabel(label, row);
    auto *shown = new QLabel(value, row);
    shown->setObjectName(u"lineValue"_s);
    shown->setFont(AppTheme::font(14, QFont::Bold));
    // The caption takes the spare width, which pushes the value to the right edge and lines the
    // values up from row to row.
    layout->addWidget(caption, 1);
    layout->addWidget(shown);
    return row;
}

QWidget *transactionTile(const LoyaltyTransaction &line, QWidget *parent)
{
    // Zero counts as added, so such a line gets the add icon and the success tone.
    const bool added = line.points >= 0;
    const StatusTone tone = added ? StatusTone::Success : StatusTone::Purple;
    auto *tile = new CardFrame(parent, 12);
    tile->setObjectName(u"transactionTile"_s);
    tile->setFill([tone] { return toneTint(tone); });
    tile->setBorder({}, 0);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new GlyphLabel(added ? CustomerDetailsGlyph::add : CustomerDetailsGlyph::remove, 20, tone, tile));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *title = new QLabel(line.description, tile);
    title->setObjectName(u"transactionTitle"_s);
    title->setFont(AppTheme::font(14, QFont::DemiBold));
    QString under = line.type.toUpper();
    // The date is optional; without it the line is the type alone, with no trailing dot.
    if (line.createdAt)
        under += u" • "_s + GuestFormats::dateTime(line.createdAt);
    auto *meta = new QLabel(under, tile);
    meta->setObjectName(u"transactionMeta"_s);
    AppTheme::setTextRole(meta, u"caption"_s);
    lines->addWidget(title);
    lines->addWidget(meta);
    row->addLayout(lines, 1);
    // number() writes a minus but no plus, so the plus is put in front by hand: 50 gives "+50",
    // -50 gives "-50", and 0 stays "0".
    auto *points = new QLabel(line.points > 0 ? u"+"_s + QString::number(line.points) : QString::number(line.points), tile);
    points->setObjectName(u"transactionPoints"_s);
    points->setFont(AppTheme::font(15, QFont::Bold));
    AppTheme::setToneColor(points, toneColor(tone));
    row->addWidget(points);
    return tile;
}

// Makes a card with a heading and an optional badge, and gives the card's column back through
// body, so the caller adds its rows under the heading. body must not be null; badge may be.
QWidget *titledCard(const QString &title, QWidget *badge, QWidget *parent, QVBoxLayout **body)
{
    auto *card = new CardFrame(parent, 16);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    auto *heading = new QLabel(title, card);
    heading->setFont(AppTheme::font(15, QFont::Bold));
    top->addWidget(heading, 1);
    if (badge)
        top->addWidget(badge);
    column->addLayout(top);
    *body = column;
    return card;
}

} // namespace

CustomerDetailsSheet::CustomerDetailsSheet(ProviderContainer &container, CustomerSummary customer, std::function<void()> afterAdjust,
                                           QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_customer(std::move(customer))
    , m_afterAdjust(std::move(afterAdjust))
{
    setObjectName(u"customerDetails"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *name = new QLabel(m_customer.name, this);
    name->setObjectName(u"sheetName"_s);
    AppTheme::setTextRole(name, u"title"_s);
    auto *phone = new QLabel(m_customer.phone, this);
    AppTheme::setTone(phone, Tone::Secondary);
    titles->addWidget(name);
    titles->addWidget(phone);
    header->addLayout(titles, 1);
    // Kept as a member because the form does not exist yet; open connects it to the form once
    // there is one.
    m_close = GuestWidgets::iconButton(CustomerDetailsGlyph::close, u"Close"_s, this);
    m_close->setObjectName(u"closeSheetButton"_s);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    AppTheme::setSurface(divider, Surface::Divider);
    column->addWidget(divider);

    m_body = new ListStatesView(this);
    // The retry needs only the id and the container, so it captures these and not the sheet.
    const qint64 id = m_customer.id;
    ProviderContainer *c = &m_container;
    m_body->setRetry([c, id] { c->invalidate(customerLoyaltyBalanceProvider(id)); });
    column->addWidget(m_body, 1);
    // Comes last, since render writes to m_body. With the sheet as its owner, the watch ends when
    // the sheet is destroyed.
    m_container.watch(customerLoyaltyBalanceProvider(id), this, [this](const AsyncValue<CustomerLoyaltyBalance> &value) { render(value); });
}

// Builds the whole content afresh for an answer with data. Unlike the customers page, it passes a
// Loading state on to m_body even after data was shown.
void CustomerDetailsSheet::render(const AsyncValue<CustomerLoyaltyBalance> &value)
{
    const ListState state = listStateOf(value, false);
    if (state != ListState::Data) {
        m_body->showState(state, u"Failed to load loyalty details"_s);
        return;
    }
    const CustomerLoyaltyBalance &balance = *value.data;
    // Made without a parent; the scroll area at the end takes it over through setWidget.
    auto *content = new QWidget;
    content->setObjectName(u"loyaltyDetails"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(14);
    // Three tiles side by side where they fit; on a phone one above the other.
    column->addWidget(new DetailFigures(
        {detailStat(CustomerDetailsGlyph::stars, QString::number(balance.balance) + u" pts"_s, u"Current Balance"_s, StatusTone::Amber, content),
         detailStat(CustomerDetailsGlyph::up, QString::number(balance.totalEarned), u"Total Earned"_s, StatusTone::Success, content),
         detailStat(CustomerDetailsGlyph::redeem, QString::number(balance.totalRedeemed), u"Total Redeemed"_s, StatusTone::Purple, content)},
        content));

    auto *badge = new ToneChip(balance.loyaltyEnabled ? u"Enabled"_s : u"Disabled"_s,
                               balance.loyaltyEnabled ? StatusTone::Success : StatusTone::Muted, content);
    badge->setObjectName(u"programmeBadge"_s);
    // titledCard fills this pointer in, and the rows below go into that card's column.
    QVBoxLayout *settings = nullptr;
    column->addWidget(titledCard(u"Program Settings"_s, badge, content, &settings));
    settings->addWidget(lineItem(u"Points per ₹100 spent"_s, QString::number(balance.config.pointsPerCurrency), content));
    settings->addWidget(lineItem(u"₹ value per point"_s, formatRupees(balance.config.currencyPerPoint), content));
    settings->addWidget(lineItem(u"Minimum redeem points"_s, QString::number(balance.config.minRedeemPoints), content));
    settings->addWidget(lineItem(u"Max redeem percent"_s, QString::number(balance.config.maxRedeemPercent) + u"%"_s, content));

    auto *adjust = new ToneButton(u"Adjust Points"_s, StatusTone::Accent, ToneButton::Look::Filled, content);
    adjust->setObjectName(u"adjustPointsButton"_s);
    adjust->setGlyph(CustomerDetailsGlyph::tune);
    connect(adjust, &QPushButton::clicked, this, [this] { showAdjustPointsDialog(); });
    column->addWidget(adjust);

    QVBoxLayout *ledger = nullptr;
    column->addWidget(titledCard(u"Recent Transactions"_s, nullptr, content, &ledger));
    // With no transactions the card shows this one line, and the loop below then adds nothing.
    if (balance.recentTransactions.isEmpty()) {
        auto *none = new QLabel(u"No loyalty transactions recorded yet."_s, content);
        AppTheme::setTone(none, Tone::Secondary);
        ledger->addWidget(none);
    }
    for (const LoyaltyTransaction &line : balance.recentTransactions)
        ledger->addWidget(transactionTile(line, content));
    column->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The view is set before the Data state is shown, so the state never shows without its
    // content.
    m_body->setDataView(scroll);
    m_body->showState(ListState::Data);
}

// The way to open the sheet: it creates the sheet without a parent, hands it to the form and
// returns the form. afterAdjust is run after a saved adjustment and may be empty.
ModalForm *CustomerDetailsSheet::open(ProviderContainer &container, QWidget *page, CustomerSummary customer, std::function<void()> afterAdjust)
{
    auto *sheet = new CustomerDetailsSheet(container, std::move(customer), std::move(afterAdjust));
    ModalForm *form = ModalForm::open(page, sheet, ModalForm::Presentation::Sheet, 720, sheetHeightFraction);
    declareFrame(form->frame(), FrameId("crm.customerDetails"));
    // A fixed share of the window: measured from its content, the sheet would
    // keep the height of the loading spinner it opens with.
    if (auto *frame = qobject_cast<BottomSheet *>(form->frame()))
        frame->setHeightFraction(sheetHeightFraction);
    // Connected here because the button is made in the sheet's constructor, before the form
    // exists.
    form->addDismissButton(sheet->m_close);
    return form;
}

void CustomerDetailsSheet::showAdjustPointsDialog()
{
    runLogged(u"Adjust Points"_s, adjustPoints());
}

// Reads a whole number with an optional sign, other than zero; blanks around it are dropped. "+50"
// gives 50 and " -20 " gives -20, while an empty text, "1.5", "abc" and "0" give no value.
std::optional<qint64> CustomerDetailsSheet::pointsDelta(const QString &text)
{
    // Eighteen digits at most, as the largest such number is below the qint64 limit of about 9.22
    // * 10^18; the conversion below therefore cannot overflow. The tighter limit of an adjustment
    // is tested in adjustPoints.
    static const QRegularExpression whole(u"^[+-]?\\d{1,18}$"_s);
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    const qint64 delta = trimmed.toLongLong();
    return delta == 0 ? std::nullopt : std::optional(delta);
}

QCoro::Task<> CustomerDetailsSheet::adjustPoints()
{
    // Guards the message at the end, as the sheet may be closed while the coroutine waits.
    QPointer<CustomerDetailsSheet> self = this;
    auto *content = new QWidget;
    content->setObjectName(u"adjustPoints"_s);
    content->setWindowTitle(u"Adjust Points"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    auto *title = new QLabel(u"Adjust Points"_s, content);
    AppTheme::setTextRole(title, u"title"_s);
    column->addWidget(title);
    auto *delta = new FilledField(QString(), content);
    delta->edit()->setObjectName(u"pointsDeltaField"_s);
    delta->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(captioned(u"Points Delta"_s, delta, content));
    auto *hint = new QLabel(u"Use a negative value to deduct points."_s, content);
    AppTheme::setTextRole(hint, u"caption"_s);
    column->addWidget(hint);
    auto *reason = new QPlainTextEdit(content);
    reason->setObjectName(u"reasonField"_s);
    capText(reason, FilledField::NotesCap);
    // Room for three lines of text plus 16 pixels: with a line spacing of 18 that is 70.
    reason->setFixedHeight(reason->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(captioned(u"Reason"_s, reason, content));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new ToneButton(u"Cancel"_s, StatusTone::Muted, ToneButton::Look::Outlined, content);
    cancel->setObjectName(u"cancelButton"_s);
    auto *apply = new ToneButton(u"Apply"_s, StatusTone::Accent, ToneButton::Look::Filled, content);
    apply->setObjectName(u"applyButton"_s);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);

    QPointer<ModalForm> form = ModalForm::open(this, content, ModalForm::Presentation::Dialog, 420);
    declareFrame(form->frame(), FrameId("crm.adjustPoints"));
    form->setButtons(apply, cancel);
    // The save runs on when the form is cancelled: "Cancel" never waits for the network.
    form->setCancelWhileSaving(true);
    // Copied out of the sheet before the wait, along with the id and the callback, because the
    // members are gone if the sheet is destroyed while the save runs.
    ProviderContainer *c = &m_container;
    const qint64 id = m_customer.id;
    const std::function<void()> after = m_afterAdjust;
    // Tests the input first, then the permission, then the limit, and builds a save only when all
    // three pass. It captures no sheet; pointsDelta can be called here because it is static.
    const auto check = [c, id, delta, reason]() -> EditorCheck {
        const std::optional<qint64> points = pointsDelta(delta->text());
        const QString why = reason->toPlainText().trimmed();
        if (!points || why.isEmpty())
            return EditorCheck::refuse(QString());
        // Refused here, before anything is sent or queued.
        const std::optional<User> user = c->read(authStateProvider);
        // The user is read at each attempt, not when the dialog opens, so a permission changed in
        // between counts. Having no user is refused like having no permission.
        if (!user || !user->hasPermission(ManageLoyalty))
            return EditorCheck::refuse(NotAllowed);
        // The limit itself is allowed in both directions; the first value beyond it is refused.
        if (*points > LargestAdjustment || *points < -LargestAdjustment)
            return EditorCheck::refuse(OutOfBounds);
        auto service = c->read(loyaltyAdminServiceProvider);
        return EditorCheck::saveWith([service, c, id, points, why]() {
            // points holds a value here, as the check above refused the empty case. The balance is
            // invalidated as part of the save task, so it does not depend on the form or the sheet
            // being open.
            return GuestWidgets::thenRun(service->adjustPoints(id, *points, why), [c, id] { c->invalidate(customerLoyaltyBalanceProvider(id)); });
        });
    };
    // The content is held weakly, since a save that goes on after Cancel can fail when the form is
    // already gone; the error is then not shown here.
    const auto failed = [content = QPointer<QWidget>(content)](std::exception_ptr error) {
        if (content)
            SnackBar::show(content, getApiErrorMessage(error), SnackKind::Plain);
    };
    QCoro::Task<bool> saving = saveWhileOpen(form, check, failed);
    const bool saved = co_await std::move(saving);
    if (!saved)
        co_return;
    // Calling an empty std::function throws, hence the test. The callback runs whether or not the
    // sheet still exists, so the opener's list is refreshed in both cases.
    if (after)
        after();
    if (self)
        PageMessages::plain(self, u"Points adjusted successfully."_s);
}

} // namespace brivanta
