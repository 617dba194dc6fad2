/*
 * Shows the reports screen: a date range chip above four tabs, whose figures are drawn as tiles,
 * charts and ranked lists. ReportsView makes a tab's page when the tab is first shown, and
 * bindReportTab ties that page to one report provider. Each notification then passes through the
 * watcher to showLook, which picks the look and has the content rebuilt when the figures are new.
 * The range itself lives in reportDateRangeProvider: the picker sets it and the chip follows it.
 * Content is replaced whole instead of updated, also when the page crosses the mobile limit.
 */
#include "features/analytics/views/reports_view.h"

#include <algorithm>
#include <memory>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/platform/clock.h"
#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/tone_widgets.h"
#include "features/analytics/models/analytics_format.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/analytics/providers/reports_service.h"
#include "features/analytics/views/reports_view_parts.h"
#include "features/analytics/widgets/chart_views.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/list_states.h"
#include "shared/widgets/page_tabs.h"
#include "shared/widgets/stat_tile.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace ReportsGlyph {
// Private use code points, which draw as icons only in an icon font such as the one from
// AppTheme::iconFont.
constexpr QChar calendar{0xE916};
constexpr QChar revenue{0xEAF7};
constexpr QChar orders{0xE8CC};
constexpr QChar average{0xE8E5};
constexpr QChar empty{0xE24B};
} // namespace ReportsGlyph

constexpr int ReportsGap = 16;

// Uses fromRgba because QColor's constructor from a QRgb ignores the alpha byte and makes the
// colour opaque.
QColor reportsColour(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

//! A titled card around one chart or list.
QWidget *reportChartCard(const QString &title, QWidget *body, QWidget *parent)
{
    auto *card = new CardFrame(parent);
    card->setObjectName(u"reportCard"_s);
    card->setProperty("cardTitle", title);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *heading = new QLabel(title, card);
    heading->setObjectName(u"reportCardTitle"_s);
    AppTheme::setTextRole(heading, u"heading"_s);
    column->addWidget(heading);
    // Callers make the body without a parent; from here on the card owns it and deletes it with
    // itself.
    body->setParent(card);
    column->addWidget(body);
    return card;
}

//! Two cards side by side (with the given stretch) or stacked on mobile; a
//! missing card leaves the other the whole width.
QLayout *reportPair(QWidget *first, QWidget *second, bool mobile, int firstStretch = 1, int secondStretch = 1)
{
    // The cast gives both branches of the conditional one type. The layout has no parent yet, so
    // the caller must add it to a column. Stretches of 3 and 2 share 1000 px of free width as 600
    // and 400, as far as the minimum sizes allow.
    QBoxLayout *row = mobile ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    row->setSpacing(ReportsGap);
    if (first)
        row->addWidget(first, firstStretch);
    if (second)
        row->addWidget(second, secondStretch);
    return row;
}

QWidget *reportEmptyState(const QString &message, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"reportEmpty"_s);
    auto *column = new QVBoxLayout(box);
    // This stretch and the equal one at the end keep the icon and the text in the middle of the
    // height.
    column->addStretch(1);
    auto *icon = new QLabel(QString(ReportsGlyph::empty), box);
    icon->setFont(AppTheme::iconFont(48));
    icon->setAlignment(Qt::AlignCenter);
    AppTheme::setTone(icon, Tone::Secondary);
    column->addWidget(icon);
    auto *text = new QLabel(message, box);
    text->setObjectName(u"emptyText"_s);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    AppTheme::setTone(text, Tone::Secondary);
    column->addWidget(text);
    column->addStretch(1);
    return box;
}

// The page body that the tab builders fill. They cast its layout() back to QVBoxLayout without a
// check, so the layout made here has to stay of that type.
QWidget *reportColumn(QWidget *parent)
{
    auto *content = new QWidget(parent);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, ReportsGap);
    column->setSpacing(ReportsGap);
    return content;
}

// ------------------------------------------------------------------ tabs

