/*
 * Decides which look a list has and shows it, and supplies the loading blocks and refresh button
 * that go with it. listStateOf reduces the flags of a read to one ListState; ListStatesView
 * remembers that state and picks the stack's current widget from it, both when the state changes
 * and when a view is replaced. SkeletonBlock repaints itself on a timer between its show and hide
 * events, taking its position from the clock, not from a counter.
 */
#include "shared/widgets/list_states.h"

#include <QDateTime>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/tone_widgets.h"

namespace brivanta {

namespace {
constexpr int shimmerPeriodMs = 1200;
constexpr QChar refreshGlyph{0xE5D5};
} // namespace

// The order of the tests decides. Rows from an earlier read with loading and an old error set give
// Data, so a retry keeps them on screen; once loading ends with the error still set, the result is
// Error. With an error and no rows, Error stays during the retry unless showsLoading is set.
ListState listStateOf(bool showsLoading, bool loading, bool hasError, bool hasData, bool empty)
{
    if (showsLoading)
        return ListState::Loading;
    if (hasError && !(loading && hasData))
        return ListState::Error;
    // No error and no data means the first read has not delivered yet, so empty is not consulted
    // before there is data to judge.
    if (!hasData)
        return ListState::Loading;
    return empty ? ListState::Empty : ListState::Data;
}

ListStatesView::ListStatesView(QWidget *parent)
    : QStackedWidget(parent)
{
    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("loadFailure"));
    auto *column = new QVBoxLayout(m_failure);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    m_error = new QLabel(m_failure);
    m_error->setObjectName(QStringLiteral("failedText"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    AppTheme::setTextRole(m_error, QStringLiteral("body"));
    column->addWidget(m_error);
    m_retry = new ToneButton(QStringLiteral("Retry"), StatusTone::Accent, ToneButton::Look::Tinted, m_failure);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->hide();
    connect(m_retry, &QPushButton::clicked, this, [this] {
        // The action is looked up at the click, so a later setRetry takes effect without
        // connecting again.
        if (m_retryAction)
            m_retryAction();
    });
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The failure look joins the stack first because showCurrentLook falls back on it, and
    // setLoadingView below already calls that.
    addWidget(m_failure);
    // Until the page gives its own placeholder, a spinner in the middle.
    auto *loading = new QWidget;
    (new QVBoxLayout(loading))->addWidget(new ProgressSpinner(32, loading), 0, Qt::AlignCenter);
    setLoadingView(loading);
}

void ListStatesView::setRetry(std::function<void()> retry)
{
    m_retryAction = std::move(retry);
    m_retry->setVisible(bool(m_retryAction));
}

// The slot is one of the three view members, passed by reference so that it can be replaced here.
// The stack takes ownership of the view, which must not be the one already in the slot, since that
// one is about to be deleted.
void ListStatesView::place(QWidget *&slot, QWidget *view)
{
    if (slot) {
        removeWidget(slot);
        // removeWidget only takes the view out of the stack, so it still has to be deleted. Doing
        // so later lets a view whose own signal led here finish its handler.
        slot->deleteLater();
    }
    slot = view;
    addWidget(view);
    // A look replaced while it is shown is shown again as it now is.
    showCurrentLook();
}

void ListStatesView::setLoadingView(QWidget *view)
{
    place(m_loading, view);
}

void ListStatesView::setEmptyView(QWidget *view)
{
    place(m_empty, view);
}

void ListStatesView::setDataView(QWidget *view)
{
    place(m_data, view);
}

void ListStatesView::showState(ListState state, const QString &errorText)
{
    m_state = state;
    // Leaving Error clears the label, so an old failure text cannot show when the failure look
    // serves as the fallback.
    m_error->setText(state == ListState::Error ? errorText : QString());
    showCurrentLook();
}

void ListStatesView::showCurrentLook()
{
    QWidget *shown = nullptr;
    switch (m_state) {
    case ListState::Loading:
        shown = m_loading;
        break;
    case ListState::Error:
        shown = m_failure;
        break;
    case ListState::Empty:
        shown = m_empty ? m_empty : m_data;
        break;
    case ListState::Data:
        shown = m_data;
        break;
    }
    // A state whose view was not given yet, such as Data before setDataView, shows the failure
    // look with no text.
    setCurrentWidget(shown ? shown : m_failure);
}

QString ListStatesView::errorText() const
{
    return m_state == ListState::Error ? m_error->text() : QString();
}

SkeletonBlock::SkeletonBlock(int radius, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
{
    // Clicks pass through the block to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SkeletonBlock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    const QColor base = AppTheme::wash(AppTheme::textSecondary(), Wash::Medium);
    p.fillPath(shape, base);
    if (PerformanceUtils::shouldReduceAnimations())
        return;
    // A light band crossing the block once per period.
    const double phase = double(QDateTime::currentMSecsSinceEpoch() % shimmerPeriodMs) / shimmerPeriodMs;
    // For a block 200 px wide the band is 80 px and x runs from -80 to 280, so it enters and
    // leaves wholly outside the block. At 60 px wide, 40 percent would be 24, and the minimum of
    // 40 applies.
    const double band = std::max(40.0, width() * 0.4);
    const double x = -band + phase * (width() + 2 * band);
    QLinearGradient sweep(x, 0, x + band, 0);
    const QColor shine = withOpacity(AppTheme::cardColor(), 0.55);
    sweep.setColorAt(0, Qt::transparent);
    sweep.setColorAt(0.5, shine);
    sweep.setColorAt(1, Qt::transparent);
    p.fillPath(shape, sweep);
}

void SkeletonBlock::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The id guards against a second timer when a show event arrives while one runs; hideEvent
    // sets it back to 0 so that the next show starts again.
    if (!m_timerId && !PerformanceUtils::shouldReduceAnimations())
        m_timerId = startTimer(50);
}

void SkeletonBlock::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void SkeletonBlock::timerEvent(QTimerEvent *)
{
    update();
}

// The button is created as a child of the page but put in no layout. Both connections hold their
// own copy of refresh and call it without a check, so it must hold a function.
QPushButton *makeRefreshButton(QWidget *page, std::function<void()> refresh)
{
    auto *button = new ToneButton(QStringLiteral("Refresh"), StatusTone::Accent, ToneButton::Look::Tinted, page);
    button->setObjectName(QStringLiteral("refreshButton"));
    button->setGlyph(refreshGlyph);
    QObject::connect(button, &QPushButton::clicked, page, [refresh] { refresh(); });
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), page);
    // F5 works while the focus is in the page or one of its children, so several pages in one
    // window can each have their own.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, page, [refresh] { refresh(); });
    return button;
}

} // namespace brivanta
