/*
 * Shows waiter calls as cards beneath two summary figures, and moves a call to its next status
 * when the button on its card is clicked. Two watches feed the tab independently: the calls
 * provider picks the list state and rebuilds the cards, while the stats provider shows or hides
 * the figures. A card works on its own copy of the call and never redraws itself. After the
 * service accepts a step, the card invalidates both providers, as the tab's refresh does, and the
 * new status arrives through the watches as a fresh set of cards.
 */
#include "features/qrcodes/views/waiter_calls_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/network/api_error_message.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "features/qrcodes/views/qr_code_cards.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/stat_tile.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QColor Amber = QColor::fromRgba(ThemeColors::amber);
const QColor Violet = QColor::fromRgba(ThemeColors::violet);
const QColor Red = QColor::fromRgba(ThemeColors::red);
const QColor CallGreen = QColor::fromRgba(ThemeColors::emerald);
// Statuses are compared exactly, case included. A status that matches none of these three gets the
// green look and no button.
const QString ActiveStatus = u"active"_s;
const QString AcknowledgedStatus = u"acknowledged"_s;
const QString CompletedStatus = u"completed"_s;

} // namespace

WaiterCallsTab::WaiterCallsTab(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_list = new ListPageFrame(this);
    outer->addWidget(m_list);

    // The reload callback goes in and the widget that triggers it comes back, which is then placed
    // at the end of the bar.
    m_list->addToBarEnd(m_list->setRefresh([this] { refresh(); }));

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    m_tiles = new QWidget(list);
    auto *tiles = new QHBoxLayout(m_tiles);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(16);
    m_pending = new StatTile(u"Pending Calls"_s, u"0"_s, QrGlyph::bell, Amber, m_tiles);
    m_pending->setObjectName(u"pendingCallsTile"_s);
    m_waitTime = new StatTile(u"Avg. Wait Time"_s, u"0m"_s, QrGlyph::timer, Violet, m_tiles);
    m_waitTime->setObjectName(u"waitTimeTile"_s);
    tiles->addWidget(m_pending, 1);
    tiles->addWidget(m_waitTime, 1);
    // Hidden until renderStats() finds figures that were read, so the starting "0" and "0m" are
    // not taken for real values.
    m_tiles->hide();
    column->addWidget(m_tiles);
    column->addSpacing(24);
    m_empty = new QWidget(list);
    m_empty->setObjectName(u"waiterEmpty"_s);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 80, 0, 0);
    auto *icon = new GlyphLabel(QrGlyph::bell, 64, StatusTone::Muted, m_empty);
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    auto *emptyText = new QLabel(u"No active waiter calls"_s, m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    AppTheme::setTone(emptyText, Tone::Secondary);
    emptyLayout->addWidget(emptyText);
    column->addWidget(m_empty);
    // The cards get a widget and layout of their own, so renderCalls() can empty m_cards
    // completely without touching the figures, the empty notice or the spacing around them.
    auto *cards = new QWidget(list);
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
    column->addWidget(cards);
    column->addSpacing(100);
    column->addStretch();
    // Set only after the column layout is installed on the widget, as QScrollArea requires; the
    // scroll area owns the widget from here on.
    scroll->setWidget(list);
    // The empty look is drawn inside the list, under the figures.
    m_list->setDataView(scroll);

    container.watch(waiterCallsProvider, this, [this](const AsyncValue<QList<WaiterCall>> &value) {
        const ListState state = listStateOf(value, value.hasData() && value.data->isEmpty());
        // An empty list is rendered too, because renderCalls() is what removes the old cards and
        // shows the empty notice. In the other states the cards already built are left as they
        // are.
        if (state == ListState::Data || state == ListState::Empty)
            renderCalls(value.data.value_or(QList<WaiterCall>()));
        m_list->showList(state, u"Failed to load"_s);
    });
    // The value handed in is ignored, since renderStats() reads the provider itself.
    container.watch(waiterCallStatsProvider, this, [this](const AsyncValue<WaiterCallStats> &) { renderStats(); });
}

// Both providers are invalidated together, because the figures are counted from the same calls
// that the cards show; reloading one alone could leave them disagreeing.
void WaiterCallsTab::refresh()
{
    m_container.invalidate(waiterCallsProvider);
    m_container.invalidate(waiterCallStatsProvider);
}

void WaiterCallsTab::renderStats()
{
    const AsyncValue<WaiterCallStats> stats = m_container.read(waiterCallStatsProvider);
    // Only figures just read show: none while they load or after they failed.
    const bool shown = stats.hasData() && !stats.hasError() && !stats.showsLoading();
    m_tiles->setVisible(shown);
    // The figures are dereferenced below, so this return has to stay ahead of them.
    if (!shown)
        return;
    // An acknowledged call still waits for its completion and therefore counts as pending: 2
    // pending and 1 acknowledged show as 3.
    m_pending->setValue(QString::number(stats.data->pendingCalls + stats.data->acknowledgedCalls));
    // The average comes as text and only gets its unit here: "7" shows as "7m", and a missing
    // average as "0m".
    m_waitTime->setValue(stats.data->averageResponseTime.value_or(u"0"_s) + u'm');
}

// Rebuilds the whole list instead of comparing it with the old one. Card objects therefore do not
// outlive a render, and no pointer to one may be kept across it without a guard such as QPointer.
void WaiterCallsTab::renderCalls(const QList<WaiterCall> &calls)
{
    // takeAt() gives null once the layout is empty, which ends the loop. A layout item does not
    // own its widget, so the card and the item are deleted separately.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_empty->setVisible(calls.isEmpty());
    for (const WaiterCall &call : calls)
        m_cards->addWidget(new WaiterCallCard(m_container, call, m_cards->parentWidget()));
}

