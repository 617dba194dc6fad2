/*
 * Shows the open kitchen orders as cards in two lanes, pending and cooking, and keeps them in step
 * with the order list. The watch on activeKDSOrdersProvider feeds render, which picks the loading,
 * error or data page; showOrders then matches orders to existing cards by id and hands each lane
 * its cards. The same two lanes sit side by side on a wide view and behind tabs on a narrow one. A
 * status press goes from the card through handleUpdateStatus to the service, and an applied change
 * comes back as a reloaded list.
 */
#include "features/kds/views/kds_view.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/platform/clock.h"
#include "core/printer/printer_service.h"
#include "core/theme/app_theme.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "features/auth/providers/auth_providers.h"
#include "features/kds/providers/kds_providers.h"
#include "features/kds/services/active_order_fields.h"
#include "features/kds/services/kitchen_ticket_printing.h"
#include "features/kds/views/kds_order_card.h"
#include "features/kds/views/kitchen_style.h"
#include "features/pos/providers/order_service.h"
#include "shared/widgets/page_tabs.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString ViewKds = u"view_kds"_s;
// Lane arrays, tabs, badges and laneOf share one index: 0 for Pending orders, 1 for Preparing.
const QString LaneTitles[2] = {u"Incoming"_s, u"In Progress"_s};
const QString LaneEmptyTexts[2] = {u"No pending orders"_s, u"No orders cooking"_s};
const QRgb LaneColors[2] = {ThemeColors::orange, ThemeColors::blue};
const QChar LaneIcons[2] = {KitchenIcons::inbox, KitchenIcons::fire};
constexpr int EntranceMs = 300;
constexpr int EntranceStaggerMs = 60;

QString cardKey(const JsonMap &order)
{
    return ActiveOrderFields::plainText(order.value(u"id"_s));
}

// Only the strings Pending and Preparing have a lane. Anything else, such as Served or a missing
// status, gives -1, and showOrders leaves the order out.
int laneOf(const JsonMap &order)
{
    const JsonValue status = order.value(u"status"_s);
    if (!status.isString())
        return -1;
    if (status.toString() == KDSOrderCard::Pending)
        return 0;
    if (status.toString() == KDSOrderCard::Preparing)
        return 1;
    return -1;
}

} // namespace

// ---------------------------------------------------------------- lane

class KDSView::Lane : public QWidget
{
public:
    Lane(int index, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(index == 0 ? u"kdsIncomingLane"_s : u"kdsCookingLane"_s);
        m_stack = new QStackedLayout(this);
        m_empty = new QWidget(this);
        auto *emptyLayout = new QVBoxLayout(m_empty);
        emptyLayout->addStretch(1);
        m_emptyIcon = KitchenStyle::iconLabel(KitchenIcons::receipt, 56, m_empty);
        m_emptyIcon->setObjectName(u"kdsEmptyIcon"_s);
        AppTheme::setTone(m_emptyIcon, Tone::Secondary);
        m_emptyText = new QLabel(LaneEmptyTexts[index], m_empty);
        m_emptyText->setObjectName(u"kdsEmptyText"_s);
        KitchenStyle::setText(m_emptyText, 15, QFont::DemiBold, Tone::Secondary);
        m_emptyText->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
        emptyLayout->addWidget(m_emptyText, 0, Qt::AlignHCenter);
        emptyLayout->addStretch(1);
        m_stack->addWidget(m_empty);

        m_scroll = new QScrollArea(this);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget(m_scroll);
        content->setObjectName(u"kdsLaneContent"_s);
        m_column = new QVBoxLayout(content);
        m_column->setContentsMargins(16, 12, 16, 16);
        m_column->setSpacing(12);
        // Keeps a few cards at the top instead of spreading them over the height. setCards counts
        // on this being the last item.
        m_column->addStretch(1);
        m_scroll->setWidget(content);
        m_stack->addWidget(m_scroll);
    }