QWidget *reportSummaryContent(const DateRangeSummary &summary, bool mobile, QWidget *parent)
{
    QWidget *content = reportColumn(parent);
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    auto *revenue = new StatTile(u"Revenue"_s, AnalyticsFormat::compactRupees(summary.revenue), ReportsGlyph::revenue,
                                 reportsColour(ThemeColors::green), content);
    auto *orders = new StatTile(u"Orders"_s, QString::number(summary.orderCount), ReportsGlyph::orders, reportsColour(ThemeColors::indigo), content);
    auto *average = new StatTile(u"Avg Order"_s, AnalyticsFormat::compactRupees(summary.avgOrderValue), ReportsGlyph::average,
                                 reportsColour(ThemeColors::amber), content);
    auto *cards = new QGridLayout;
    cards->setSpacing(ReportsGap);
    // On mobile the third tile starts a second row and leaves the cell beside it free.
    if (mobile) {
        cards->addWidget(revenue, 0, 0);
        cards->addWidget(orders, 0, 1);
        cards->addWidget(average, 1, 0);
    } else {
        cards->addWidget(revenue, 0, 0);
        cards->addWidget(orders, 0, 1);
        cards->addWidget(average, 0, 2);
        // Set only when wide: on mobile a stretched third column would take a share of the width
        // though it holds no tile.
        cards->setColumnStretch(2, 1);
    }
    cards->setColumnStretch(0, 1);
    cards->setColumnStretch(1, 1);
    column->addLayout(cards);

    // An empty list gives no card instead of an empty chart, and reportPair then leaves the width
    // to the other card. With both lists empty no pair is added and the tiles stand alone.
    QWidget *top = summary.topItems.isEmpty()
                       ? nullptr
                       : reportChartCard(u"Top Selling Items"_s,
                                         new BarChartView(ReportsCharts::topItemsBars(summary.topItems), ReportsCharts::SummaryChartHeight), content);
    QWidget *types = summary.orderTypeBreakdown.isEmpty()
                         ? nullptr
                         : reportChartCard(u"Order Types"_s,
                                           new RingChartView(ReportsCharts::orderTypeRing(summary.orderTypeBreakdown), ReportsCharts::SummaryChartHeight),
                                           content);
    if (top || types)
        column->addLayout(reportPair(top, types, mobile, 3, 2));
    // Takes up the spare height when the content is shorter than the scroll area, so the cards
    // stay at the top.
    column->addStretch(1);
    return content;
}

// Serves both the category and the staff tab: the callers turn their rows into RevenueRow first,
// and the staff flag then chooses titles, bars and ranking.
QWidget *reportRevenueContent(const QList<ReportsCharts::RevenueRow> &rows, bool staff, bool mobile, QWidget *parent)
{
    QWidget *content = reportColumn(parent);
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    QWidget *bars = reportChartCard(staff ? u"Revenue by Staff"_s : u"Revenue by Category"_s,
                                    new BarChartView(ReportsCharts::revenueBars(rows, staff), ReportsCharts::ReportChartHeight), content);
    QWidget *pie = reportChartCard(staff ? u"Orders by Staff"_s : u"Order Distribution"_s,
                                   new RingChartView(ReportsCharts::orderShareRing(rows), ReportsCharts::ReportChartHeight), content);
    column->addLayout(reportPair(bars, pie, mobile));
    column->addWidget(reportChartCard(staff ? u"Staff Leaderboard"_s : u"Category Breakdown"_s,
                                      new ReportRankedList(staff ? ReportsCharts::staffRanking(rows) : ReportsCharts::categoryRanking(rows)),
                                      content));
    column->addStretch(1);
    return content;
}

QWidget *reportPaymentContent(const QList<PaymentMethodReport> &rows, bool mobile, QWidget *parent)
{
    QWidget *content = reportColumn(parent);
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    QWidget *donut = reportChartCard(u"Payment Share"_s, new RingChartView(ReportsCharts::paymentRing(rows), ReportsCharts::ReportChartHeight), content);
    QWidget *volume = reportChartCard(u"Transaction Volume"_s,
                                      new BarChartView(ReportsCharts::paymentVolumeBars(rows), ReportsCharts::ReportChartHeight), content);
    column->addLayout(reportPair(donut, volume, mobile));
    column->addWidget(reportChartCard(u"Payment Details"_s, new ReportRankedList(ReportsCharts::paymentDetails(rows)), content));
    column->addStretch(1);
    return content;
}

