/*
 * Shows sales figures as a page of cards, with a spinner page and an error page for when there are
 * none. Two watched providers, the summary and the trend, both lead to render(), which picks the
 * page, compares a snapshot of what would be drawn with the last one and rebuilds the cards only
 * on a difference. The summary decides the page; the trend's state affects its own card alone. A
 * hidden view only notes that it has to render and catches up when shown. The snapshot includes
 * the width class, as narrow and wide windows lay the cards out differently.
 */
#include "features/analytics/views/analytics_dashboard_view.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/tone.h"
#include "core/widgets/tone_widgets.h"
#include "features/analytics/providers/analytics_service.h"
#include "features/analytics/widgets/chart_views.h"
#include "features/analytics/widgets/dashboard_chart_models.h"
#include "features/analytics/widgets/ranked_lists.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/list_states.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace DashboardGlyph {
// These code points lie in Unicode's private use area and show a picture only in a font that
// defines them, so labels using them need AppTheme::iconFont.
constexpr QChar trend{0xE8E5};
constexpr QChar hourly{0xE8B5};
constexpr QChar payments{0xE8A1};
constexpr QChar orderTypes{0xE6C4};
constexpr QChar topSellers{0xE838};
constexpr QChar categories{0xE574};
constexpr QChar staff{0xE7FB};
constexpr QChar failed{0xE2C1};
} // namespace DashboardGlyph

constexpr int DashboardGap = 16;
constexpr int LineChartHeight = 220;
constexpr int BarChartHeight = 220;
constexpr int RingChartHeight = 200;
constexpr int CardFadeMs = 400;
// Card i of the KPI section starts i * 80 ms late: the fourth waits 240 ms and is in place after
// 640 ms.
constexpr int KpiStaggerMs = 80;
constexpr int KpiEntranceMs = 400;
constexpr double KpiSlideShare = 0.15;