    //! Puts these cards in this order; cards already here are only moved, and
    //! a lane whose cards did not change is not touched.
    void setCards(const QList<KDSOrderCard *> &cards)
    {
        // Chosen before the comparison below, so it is also right on a first call with an empty
        // list, which equals the initial m_cards.
        m_stack->setCurrentWidget(cards.isEmpty() ? m_empty : static_cast<QWidget *>(m_scroll));
        if (cards == m_cards)
            return;
        QWidget *content = m_scroll->widget();
        const QSet<KDSOrderCard *> wanted(cards.cbegin(), cards.cend());
        for (KDSOrderCard *card : std::as_const(m_cards)) {
            if (!wanted.contains(card))
                m_column->removeWidget(card);
        }
        // The column holds the cards in order, then its stretch.
        for (qsizetype i = 0; i < cards.size(); ++i) {
            // With A, B, C in the column and C, A wanted, B has gone above; C is then taken from
            // place 1 and put at 0, and A already stands at 1, so it is left alone.
            KDSOrderCard *card = cards.at(i);
            const QLayoutItem *here = m_column->itemAt(int(i));
            if (here && here->widget() == card)
                continue;
            if (card->parentWidget() == content)
                m_column->removeWidget(card);
            else
                card->setParent(content);
            m_column->insertWidget(int(i), card);
            // Changing the parent hides a widget, so the card has to be shown again.
            card->show();
        }
        m_cards = cards;
    }

    const QList<KDSOrderCard *> &cards() const { return m_cards; }
    QString emptyText() const { return m_cards.isEmpty() ? m_emptyText->text() : QString(); }

private:
    QStackedLayout *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyText = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    // Plain pointers, not owned: a card due for deletion is dropped from here by setCards before
    // the event loop deletes it.
    QList<KDSOrderCard *> m_cards;
};

// ---------------------------------------------------------------- view