//! Ties a tab page to its report: every state of the provider shows its look.
template<class T>
void bindReportTab(ReportTabPage *page, ProviderContainer &c, const FutureProvider<ReportReading<T>> &provider,
                   std::function<bool(const T &)> isEmpty, std::function<QWidget *(const T &, bool, QWidget *)> build)
{
    // The callback outlives this call and keeps plain pointers, so the container and the provider
    // must outlive the page.
    ProviderContainer *container = &c;
    const FutureProvider<ReportReading<T>> *report = &provider;
    // Only marks the report as out of date; the new figures reach the page through the watcher
    // below.
    page->setRefresh([container, report] { container->invalidate(*report); });
    // The last settled reading, shared by the builder and the watcher. The builder needs it
    // outside a notification too, when a resize rebuilds the content from the same figures.
    auto shown = std::make_shared<std::optional<ReportReading<T>>>();
    // Before the first settled reading there is nothing to draw, so a blank widget stands in and
    // rebuildContent still gets one to show.
    page->setContentBuilder([shown, build](bool mobile, QWidget *parent) -> QWidget * {
        return *shown ? build((*shown)->value, mobile, parent) : new QWidget(parent);
    });
    c.watch(provider, page, [page, shown, isEmpty](const AsyncValue<ReportReading<T>> &value) {
        // Without data isEmpty is not asked, so a first load or a failure without data does not
        // count as an empty report.
        const bool empty = value.data && isEmpty(value.data->value);
        const ListState state = listStateOf(value, empty);
        // New figures are those of a settled read; a read under way keeps
        // what is shown.
        const bool fresh = value.data && !value.loading;
        // Must come before showLook, whose rebuild reads the figures back from here through the
        // builder.
        if (fresh)
            *shown = value.data;
        // Stays empty, which hides the note, unless the data look is due and the reading carries
        // other dates than those asked for.
        QString note;
        if (*shown && (*shown)->otherDates && state == ListState::Data)
            note = ReportsCharts::otherDatesNote(*(*shown)->otherDates, (*shown)->offline);
        page->showLook(int(state), note, fresh);
    });
}

} // namespace

// ------------------------------------------------------------------ tab page