// The look and the button are settled once, from the status at construction. There is no update
// path: a changed call gets a new card.
WaiterCallCard::WaiterCallCard(ProviderContainer &container, const WaiterCall &call, QWidget *parent)
    : CardFrame(parent, 24)
    , m_container(container)
    , m_call(call)
{
    setObjectName(u"waiterCallCard"_s);
    setBorder({}, 2);
    // Only a call nobody has reacted to is red; acknowledged and completed calls share the green.
    // The chip and the badge both take this colour.
    const QColor status = call.status == ActiveStatus ? Red : CallGreen;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *chip = new QLabel(QString(QrGlyph::bell), this);
    chip->setFont(AppTheme::iconFont(20));
    chip->setFixedSize(44, 44);
    chip->setAlignment(Qt::AlignCenter);
    chip->setProperty("tint", status);
    chip->setProperty("radius", 16);
    AppTheme::setSurface(chip, Surface::Tinted);
    AppTheme::setToneColor(chip, status);
    row->addWidget(chip, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *table = new QLabel(u"Table "_s + call.tableNumber, this);
    table->setObjectName(u"callTable"_s);
    table->setFont(AppTheme::font(17, QFont::ExtraBold));
    table->setWordWrap(true);
    AppTheme::setTone(table, Tone::Default);
    texts->addWidget(table);
    auto *time = new QLabel(u"Requested at "_s + waiterCallTimeText(call.createdAt), this);
    time->setObjectName(u"callTime"_s);
    time->setFont(AppTheme::font(12, QFont::DemiBold));
    time->setWordWrap(true);
    AppTheme::setTone(time, Tone::Secondary);
    texts->addWidget(time);
    // What the guest typed when calling: who, and what they asked for.
    const auto guestLine = [this, texts](const std::optional<QString> &given, const QString &name, QFont::Weight weight, Tone tone) {
        // A missing text and one made only of blanks are treated alike and add no line, while "
        // Anna " shows as "Anna".
        const QString text = given.value_or(QString()).trimmed();
        if (text.isEmpty())
            return;
        auto *line = new QLabel(text, this);
        line->setObjectName(name);
        line->setFont(AppTheme::font(13, weight));
        line->setWordWrap(true);
        // The guest's words are free text. Without this, QLabel would guess the format and could
        // render something like "<b>" as markup instead of showing it as typed.
        line->setTextFormat(Qt::PlainText);
        AppTheme::setTone(line, tone);
        texts->addWidget(line);
    };
    guestLine(call.customerName, u"callGuest"_s, QFont::Bold, Tone::Default);
    guestLine(call.notes, u"callNotes"_s, QFont::Normal, Tone::Secondary);
    row->addLayout(texts, 1);
    auto *badge = new QLabel(call.status.toUpper(), this);
    badge->setObjectName(u"callStatus"_s);
    QFont badgeFont = AppTheme::font(11, QFont::Black);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    badge->setFont(badgeFont);
    badge->setContentsMargins(10, 6, 10, 6);
    badge->setProperty("tint", status);
    badge->setProperty("radius", 10);
    AppTheme::setSurface(badge, Surface::Tinted);
    AppTheme::setToneColor(badge, status);
    row->addWidget(badge, 0, Qt::AlignTop);
    layout->addLayout(row);

    if (call.status != CompletedStatus) {
        layout->addSpacing(20);
        auto *buttons = new QHBoxLayout;
        if (call.status == ActiveStatus || call.status == AcknowledgedStatus) {
            // An acknowledged call yields true and so "Complete"; an active one yields false and
            // "Acknowledge". The click handler captures this value, so label, object name and
            // service call stay in step.
            const bool complete = call.status == AcknowledgedStatus;
            auto *button = new ToneButton(complete ? u"Complete"_s : u"Acknowledge"_s, complete ? StatusTone::Success : StatusTone::Accent,
                                          ToneButton::Look::Filled, this);
            button->setObjectName(complete ? u"completeButton"_s : u"acknowledgeButton"_s);
            button->setGlyph(complete ? QrGlyph::doneAll : QrGlyph::check);
            button->setRadius(16);
            button->setMinimumHeight(48);
            connect(button, &QPushButton::clicked, this, [this, complete] {
                runLogged(complete ? u"Complete Call"_s : u"Acknowledge Call"_s, advance(complete));
            });
            buttons->addWidget(button, 1);
        }
        layout->addLayout(buttons);
    }
}

// Sends the step to the service and, once it succeeds, has the calls and figures read again. The
// card's own m_call is not changed.
QCoro::Task<> WaiterCallCard::advance(bool complete)
{
    // The card can be deleted while the request is running, because any render of the list
    // replaces all cards. What is needed after the wait is therefore copied to locals first, and
    // no member is touched after it.
    QPointer<WaiterCallCard> self = this;
    ProviderContainer &container = m_container;
    const qint64 id = m_call.id;
    std::exception_ptr failure;
    try {
        auto service = container.read(qrCodesServiceProvider);
        QCoro::Task<> moving = complete ? service->completeCall(id) : service->acknowledgeCall(id);
        co_await std::move(moving);
        // Reached only when the service call did not throw. After a failure the providers stay as
        // they are, so the card keeps its button and the step can be tried again.
        container.invalidate(waiterCallsProvider);
        container.invalidate(waiterCallStatsProvider);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the card is gone by now there is no widget to show the message on, and the failure text
    // is dropped.
    if (failure && self)
        PageMessages::plain(self, getApiErrorMessage(failure));
}

} // namespace brivanta