KDSView::KDSView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"kdsView"_s);
    setProperty("pageTitle", u"KDS"_s);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages);

    m_loadingPage = new QWidget(m_pages);
    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch(1);
    loading->addWidget(new ProgressSpinner(36, m_loadingPage), 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_pages->addWidget(m_loadingPage);

    m_errorPage = new QWidget(m_pages);
    auto *error = new QVBoxLayout(m_errorPage);
    error->addStretch(1);
    m_errorIcon = KitchenStyle::iconLabel(KitchenIcons::error, 48, m_errorPage);
    m_errorIcon->setObjectName(u"kdsErrorIcon"_s);
    AppTheme::setTone(m_errorIcon, Tone::Danger);
    m_errorText = new QLabel(u"Error loading KDS"_s, m_errorPage);
    m_errorText->setObjectName(u"kdsErrorText"_s);
    m_errorText->setAlignment(Qt::AlignCenter);
    KitchenStyle::setText(m_errorText, 16, QFont::DemiBold, Tone::Primary);
    m_retry = new QToolButton(m_errorPage);
    m_retry->setObjectName(u"kdsRetry"_s);
    m_retry->setText(u"Retry"_s);
    m_retry->setCursor(Qt::PointingHandCursor);
    // A text button: the accent on nothing, a wash under the pointer.
    m_retry->setProperty("radius", 8);
    AppTheme::setSurface(m_retry, Surface::IconButton);
    KitchenStyle::setText(m_retry, 15, QFont::Bold, Tone::Accent);
    connect(m_retry, &QToolButton::clicked, this, [this] { refresh(); });
    error->addWidget(m_errorIcon, 0, Qt::AlignHCenter);
    error->addWidget(m_errorText, 0, Qt::AlignHCenter);
    error->addWidget(m_retry, 0, Qt::AlignHCenter);
    error->addStretch(1);
    m_pages->addWidget(m_errorPage);

    // Data: the header over the lanes.
    m_dataPage = new QWidget(m_pages);
    auto *data = new QVBoxLayout(m_dataPage);
    data->setContentsMargins(0, 0, 0, 0);
    data->setSpacing(0);
    auto *header = new QWidget(m_dataPage);
    header->setObjectName(u"kdsHeader"_s);
    AppTheme::setSurface(header, Surface::AppBar);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 12, 14);
    headerRow->setSpacing(12);
    m_headerTile = KitchenStyle::iconLabel(KitchenIcons::kitchen, 22, header);
    m_headerTile->setObjectName(u"kdsHeaderTile"_s);
    m_headerTile->setFixedSize(42, 42);
    m_headerTile->setProperty("tint", QColor::fromRgba(ThemeColors::orange));
    m_headerTile->setProperty("radius", 12);
    AppTheme::setSurface(m_headerTile, Surface::Solid);
    headerRow->addWidget(m_headerTile);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(u"Kitchen Display"_s, header);
    m_title->setObjectName(u"kdsTitle"_s);
    KitchenStyle::setText(m_title, 20, QFont::ExtraBold, Tone::Primary);
    m_counts = new QLabel(header);
    m_counts->setObjectName(u"kdsCounts"_s);
    KitchenStyle::setText(m_counts, 13, QFont::Normal, Tone::Secondary);
    titles->addWidget(m_title);
    titles->addWidget(m_counts);
    headerRow->addLayout(titles, 1);
    m_refresh = kitchenIconButton(u"kdsRefresh"_s, KitchenIcons::refresh, u"Refresh"_s, header);
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh(); });
    headerRow->addWidget(m_refresh);
    data->addWidget(header);
    // Pull-to-refresh has no gesture on a desktop: F5 stands in for it.
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 acts only while the focus is inside this view, so it does not reload from another page.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { refresh(); });

    m_tabs = new PageTabBar(m_dataPage);
    m_tabs->setObjectName(u"kdsTabs"_s);
    m_tabs->addTab(QString());
    m_tabs->addTab(QString());
    data->addWidget(m_tabs);

    // The data page is only a first parent; applyLayout moves each lane to where it is shown.
    for (int i = 0; i < 2; ++i)
        m_lanes[i] = new Lane(i, m_dataPage);

    m_wideLanes = new QWidget(m_dataPage);
    auto *wide = new QHBoxLayout(m_wideLanes);
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(0);
    for (int i = 0; i < 2; ++i) {
        auto *laneColumn = new QWidget(m_wideLanes);
        auto *laneLayout = new QVBoxLayout(laneColumn);
        laneLayout->setContentsMargins(0, 0, 0, 0);
        laneLayout->setSpacing(0);
        auto *laneHeader = new QWidget(laneColumn);
        auto *laneHeaderRow = new QHBoxLayout(laneHeader);
        laneHeaderRow->setContentsMargins(16, 12, 16, 4);
        laneHeaderRow->setSpacing(8);
        const QColor laneColour = QColor::fromRgba(LaneColors[i]);
        QLabel *icon = KitchenStyle::iconLabel(LaneIcons[i], 20, laneHeader);
        icon->setObjectName(u"kdsLaneIcon%1"_s.arg(i));
        AppTheme::setToneColor(icon, laneColour);
        auto *title = new QLabel(LaneTitles[i], laneHeader);
        title->setObjectName(u"kdsLaneTitle%1"_s.arg(i));
        title->setFont(AppTheme::font(16, QFont::ExtraBold));
        AppTheme::setToneColor(title, laneColour);
        auto *badge = new QLabel(laneHeader);
        badge->setObjectName(u"kdsLaneBadge%1"_s.arg(i));
        badge->setAlignment(Qt::AlignCenter);
        badge->setMinimumWidth(26);
        badge->setContentsMargins(8, 2, 8, 2);
        badge->setFont(AppTheme::font(14, QFont::ExtraBold));
        badge->setProperty("tint", laneColour);
        badge->setProperty("radius", 10);
        badge->setProperty("borderless", true);
        AppTheme::setSurface(badge, Surface::Tinted);
        AppTheme::setToneColor(badge, laneColour);
        laneHeaderRow->addWidget(icon);
        laneHeaderRow->addWidget(title);
        laneHeaderRow->addWidget(badge);
        laneHeaderRow->addStretch(1);
        laneLayout->addWidget(laneHeader);
        m_laneColumns.append(laneColumn);
        m_laneBadges.append(badge);
        wide->addWidget(laneColumn, 1);
        if (i == 0) {
            auto *line = new QFrame(m_wideLanes);
            line->setObjectName(u"kdsLaneDivider"_s);
            line->setFixedWidth(1);
            AppTheme::setSurface(line, Surface::Divider);
            wide->addWidget(line);
        }
    }
    data->addWidget(m_wideLanes, 1);
    m_narrowLanes = new QStackedWidget(m_dataPage);
    data->addWidget(m_narrowLanes, 1);
    // While the view is wide the lanes are not in m_narrowLanes, so an index past its count is
    // ignored; applyLayout reads the current tab when the view turns narrow.
    connect(m_tabs, &QTabBar::currentChanged, m_narrowLanes, [this](int index) {
        if (index >= 0 && index < m_narrowLanes->count())
            m_narrowLanes->setCurrentIndex(index);
    });
    m_pages->addWidget(m_dataPage);

    // Set before applyLayout reads it. resizeEvent acts only on a change, so the first layout has
    // to be made here.
    m_narrow = Responsive::isMobile(this);
    applyLayout();
    // Comes after the pages and lanes are built, because render uses them.
    container.watch(activeKDSOrdersProvider, this, [this](const AsyncValue<QList<JsonMap>> &value) { render(value); });
    // Cards shown while the printer was away offer "KOT" once it is back
    // (and stop offering it when it goes).
    m_printerConnected = container.read(printerServiceProvider).isConnected;
    container.watch(printerServiceProvider, this, [this](const PrinterState &state) {
        if (state.isConnected == m_printerConnected)
            return;
        m_printerConnected = state.isConnected;
        for (int lane = 0; lane < 2; ++lane) {
            for (KDSOrderCard *card : cards(lane))
                card->setPrintAction(printActionFor(m_printerConnected));
        }
    });
}