ReportTabPage::ReportTabPage(QString emptyText, QString failureText, QWidget *parent)
    : ListPageFrame(parent)
    , m_failureText(std::move(failureText))
{
    setObjectName(u"reportTabPage"_s);
    // The Refresh of every list page, where every list page has it, with F5
    // on the tab doing the same.
    m_refresh = ListPageFrame::setRefresh([this] {
        // Looked up at the click, because the button is made before bindReportTab hands over the
        // callback; until then a click does nothing.
        if (m_onRefresh)
            m_onRefresh();
    });
    addToBarEnd(m_refresh);
    m_note = new QLabel(this);
    m_note->setObjectName(u"otherDatesNote"_s);
    m_note->setWordWrap(true);
    AppTheme::setTone(m_note, Tone::Warning);
    m_note->hide();
    barLayout()->addWidget(m_note);

    setEmptyView(reportEmptyState(emptyText, statesView()));
    m_scroll = new QScrollArea(statesView());
    m_scroll->setObjectName(u"reportScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the page's width; only its height scrolls.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDataView(m_scroll);
}

// Hides the base method of the same name, which the constructor therefore calls as
// ListPageFrame::setRefresh to get the button. This one only swaps the callback.
void ReportTabPage::setRefresh(std::function<void()> refresh)
{
    // "Retry" and the button run m_onRefresh.
    m_onRefresh = std::move(refresh);
}

void ReportTabPage::setContentBuilder(std::function<QWidget *(bool, QWidget *)> build)
{
    m_build = std::move(build);
}

void ReportTabPage::showLook(int listState, const QString &note, bool newFigures)
{
    // The look arrives as an int cast from ListState by the watcher and is turned back here, so
    // callers must pass one of its values.
    const auto state = ListState(listState);
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    // The empty look has no refresh: only a new range, a branch or an outside
    // change reads it again.
    m_refresh->setVisible(state == ListState::Data);
    // A notification without new figures keeps the content, and with it the scroll position; the
    // first data look builds it in any case. The rebuild comes before showList, so the page does
    // not come forward with the old figures.
    if (state == ListState::Data && (newFigures || !m_content))
        rebuildContent();
    showList(state, m_failureText);
}

void ReportTabPage::rebuildContent()
{
    if (!m_build)
        return;
    // Read before the swap, since setWidget puts the scroll bars back to 0.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // Remembered so that resizeEvent can tell when the layout on screen no longer suits the width.
    m_builtMobile = Responsive::isMobile(this);
    QWidget *next = m_build(m_builtMobile, m_scroll);
    next->setObjectName(u"reportContent"_s);
    // takeWidget gives the ownership back, so the old content has to be deleted here; the first
    // time it returns null, which delete ignores.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(next);
    m_content = next;
    ++m_contentBuilds;
    // setValue keeps within the bar's range: a position of 900 ends at 400 if the new content
    // scrolls no further than that.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

void ReportTabPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the mobile limit is crossed; within one layout the cards follow the width
    // by themselves. Before the first content there is nothing to rebuild.
    if (m_content && Responsive::isMobile(this) != m_builtMobile)
        rebuildContent();
}

// ------------------------------------------------------------------ screen

ReportsView::ReportsView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_c(container)
{
    setObjectName(u"reportsView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *title = new QLabel(u"Reports"_s, this);
    AppTheme::setTextRole(title, u"title"_s);
    header->addWidget(title, 1);
    m_chip = new QPushButton(this);
    m_chip->setObjectName(u"rangeChip"_s);
    m_chip->setCursor(Qt::PointingHandCursor);
    m_chip->setProperty("tint", AppTheme::accent());
    m_chip->setProperty("radius", -1);
    AppTheme::setSurface(m_chip, Surface::Tinted);
    m_chip->setFont(AppTheme::font(13, QFont::DemiBold));
    // Starts the picker as a coroutine, so the click returns at once while the choice is still
    // open.
    connect(m_chip, &QPushButton::clicked, this, [this] { runLogged(u"Pick Report Range"_s, pickDateRange()); });
    header->addWidget(m_chip, 0);
    column->addLayout(header);

    m_tabs = new PageTabs(this);
    m_tabs->setObjectName(u"reportTabs"_s);
    for (const QString &name : {u"Summary"_s, u"Categories"_s, u"Staff"_s, u"Payments"_s}) {
        // A holder per tab; its page is built the first time the tab shows.
        auto *holder = new QWidget(m_tabs);
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_tabs->addTab(holder, name);
        // A null entry per tab keeps the indexes of m_pages equal to those of the tabs, and marks
        // the page as not yet built.
        m_pages.append(nullptr);
    }
    column->addWidget(m_tabs, 1);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { ensureTab(index); });

    m_c.watch(reportDateRangeProvider, this, [this](const ReportDateRange &range) { m_chip->setText(ReportsCharts::rangeText(range)); });
    // The first tab became current while the tabs were being added, before the signal was
    // connected, so its page has to be asked for here.
    ensureTab(0);

    m_dayTimer = new QTimer(this);
    // Fires once, as each wait is worked out afresh from the clock; the handler must arm it again
    // or the checks would end after one day.
    m_dayTimer->setSingleShot(true);
    connect(m_dayTimer, &QTimer::timeout, this, [this] {
        followReportCalendar(m_c);
        scheduleDayCheck();
    });
    scheduleDayCheck();
}

QString ReportsView::rangeText() const
{
    return m_chip->text();
}

// Null for a tab not opened yet, and also for an index out of range, as QList::value then returns
// a default value.
ReportTabPage *ReportsView::tabPage(int index) const
{
    return m_pages.value(index);
}

void ReportsView::ensureTab(int index)
{
    // Keeps a page once it is built, so its provider is watched only once. QTabWidget reports -1
    // when no tab is current, which is turned away here as well.
    if (index < 0 || index >= m_pages.size() || m_pages.at(index))
        return;
    QWidget *holder = m_tabs->widget(index);
    ReportTabPage *page = nullptr;
    // The cases follow the order of the tab names in the constructor, with Payments as the
    // default; a tab added or moved there has to be changed here too.
    switch (index) {
    case 0:
        page = new ReportTabPage(u"No summary data"_s, u"Failed to load summary"_s, holder);
        // The summary does not count as empty: a range without orders still shows its tiles, with
        // zeros.
        bindReportTab<DateRangeSummary>(
            page, m_c, reportSummaryProvider, [](const DateRangeSummary &) { return false; },
            [](const DateRangeSummary &summary, bool mobile, QWidget *parent) { return reportSummaryContent(summary, mobile, parent); });
        break;
    case 1:
        page = new ReportTabPage(u"No category data"_s, u"Failed to load categories"_s, holder);
        bindReportTab<QList<CategoryPerformance>>(
            page, m_c, categoryPerformanceProvider, [](const QList<CategoryPerformance> &rows) { return rows.isEmpty(); },
            [](const QList<CategoryPerformance> &rows, bool mobile, QWidget *parent) {
                return reportRevenueContent(ReportsCharts::revenueRows(rows), false, mobile, parent);
            });
        break;
    case 2:
        page = new ReportTabPage(u"No staff data"_s, u"Failed to load staff"_s, holder);
        bindReportTab<QList<StaffPerformance>>(
            page, m_c, staffPerformanceProvider, [](const QList<StaffPerformance> &rows) { return rows.isEmpty(); },
            [](const QList<StaffPerformance> &rows, bool mobile, QWidget *parent) {
                return reportRevenueContent(ReportsCharts::revenueRows(rows), true, mobile, parent);
            });
        break;
    default:
        page = new ReportTabPage(u"No payment data"_s, u"Failed to load payments"_s, holder);
        bindReportTab<QList<PaymentMethodReport>>(
            page, m_c, paymentMethodsReportProvider, [](const QList<PaymentMethodReport> &rows) { return rows.isEmpty(); },
            [](const QList<PaymentMethodReport> &rows, bool mobile, QWidget *parent) { return reportPaymentContent(rows, mobile, parent); });
        break;
    }
    holder->layout()->addWidget(page);
    // Marks the tab as built, so coming back to it finds this page instead of making a second one.
    m_pages[index] = page;
}

void ReportsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor only arms the timer, so the first check comes from here, and each later
    // showing repeats it.
    followReportCalendar(m_c);
}