// fromRgba keeps the alpha byte, which QColor's constructor from a QRgb would ignore.
QColor dashboardColour(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

//! A text on one line that ends in "…" when the width runs out, asking
//! for its text's width where there is room.
QLabel *dashboardElided(const QString &text, QWidget *parent)
{
    auto *label = new ElidedLabel(text, parent);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

//! A square tile holding a glyph in `colour` on the colour washed at `opacity`.
QWidget *dashboardIconTile(QChar glyph, const QColor &colour, double opacity, int size, QWidget *parent)
{
    auto *tile = new CardFrame(parent, 10);
    tile->setObjectName(u"iconTile"_s);
    tile->setFill([colour, opacity] { return withOpacity(colour, opacity); });
    tile->setBorder({}, 0);
    tile->setFixedSize(size, size);
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QString(glyph), tile);
    label->setFont(AppTheme::iconFont(size / 2 + 2));
    label->setAlignment(Qt::AlignCenter);
    AppTheme::setToneColor(label, colour);
    layout->addWidget(label);
    return tile;
}

//! One KPI card: icon tile and corner tag, the figure, its caption.
QWidget *dashboardKpiCard(const DashboardCharts::KpiData &kpi, QWidget *parent)
{
    auto *card = new CardFrame(parent);
    card->setObjectName(u"kpiCard"_s);
    card->setProperty("kpiLabel", kpi.label);
    card->setProperty("kpiColour", kpi.colour);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->setBorder({}, 1);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->addWidget(dashboardIconTile(kpi.icon, kpi.colour, 0.12, 36, card));
    top->addStretch(1);
    auto *tag = new CardFrame(card, 8);
    tag->setObjectName(u"kpiTag"_s);
    const QColor colour = kpi.colour;
    tag->setFill([colour] { return withOpacity(colour, 0.08); });
    tag->setBorder({}, 0);
    auto *tagLayout = new QHBoxLayout(tag);
    tagLayout->setContentsMargins(8, 3, 8, 3);
    auto *tagText = dashboardElided(kpi.subtitle, tag);
    tagText->setObjectName(u"kpiSubtitle"_s);
    tagText->setFont(AppTheme::font(11, QFont::DemiBold));
    // Measured after the font is set, as the widths depend on it. A short text of 30 px keeps at
    // least its whole width, a long one of 90 px may shrink to 48 before the layout stops
    // squeezing it, and the upper limit of the text's width plus 2 stops the tag from growing into
    // the stretch.
    tagText->setMinimumWidth(std::min(tagText->fontMetrics().horizontalAdvance(kpi.subtitle), 48));
    tagText->setMaximumWidth(tagText->fontMetrics().horizontalAdvance(kpi.subtitle) + 2);
    AppTheme::setToneColor(tagText, kpi.colour);
    tagLayout->addWidget(tagText);
    top->addWidget(tag, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addSpacing(4);
    auto *value = dashboardElided(kpi.value, card);
    value->setObjectName(u"kpiValue"_s);
    value->setFont(AppTheme::font(24, QFont::Black));
    AppTheme::setTone(value, Tone::Default);
    column->addWidget(value);
    auto *label = dashboardElided(kpi.label, card);
    label->setObjectName(u"kpiLabel"_s);
    label->setFont(AppTheme::font(13));
    AppTheme::setTone(label, Tone::Secondary);
    column->addWidget(label);
    return card;
}

//! A framed card: icon tile, title in bold with the subtitle under it, then
//! the content (none: only the heading).
QWidget *dashboardCard(const QString &title, const QString &subtitle, QChar icon, const QColor &accent, QWidget *content, QWidget *parent)
{
    auto *card = new CardFrame(parent);
    card->setObjectName(u"dashboardCard"_s);
    card->setProperty("cardTitle", title);
    card->setBorder({}, 1);
    // Maximum lets the card be no taller than its size hint, so spare height in the page is not
    // spread into it.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(dashboardIconTile(icon, accent, 0.10, 40, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = dashboardElided(title, card);
    titleLabel->setObjectName(u"cardTitle"_s);
    titleLabel->setFont(AppTheme::font(16, QFont::Bold));
    AppTheme::setTone(titleLabel, Tone::Default);
    auto *subtitleLabel = dashboardElided(subtitle, card);
    subtitleLabel->setObjectName(u"cardSubtitle"_s);
    subtitleLabel->setFont(AppTheme::font(12));
    AppTheme::setTone(subtitleLabel, Tone::Secondary);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    heading->addLayout(texts, 1);
    column->addLayout(heading);
    if (content) {
        content->setParent(card);
        column->addWidget(content);
    }
    return card;
}

//! Cards side by side, equal shares unless given, lined up at their tops;
//! the cards that are null are left out, and a lone card takes the row.
QWidget *dashboardRow(const QList<QWidget *> &cards, const QList<int> &shares)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(DashboardGap);
    int shown = 0;
    for (QWidget *card : cards)
        shown += card ? 1 : 0;
    // Index i counts the null cards too, so a share stays with its card's place. Shares of {3, 2}
    // split the width 3 to 2, a missing share counts as 1, and adding a card to the layout makes
    // the row its parent.
    for (int i = 0; i < cards.size(); ++i) {
        if (cards.at(i))
            layout->addWidget(cards.at(i), shown > 1 ? shares.value(i, 1) : 1, Qt::AlignTop);
    }
    return row;
}

} // namespace

// Snapshot of what the figures page was last built from. The defaulted comparison covers each
// field, so whatever comes to influence the cards has to be added here or render() will miss its
// changes.
struct AnalyticsDashboardView::Shown
{
    AnalyticsSummary summary;
    //! The trend card's state: 0 loading, 1 failed, 2 the points below.
    int trendState = 0;
    QList<SalesTrendPoint> trend;
    bool wide = true;

    bool operator==(const Shown &) const = default;
};

namespace {

// Loading is tested first, and an error counts only once no reload is running, so points kept from
// before can stay on screen during a retry. State 2 guarantees that data holds a value, which
// buildTrendContent relies on when it dereferences it.
int dashboardTrendState(const AsyncValue<QList<SalesTrendPoint>> &trend)
{
    if (trend.showsLoading())
        return 0;
    if ((trend.hasError() && !trend.loading) || !trend.data)
        return 1;
    return 2;
}

} // namespace