// Gives an empty function while the printer is away, which makes the card remove its KOT button.
// The action captures the container and not the view, so it does not depend on the view's
// lifetime; the container has to outlive it.
std::function<QCoro::Task<>(JsonMap)> KDSView::printActionFor(bool printerConnected)
{
    if (!printerConnected)
        return {};
    ProviderContainer *c = &m_container;
    return [c](JsonMap map) { return printKitchenTicket(*c, std::move(map)); };
}

KDSView::~KDSView() = default;

QList<KDSOrderCard *> KDSView::cards(int lane) const
{
    return (lane == 0 || lane == 1) ? m_lanes[lane]->cards() : QList<KDSOrderCard *>{};
}

QString KDSView::emptyText(int lane) const
{
    return (lane == 0 || lane == 1) ? m_lanes[lane]->emptyText() : QString();
}

// Returns without the orders; a new list reaches the screen through the watch and render.
void KDSView::refresh()
{
    m_container.refresh(activeKDSOrdersProvider);
}

// The order of the checks matters: loading first, then a reload that still has data, then an
// error, then data. The loading and error pages only cover the data page; the cards stay in their
// lanes, so showOrders can reuse them afterwards.
void KDSView::render(const AsyncValue<QList<JsonMap>> &value)
{
    if (value.showsLoading()) {
        m_mode = Mode::Loading;
        m_pages->setCurrentWidget(m_loadingPage);
        return;
    }
    // A reload that others started keeps the lanes until the new list is there.
    if (value.loading && value.data) {
        // Returns before the error check, so old data stays visible during a reload even if the
        // value carries an error as well.
        showOrders(*value.data);
        return;
    }
    if (value.hasError()) {
        m_mode = Mode::Error;
        m_pages->setCurrentWidget(m_errorPage);
        return;
    }
    showOrders(value.data.value_or(QList<JsonMap>{}));
}

// Builds a card for an order that cannot reuse one. position is its place in the lane and sets the
// delay of its fade: the third card, position 2, starts after 120 ms and is fully visible after
// about 420 ms.
KDSOrderCard *KDSView::makeCard(const JsonMap &order, int position)
{
    ProviderContainer *c = &m_container;
    QPointer<KDSView> self(this);
    // The card keeps this callback, so it guards the view with a QPointer; if the view is gone it
    // returns a task that has nothing left to do.
    KDSOrderCard::StatusCallback onStatus = [self](qint64 id, QString status) -> QCoro::Task<> {
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        return self->handleUpdateStatus(id, std::move(status));
    };
    KDSOrderCard::PrintCallback onPrint = printActionFor(c->read(printerServiceProvider).isConnected);
    // Without a signed-in user, or with one lacking the permission, the card gets no status
    // button.
    const std::optional<User> user = c->read(authStateProvider);
    const bool canUpdate = user && user->hasPermission(ViewKds);
    auto *card = new KDSOrderCard(order, std::move(onStatus), std::move(onPrint), canUpdate, c->read(clockProvider));
    ++m_cardsBuilt;
    if (!PerformanceUtils::shouldReduceAnimations()) {
        auto *effect = new QGraphicsOpacityEffect(card);
        effect->setOpacity(0.0);
        card->setGraphicsEffect(effect);
        QPointer<KDSOrderCard> target(card);
        // With the card as context the timer is dropped if the card is deleted before its turn.
        QTimer::singleShot(EntranceStaggerMs * position, card, [target] {
            if (!target)
                return;
            auto *fade = new QPropertyAnimation(target->graphicsEffect(), "opacity", target);
            fade->setDuration(EntranceMs);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->setEasingCurve(QEasingCurve::OutCubic);
            // Taking the effect off deletes it and lets the card paint directly again, instead of
            // through an off-screen image on each repaint.
            QObject::connect(fade, &QPropertyAnimation::finished, target, [target] {
                if (target)
                    target->setGraphicsEffect(nullptr);
            });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        });
    }
    return card;
}