void ReportsView::scheduleDayCheck()
{
    // Just after the clock's next midnight; a later check (the window coming
    // back, the page shown) covers a clock that jumps.
    const QDateTime now = m_c.read(clockProvider)->now();
    // One second past midnight, so the date has surely changed when the timer fires. At 23:50:00
    // the wait is 601 seconds.
    const QDateTime next(now.date().addDays(1), QTime(0, 0, 1));
    // The lower bound stops the timer from firing in a tight loop, and the upper one, 86,400,000
    // ms, fits the int that start takes. A 25-hour day may be cut to 24 hours: that check comes
    // early and arms another for the rest.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(next), 1000, 24LL * 3600 * 1000);
    m_dayTimer->start(int(wait));
}

QCoro::Task<> ReportsView::pickDateRange()
{
    // The view may be destroyed while the picker is open, so what follows the co_await uses this
    // local pointer and not m_c.
    ProviderContainer *container = &m_c;
    const ReportDateRange current = m_c.read(reportDateRangeProvider);
    const QDate today = m_c.read(clockProvider)->now().date();
    // The stored ends are turned into local days, so that the picker opens on the dates the user
    // sees. Days from 1 January 2023 up to today are on offer.
    const DayRange shown{current.start.toLocalTime().date(), current.end.toLocalTime().date()};
    QCoro::Task<std::optional<DayRange>> picking = pickDayRange(m_c.read(datePickerProvider), QPointer<QWidget>(this), shown, DayRange{QDate(2023, 1, 1), today});
    const std::optional<DayRange> picked = co_await std::move(picking);
    // Closing the picker without a choice leaves the range, and so the reports, as they were.
    if (!picked)
        co_return;
    // Both ends are stored as the local midnight that begins the day: 1 to 7 March becomes 1 March
    // 00:00 and 7 March 00:00, so the end is not the last moment of its day.
    container->set(reportDateRangeProvider, ReportDateRange{QDateTime(picked->first, QTime(0, 0)), QDateTime(picked->last, QTime(0, 0)), true});
}

} // namespace brivanta