AnalyticsDashboardView::AnalyticsDashboardView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_c(container)
{
    setObjectName(u"analyticsDashboardView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_loading = new QWidget(m_stack);
    m_loading->setObjectName(u"dashboardLoading"_s);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new ProgressSpinner(36, m_loading), 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_error = new QWidget(m_stack);
    m_error->setObjectName(u"dashboardError"_s);
    auto *errorLayout = new QVBoxLayout(m_error);
    errorLayout->addStretch(1);
    auto *errorIcon = new QLabel(QString(DashboardGlyph::failed), m_error);
    errorIcon->setFont(AppTheme::iconFont(48));
    errorIcon->setAlignment(Qt::AlignCenter);
    AppTheme::setTone(errorIcon, Tone::Secondary);
    errorLayout->addWidget(errorIcon);
    auto *errorText = new QLabel(u"Could not load analytics"_s, m_error);
    errorText->setObjectName(u"errorText"_s);
    errorText->setAlignment(Qt::AlignCenter);
    errorText->setWordWrap(true);
    AppTheme::setTextRole(errorText, u"body"_s);
    errorLayout->addWidget(errorText);
    auto *retry = new ToneButton(u"Retry"_s, StatusTone::Accent, ToneButton::Look::Tinted, m_error);
    retry->setObjectName(u"retryButton"_s);
    connect(retry, &QPushButton::clicked, this, [this] { refresh(); });
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    m_stack->addWidget(m_error);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(u"dashboardScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->addWidget(m_scroll);

    m_c.watch(analyticsSummaryProvider, this, [this](const AsyncValue<AnalyticsSummary> &) { render(); });
    m_c.watch(salesTrendProvider, this, [this](const AsyncValue<QList<SalesTrendPoint>> &) { render(); });
}

// Defaulted here and not where the class is declared, because deleting m_shown needs the complete
// Shown type.
AnalyticsDashboardView::~AnalyticsDashboardView() = default;

void AnalyticsDashboardView::refresh()
{
    m_c.invalidate(analyticsSummaryProvider);
    m_c.invalidate(salesTrendProvider);
}

// m_wide is what the figures were last built for, so dragging the window rebuilds them only when
// it crosses the mobile limit. The spinner and error pages are built the same for both widths and
// are left alone.
void AnalyticsDashboardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = !Responsive::isMobile(this);
    if (wide != m_wide && m_stack->currentWidget() == m_scroll)
        render();
}

// Qt has already marked the widget visible when it sends this event, so render() gets past its own
// visibility test.
void AnalyticsDashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_renderPending)
        render();
}