// Brings the lanes in line with the list. A card is found again by id and gets the new map, even
// when the order moved to the other lane; so its clock, button state and a running status change
// carry on.
void KDSView::showOrders(const QList<JsonMap> &orders)
{
    m_mode = Mode::Data;
    m_pages->setCurrentWidget(m_dataPage);
    QList<KDSOrderCard *> lanes[2];
    QHash<QString, QPointer<KDSOrderCard>> kept;
    for (const JsonMap &order : orders) {
        const int lane = laneOf(order);
        if (lane < 0)
            continue;
        const QString key = cardKey(order);
        KDSOrderCard *card = nullptr;
        // The stored QPointer is null if the card was destroyed in the meantime; a new card is
        // made then.
        if (auto it = m_cardsById.find(key); it != m_cardsById.end() && *it && !kept.contains(key)) {
            card = *it;
            // Unchanged orders keep their card untouched.
            card->setOrder(order);
        } else {
            card = makeCard(order, int(lanes[lane].size()));
        }
        kept.insert(key, card);
        lanes[lane].append(card);
    }
    // A card whose id is gone from the lanes, such as that of a served order, finds nothing in
    // kept and is deleted. deleteLater waits for the event loop, so setCards below can still
    // handle the old pointers, and a card is not destroyed in the middle of its own status call.
    for (auto it = m_cardsById.begin(); it != m_cardsById.end(); ++it) {
        if (*it && kept.value(it.key()) != *it)
            (*it)->deleteLater();
    }
    m_cardsById = kept;
    for (int i = 0; i < 2; ++i) {
        m_lanes[i]->setCards(lanes[i]);
        m_laneBadges.at(i)->setText(QString::number(lanes[i].size()));
    }
    // The counts come from the lanes, not the list: three Pending, one Preparing and one Served
    // order give "3 pending • 1 cooking".
    const int pending = int(lanes[0].size());
    const int cooking = int(lanes[1].size());
    m_counts->setText(u"%1 pending • %2 cooking"_s.arg(pending).arg(cooking));
    m_tabs->setTabText(0, u"Incoming (%1)"_s.arg(pending));
    m_tabs->setTabText(1, u"In Progress (%1)"_s.arg(cooking));
}

// Moves the lanes only when the view changes between narrow and wide, not on each resize step.
void KDSView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool narrow = Responsive::isMobile(this);
    if (narrow != m_narrow) {
        m_narrow = narrow;
        applyLayout();
    }
}

// Moves the two existing lanes between the tab stack and the wide columns rather than building new
// ones, so their cards stay. The parent checks leave a lane alone that is already in place.
void KDSView::applyLayout()
{
    for (int i = 0; i < 2; ++i) {
        if (m_narrow) {
            if (m_lanes[i]->parentWidget() != m_narrowLanes)
                m_narrowLanes->insertWidget(i, m_lanes[i]);
        } else {
            if (m_lanes[i]->parentWidget() != m_laneColumns.at(i)) {
                // The lane leaves the stack before it gets its new parent; on a first wide layout
                // it is not in there and the call does nothing.
                m_narrowLanes->removeWidget(m_lanes[i]);
                m_lanes[i]->setParent(m_laneColumns.at(i));
                m_laneColumns.at(i)->layout()->addWidget(m_lanes[i]);
            }
            // A parent change hides the lane, and the stack hides a page that is not current, so
            // both lanes need showing here.
            m_lanes[i]->show();
        }
    }
    if (m_narrow)
        m_narrowLanes->setCurrentIndex(std::max(0, m_tabs->currentIndex()));
    m_tabs->setVisible(m_narrow);
    m_narrowLanes->setVisible(m_narrow);
    m_wideLanes->setVisible(!m_narrow);
}

// Sends the change to the service, then reloads on success or shows the refusal. The card awaits
// this task, so its button stays busy until the answer is in. A change that was not applied and
// gives no reason ends without a message.
QCoro::Task<> KDSView::handleUpdateStatus(qint64 id, QString status)
{
    QPointer<KDSView> self(this);
    ProviderContainer *c = &m_container;
    // The shared pointer in the coroutine keeps the service alive across the wait, even if the
    // view goes.
    const std::shared_ptr<KDSService> kds = c->read(kdsServiceProvider);
    QCoro::Task<OrderStatusChange> change = kds->changeOrderStatus(id, std::move(status));
    const OrderStatusChange outcome = co_await std::move(change);
    if (!self)
        co_return;
    if (outcome.applied) {
        refresh();
    } else if (outcome.refusal && !outcome.refusal->isEmpty()) {
        // A refused change is not queued: the kitchen learns why at once.
        SnackBar::show(this, *outcome.refusal, SnackKind::Failure);
    }
}

} // namespace brivanta
