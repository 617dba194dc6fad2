/*
 * Builds a scrolling page of cards and the pieces such pages use: a clickable card, the frame of a
 * form editor, a placeholder grid and an empty view. setUpList has to run before either showList,
 * because it creates the grid and scroll area they work on. The showList that takes a count keeps
 * the row builder, and movements of the scroll bar then lead through buildWhileNearEnd to
 * buildCardsUpTo, which continues from the number of items in the grid. The showList that takes
 * finished cards drops the builder, so scrolling adds nothing. Editors call scrolledForm, fill its
 * column, then call finishScrolledForm.
 */
#include "shared/widgets/card_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/widgets/tone_widgets.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/responsive_grid.h"
#include "shared/widgets/round_badge.h"
#include "shared/widgets/whole_form_scroll_area.h"

namespace brivanta {

ClickableCard::ClickableCard(QWidget *parent)
    : QFrame(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ClickableCard::setBorderColor(std::function<QColor()> color, int width)
{
    m_border = std::move(color);
    m_borderWidth = width;
    update();
}

void ClickableCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the rectangle shrinks by half the border on each side (0.5
    // px for width 1); otherwise the outer half of the stroke would be clipped.
    const QRectF r = QRectF(rect()).adjusted(m_borderWidth / 2.0, m_borderWidth / 2.0, -m_borderWidth / 2.0, -m_borderWidth / 2.0);
    p.setPen(QPen(m_border ? m_border() : AppTheme::borderOverlay(), m_borderWidth));
    p.setBrush(AppTheme::cardColor());
    p.drawRoundedRect(r, 16, 16);
}

void ClickableCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // The widget that took the press also gets the release, even with the pointer elsewhere, so
    // the position test drops a press that was dragged off the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

CardPage::CardPage(ProviderContainer &container, QWidget *parent)
    : ListPageFrame(parent)
    , m_c(container)
{
}

void CardPage::setUpList(std::function<int(double)> columns, double aspectRatio, QWidget *loadingView, QWidget *emptyView, const QString &addText,
                              std::function<void()> onAdd, std::function<void()> onRefresh)
{
    setLoadingView(loadingView);
    setEmptyView(emptyView);
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("listArea"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid = new ResponsiveGrid(std::move(columns));
    m_grid->setObjectName(QStringLiteral("cardGrid"));
    m_grid->setAspectRatio(aspectRatio);
    area->setWidget(m_grid);
    area->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the background fill of its widget on.
    m_grid->setAutoFillBackground(false);
    setDataView(area);
    m_area = area;
    // Queued: the next cards are built after the scroll area has finished
    // laying out the ones it was given, never inside that layout.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &CardPage::buildWhileNearEnd, Qt::QueuedConnection);
    // The range also changes when the window is resized or a batch is added, while the value may
    // stay put. Listening to it lets a short list grow, batch after batch, until enough cards lie
    // below the visible part.
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CardPage::buildWhileNearEnd, Qt::QueuedConnection);

    if (onRefresh)
        addToBarEnd(setRefresh(std::move(onRefresh)));

    // With an empty text m_add stays null, which is why both showList methods test it.
    if (!addText.isEmpty())
        m_add = setAddButton(addText, std::move(onAdd));
}

void CardPage::showList(ListState state, const QString &errorText, const QList<QWidget *> &cards)
{
    // A builder left from an earlier counted list would let a scroll append its rows below these
    // finished cards.
    m_buildCard = nullptr;
    m_cardCount = state == ListState::Data ? static_cast<int>(cards.size()) : 0;
    if (state == ListState::Data)
        m_grid->setItems(cards);
    else
        qDeleteAll(cards);
    ListPageFrame::showList(state, errorText);
    if (m_add)
        m_add->raise();
}

void CardPage::showList(ListState state, const QString &errorText, int count, std::function<QWidget *(int)> build, ListReach reach)
{
    QScrollBar *bar = m_area->verticalScrollBar();
    // Both values are read before the grid is emptied, since the item count is 0 afterwards. A
    // state without data empties the grid too, so Kept after it finds 0 and starts with one batch.
    const int reached = static_cast<int>(m_grid->items().size());
    const int scrolled = bar->value();
    const bool data = state == ListState::Data;
    m_cardCount = data ? count : 0;
    // Count and builder have to be in place before buildCardsUpTo reads them; a null builder also
    // stops buildWhileNearEnd.
    m_buildCard = data ? std::move(build) : nullptr;
    m_grid->setItems({});
    if (data)
        buildCardsUpTo(reach == ListReach::Kept ? std::max(reached, cardBatch) : cardBatch);
    ListPageFrame::showList(state, errorText);
    if (m_add)
        m_add->raise();
    if (reach == ListReach::FromTop) {
        bar->setValue(0);
        return;
    }
    // The grid's new height reaches the scroll bar once the area has laid it
    // out: the position is put back after that.
    QPointer<QScrollBar> kept = bar;
    // The timer is dropped if the page goes first, and the pointer covers the bar going alone.
    // setValue clamps to the range, so a list that became shorter ends up at its bottom.
    QTimer::singleShot(0, this, [kept, scrolled] {
        if (kept)
            kept->setValue(scrolled);
    });
}

void CardPage::buildCardsUpTo(int wanted)
{
    const int built = static_cast<int>(m_grid->items().size());
    // With 130 rows, 120 built and 180 wanted, this gives 130, so rows 120 to 129 are built. A
    // count of 0 returns below.
    const int end = std::min(wanted, m_cardCount);
    if (!m_buildCard || built >= end)
        return;
    QList<QWidget *> more;
    more.reserve(end - built);
    for (int row = built; row < end; ++row)
        more.append(m_buildCard(row));
    m_grid->appendItems(more);
}

void CardPage::buildWhileNearEnd()
{
    // The call arrives queued, so the list may have changed state or lost its builder since the
    // scroll bar sent its signal.
    if (listState() != ListState::Data || !m_buildCard)
        return;
    const QScrollBar *bar = m_area->verticalScrollBar();
    // Near the end: less than a screen of cards left below what is shown.
    // A list that does not fill the area yet has no range and gets more.
    if (bar->value() < bar->maximum() - std::max(bar->pageStep(), 200))
        return;
    buildCardsUpTo(static_cast<int>(m_grid->items().size()) + cardBatch);
}

int CardPage::cardCount() const
{
    return listState() == ListState::Data ? m_cardCount : 0;
}

QList<QWidget *> CardPage::cards() const
{
    QList<QWidget *> out;
    if (listState() != ListState::Data)
        return out;
    for (const QPointer<QWidget> &card : m_grid->items()) {
        // The grid holds guarded pointers, and a card deleted elsewhere is skipped. The result can
        // then be shorter than the grid's item list, and an index in it need not be the row
        // number.
        if (card)
            out.append(card);
    }
    return out;
}

QToolButton *glyphButton(QChar glyph, StatusTone tone, const QString &name, QWidget *parent, int size, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFixedSize(size, size);
    button->setProperty("iconButton", true);
    button->setAutoRaise(true);
    // Integer arithmetic: size 36 gives 15, raised to 18, while size 52 gives 22.
    button->setFont(AppTheme::iconFont(std::max(18, size * 44 / 100)));
    button->setText(QString(glyph));
    AppTheme::setToneColor(button, toneColor(tone));
    return button;
}

namespace EditorForm {

QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("editorTitle"));
    AppTheme::setTextRole(label, QStringLiteral("title"));
    return label;
}

namespace {

QScrollArea *setUpScrollArea(QScrollArea *scroll)
{
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace

QScrollArea *scrollArea(QWidget *parent)
{
    return setUpScrollArea(new QScrollArea(parent));
}

// The buttons are neither placed in a layout nor connected here; the caller does both.
std::pair<ToneButton *, ToneButton *> buttons(const QString &saveText, QWidget *parent)
{
    auto *cancel = new ToneButton(QStringLiteral("Cancel"), StatusTone::Muted, ToneButton::Look::Outlined, parent);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *save = new ToneButton(saveText, StatusTone::Accent, ToneButton::Look::Filled, parent);
    save->setObjectName(QStringLiteral("saveButton"));
    return {cancel, save};
}

// `body` must not have a layout yet. `inner` has no parent until finishScrolledForm hands it to
// the scroll area, so the two calls belong together.
ScrolledForm scrolledForm(QWidget *body)
{
    ScrolledForm form;
    form.outer = new QVBoxLayout(body);
    form.outer->setContentsMargins(0, 0, 0, 0);
    form.scroll = setUpScrollArea(new WholeFormScrollArea(body));
    // The fields follow the dialog's width; only the height may scroll.
    form.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form.inner = new QWidget;
    form.column = new QVBoxLayout(form.inner);
    form.column->setContentsMargins(24, 20, 24, 12);
    form.column->setSpacing(12);
    return form;
}

std::pair<ToneButton *, ToneButton *> finishScrolledForm(const ScrolledForm &form, QWidget *body, const QString &saveText, bool spread)
{
    // Takes the spare height and keeps the fields at the top; a field added to the column later
    // would land below it.
    form.column->addStretch(1);
    form.scroll->setWidget(form.inner);
    form.outer->addWidget(form.scroll, 1);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(24, 8, 24, 16);
    // Without `spread` this stretch pushes both buttons to the end at their own width; with it,
    // their equal stretch factors divide the bar.
    if (!spread)
        bar->addStretch(1);
    const auto pair = buttons(saveText, body);
    bar->addWidget(pair.first, spread ? 1 : 0);
    bar->addWidget(pair.second, spread ? 1 : 0);
    form.outer->addLayout(bar);
    return pair;
}

} // namespace EditorForm

QLineEdit *CardPage::addSearchBox(const QString &hint, const QString &name, std::function<void(const QString &)> onChange)
{
    auto *box = new FilledField(hint, this, QChar(0xE8B6));
    box->setFixedHeight(52);
    box->edit()->setObjectName(name);
    barLayout()->addWidget(box);
    // textChanged also fires when code sets the text, so `onChange` hears of that too. It is
    // called untested and must not be empty.
    connect(box->edit(), &QLineEdit::textChanged, this, [onChange](const QString &text) { onChange(text); });
    return box->edit();
}

QWidget *skeletonGrid(std::function<int(double)> columns, double aspectRatio, int count, QList<int> blocks)
{
    auto *grid = new ResponsiveGrid(std::move(columns));
    grid->setObjectName(QStringLiteral("skeletonGrid"));
    grid->setAspectRatio(aspectRatio);
    QList<QWidget *> cards;
    for (int i = 0; i < count; ++i) {
        auto *card = new CardFrame(nullptr, 16);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
        for (int height : blocks) {
            auto *block = new SkeletonBlock(6, card);
            block->setFixedHeight(height);
            column->addWidget(block);
        }
        // Keeps the fixed-height blocks together at the top of the card.
        column->addStretch(1);
        cards.append(card);
    }
    grid->setItems(cards);
    // Shown in a frame that clips it: the placeholder neither scrolls nor
    // makes the window taller.
    auto *frame = new QScrollArea;
    frame->setObjectName(QStringLiteral("skeletonArea"));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->setWidgetResizable(true);
    frame->setFocusPolicy(Qt::NoFocus);
    frame->viewport()->setAutoFillBackground(false);
    frame->setWidget(grid);
    return frame;
}

QWidget *emptyState(QChar glyph, const QString &title, const QString &line, const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // One part of the spare height goes above and two below: of 300 px, 100 and 200, so the
    // content sits above the middle.
    column->addStretch(1);
    column->addWidget(new RoundBadge(glyph, StatusTone::Accent, 96, box), 0, Qt::AlignHCenter);
    auto *heading = new QLabel(title, box);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    AppTheme::setTextRole(heading, QStringLiteral("title"));
    column->addWidget(heading);
    auto *below = new QLabel(line, box);
    below->setObjectName(QStringLiteral("emptyLine"));
    below->setAlignment(Qt::AlignCenter);
    below->setWordWrap(true);
    AppTheme::setTextRole(below, QStringLiteral("secondary"));
    column->addWidget(below);
    column->addStretch(2);
    return box;
}

} // namespace brivanta