void AnalyticsDashboardView::render()
{
    // Several changes while hidden collapse into one pending render, which reads the newest values
    // when the view is shown.
    if (!isVisible()) {
        m_renderPending = true;
        return;
    }
    m_renderPending = false;
    const AsyncValue<AnalyticsSummary> summary = m_c.read(analyticsSummaryProvider);
    // A settled error replaces the figures even when older data is still held; during a reload the
    // error does not count, and the tests below decide.
    if (summary.hasError() && !summary.loading) {
        m_shown.reset();
        m_stack->setCurrentWidget(m_error);
        return;
    }
    if (summary.showsLoading() || !summary.data) {
        m_shown.reset();
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    const AsyncValue<QList<SalesTrendPoint>> trend = m_c.read(salesTrendProvider);
    Shown next{*summary.data, dashboardTrendState(trend), trend.data.value_or(QList<SalesTrendPoint>()), !Responsive::isMobile(this)};
    // Points held over from an earlier load are not drawn in the other states, so they must not
    // make two snapshots differ.
    if (next.trendState != 2)
        next.trend.clear();
    // An unchanged result keeps the existing widgets, and with them the scroll position and any
    // running entrance.
    if (m_shown && *m_shown == next && m_stack->currentWidget() == m_scroll)
        return;
    m_shown = std::make_unique<Shown>(std::move(next));
    // next has been moved from by now, so the figures come from the local copy of the summary.
    buildFigures(*summary.data);
}

// Returns a widget without a parent for dashboardCard to take over, or null for a failed or empty
// trend, which leaves the card with its heading alone.
QWidget *AnalyticsDashboardView::buildTrendContent()
{
    const AsyncValue<QList<SalesTrendPoint>> trend = m_c.read(salesTrendProvider);
    const int state = dashboardTrendState(trend);
    if (state == 0) {
        auto *box = new QWidget;
        box->setObjectName(u"trendLoading"_s);
        // As tall as the chart that will replace it, so the cards below do not jump when the
        // points arrive.
        box->setFixedHeight(LineChartHeight);
        auto *layout = new QVBoxLayout(box);
        layout->addWidget(new ProgressSpinner(24, box), 0, Qt::AlignCenter);
        return box;
    }
    if (state == 1 || trend.data->isEmpty())
        return nullptr;
    return new LineChartView(DashboardCharts::salesTrend(*trend.data), LineChartHeight);
}

QWidget *AnalyticsDashboardView::buildKpiSection(const AnalyticsSummary &summary, bool wide)
{
    auto *section = new QWidget;
    section->setObjectName(u"kpiSection"_s);
    auto *grid = new QVBoxLayout(section);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(DashboardGap);
    const QList<DashboardCharts::KpiData> kpis = DashboardCharts::kpiCards(summary);
    const int perRow = wide ? 4 : 2;
    QHBoxLayout *row = nullptr;
    for (int i = 0; i < kpis.size(); ++i) {
        // Opens a new line after each perRow cards. Six cards would make lines of 4 and 2 when
        // wide, where the last two get half the width each, and three lines of 2 when narrow.
        if (i % perRow == 0) {
            row = new QHBoxLayout;
            row->setSpacing(DashboardGap);
            grid->addLayout(row);
        }
        QWidget *card = dashboardKpiCard(kpis.at(i), section);
        row->addWidget(card, 1);
        // The flag is set only at the end of buildFigures, so it is still false for each card of
        // the first build, and later rebuilds appear at once.
        if (!m_entranceShown && !PerformanceUtils::shouldReduceAnimations())
            animateEntrance(card, i, true);
    }
    return section;
}

// Fades a card in, for KPI cards with a slide and a delay that grows with index. The effect and
// the animations belong to the card, so a rebuild that deletes it in mid-animation takes them
// along.
void AnalyticsDashboardView::animateEntrance(QWidget *card, int index, bool slide)
{
    auto *effect = new QGraphicsOpacityEffect(card);
    // Set before the sequence starts, so a card waiting out its pause is invisible instead of
    // showing and then vanishing.
    effect->setOpacity(0.0);
    card->setGraphicsEffect(effect);
    auto *group = new QParallelAnimationGroup(card);
    auto *fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(slide ? KpiEntranceMs : CardFadeMs);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(fade);
    if (slide) {
        // Slides up from 15 % of its height below its place, through its margins.
        auto *rise = new QVariantAnimation(group);
        rise->setStartValue(KpiSlideShare);
        rise->setEndValue(0.0);
        rise->setDuration(KpiEntranceMs);
        rise->setEasingCurve(QEasingCurve::OutCubic);
        // Taken once, before the first step, so each step is measured from the resting margins and
        // not from already shifted ones.
        const QMargins base = card->contentsMargins();
        QPointer<QWidget> target = card;
        connect(rise, &QVariantAnimation::valueChanged, card, [target, base](const QVariant &value) {
            if (!target)
                return;
            // At a height of 120 px the first shift is 18 px; at the end value 0 the margins are
            // back at base.
            const int shift = int(value.toDouble() * target->height());
            target->setContentsMargins(base.left(), base.top() + shift, base.right(), std::max(0, base.bottom() - shift));
        });
        group->addAnimation(rise);
    }
    auto *sequence = new QSequentialAnimationGroup(card);
    if (index > 0)
        sequence->addPause(index * KpiStaggerMs);
    // The sequence takes over the group, so DeleteWhenStopped frees the pause and the animations
    // inside the group with it.
    sequence->addAnimation(group);
    // Drawn without the effect once in place, so charts keep painting directly.
    connect(sequence, &QAbstractAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
    sequence->start(QAbstractAnimation::DeleteWhenStopped);
}

void AnalyticsDashboardView::buildFigures(const AnalyticsSummary &summary)
{
    m_wide = !Responsive::isMobile(this);
    const bool wide = m_wide;

    auto *content = new QWidget;
    content->setObjectName(u"dashboardContent"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(wide ? 24 : 12, 12, wide ? 24 : 12, 24);
    column->setSpacing(DashboardGap);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(makeRefreshButton(content, [this] { refresh(); }));
    column->addLayout(actions);
    column->addWidget(buildKpiSection(summary, wide));

    const QColor indigo = dashboardColour(ThemeColors::indigo);
    const QColor green = dashboardColour(ThemeColors::green);
    const QColor amber = dashboardColour(ThemeColors::amber);
    const QColor red = dashboardColour(ThemeColors::red);

    // The trend and hourly cards are built even without figures and then show their heading only;
    // the cards after them stay null when their list is empty and are left out.
    QWidget *trend = dashboardCard(u"Sales Trend"_s, u"Last 7 Days"_s, DashboardGlyph::trend, indigo, buildTrendContent(), content);
    QWidget *hourlyChart = nullptr;
    if (!summary.hourlyTraffic.isEmpty())
        hourlyChart = new BarChartView(DashboardCharts::hourlyTraffic(summary.hourlyTraffic), BarChartHeight);
    QWidget *hourly = dashboardCard(u"Hourly Traffic"_s, u"Today"_s, DashboardGlyph::hourly, amber, hourlyChart, content);
    QWidget *payments = summary.paymentMethods.isEmpty()
        ? nullptr
        : dashboardCard(u"Payment Methods"_s, u"Distribution"_s, DashboardGlyph::payments, green,
                        new RingChartView(DashboardCharts::paymentMethods(summary.paymentMethods), RingChartHeight), content);
    QWidget *types = summary.orderTypeBreakdown.isEmpty()
        ? nullptr
        : dashboardCard(u"Order Types"_s, u"Split"_s, DashboardGlyph::orderTypes, indigo,
                        new RingChartView(DashboardCharts::orderTypes(summary.orderTypeBreakdown), RingChartHeight), content);
    QWidget *top = summary.topItems.isEmpty() ? nullptr
                                              : dashboardCard(u"Top Sellers"_s, u"Most ordered items"_s, DashboardGlyph::topSellers, red,
                                                              new TopItemsList(DashboardCharts::topItems(summary.topItems)), content);
    QWidget *categories = summary.salesByCategory.isEmpty()
        ? nullptr
        : dashboardCard(u"Category Revenue"_s, u"Today"_s, DashboardGlyph::categories, indigo,
                        new CategorySalesBars(DashboardCharts::categorySales(summary.salesByCategory)), content);
    QWidget *staff = summary.waiterPerformance.isEmpty()
        ? nullptr
        : dashboardCard(u"Staff Performance"_s, u"Today"_s, DashboardGlyph::staff, indigo,
                        new StaffPerformanceRows(DashboardCharts::staffPerformance(summary.waiterPerformance)), content);

    const QList<QWidget *> cards{trend, hourly, payments, types, top, categories, staff};
    if (wide) {
        column->addWidget(dashboardRow({trend, hourly}, {3, 2}));
        // Without this test two null cards would still add an empty row and its 16 px gap.
        if (payments || types)
            column->addWidget(dashboardRow({payments, types}, {}));
        if (top || categories)
            column->addWidget(dashboardRow({top, categories}, {}));
        if (staff)
            column->addWidget(staff);
    } else {
        for (QWidget *card : cards) {
            if (card)
                column->addWidget(card);
        }
    }
    // Takes up the height left over, which keeps the cards together at the top.
    column->addStretch(1);
    if (!m_entranceShown) {
        // Index 0 for each: these cards fade in together, without the KPI cards' delay or slide.
        for (QWidget *card : cards) {
            if (card)
                animateEntrance(card, 0, false);
        }
    }
    m_entranceShown = true;

    // Read while the old figures are still in place, since setWidget deletes them; on the first
    // build there is nothing to keep and the page starts at the top.
    const int keep = m_scroll->widget() ? m_scroll->verticalScrollBar()->value() : 0;
    m_scroll->setWidget(content); // deletes the figures shown before
    m_scroll->verticalScrollBar()->setValue(keep);
    m_stack->setCurrentWidget(m_scroll);
}

} // namespace brivanta
