/*
 * Shows one day's reservations and lets the user change the day, add or edit a booking and set its
 * status. The providers hold the data: the constructor watches the selected day and the
 * reservation list, and render() rebuilds the content from the current list, as cards on a mobile
 * layout or as a list beside a detail pane otherwise. User actions run as coroutines that change a
 * provider or call the service and then invalidate the list, so the widgets are not patched in
 * place. The view's own state is the selected reservation, which select() changes and
 * keepSelectionInList() brings in line with newly loaded data.
 */
#include "features/crm/views/reservations_view.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/crm/providers/reservations_service.h"
#include "features/crm/views/guest_widgets.h"
#include "core/network/api_error_message.h"
#include "features/crm/views/reservation_dialog.h"
#include "shared/widgets/date_forms.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/sideways_strip.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace ReservationsGlyph {
constexpr QChar event{0xE878};
constexpr QChar add{0xE145};
constexpr QChar edit{0xE3C9};
constexpr QChar empty{0xE616};
constexpr QChar select{0xE7FD};
constexpr QChar calendar{0xE916};
constexpr QChar time{0xE192};
constexpr QChar people{0xE7FB};
constexpr QChar phone{0xE0CD};
constexpr QChar mail{0xE0BE};
constexpr QChar table{0xE56C};
constexpr QChar notes{0xE26C};
} // namespace ReservationsGlyph

// The list pane's share of the window's width in the split view: a 1200 px window gives it 456 px.
constexpr double ListShare = 0.38;

// A booking at 19:00 for four reads "19:00 · 4 guests".
QString summaryOf(const Reservation &r)
{
    return u"%1 · %2 guests"_s.arg(r.time).arg(r.partySize);
}

// "anna" gives "A"; a booking without a name gets "G", so the avatar is not blank.
QString avatarLetter(const Reservation &r)
{
    return r.customerName.isEmpty() ? u"G"_s : r.customerName.left(1).toUpper();
}

//! A pill: the status in its colour on a light tint of it.
QLabel *statusPill(const QString &status, QWidget *parent)
{
    auto *pill = new QLabel(status, parent);
    pill->setObjectName(u"statusPill"_s);
    pill->setFont(AppTheme::font(11, QFont::Bold));
    pill->setContentsMargins(10, 3, 10, 3);
    // Tint and text take the same colour from statusColor(), so a pill matches the chip that sets
    // the same status.
    pill->setProperty("tint", ReservationsView::statusColor(status));
    pill->setProperty("radius", -1);
    AppTheme::setSurface(pill, Surface::Tinted);
    AppTheme::setToneColor(pill, ReservationsView::statusColor(status));
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return pill;
}

//! A tile, card or pane row that reacts to a click.
class Tappable : public CardFrame
{
public:
    // An empty function makes the frame inert: it keeps the normal cursor and ignores clicks,
    // which is how the mobile cards use it.
    Tappable(std::function<void()> onTap, QWidget *parent)
        : CardFrame(parent, 14)
        , m_onTap(std::move(onTap))
    {
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The tap counts on release and only inside the frame, so dragging off before letting go
        // cancels it. Nothing should follow the call to m_onTap(): for a list tile it runs
        // select(), which renders again and may replace the very tile this event belongs to.
        if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

QWidget *detailRow(QChar icon, const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"detailRow"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    auto *glyph = new QLabel(QString(icon), row);
    glyph->setFont(AppTheme::iconFont(18));
    AppTheme::setTone(glyph, Tone::Secondary);
    auto *caption = new QLabel(label, row);
    caption->setObjectName(u"detailLabel"_s);
    // A fixed caption width lines the values up in one column across the rows of the detail panel;
    // long values wrap beside it.
    caption->setFixedWidth(80);
    AppTheme::setTone(caption, Tone::Secondary);
    auto *shown = new QLabel(value, row);
    shown->setObjectName(u"detailValue"_s);
    shown->setFont(AppTheme::font(14, QFont::Bold));
    shown->setWordWrap(true);
    layout->addWidget(glyph);
    layout->addWidget(caption);
    layout->addWidget(shown, 1);
    return row;
}

// The scroll area takes ownership of the content, which is why callers may build it without a
// parent. The content follows the viewport's width and scrolls vertically, with the horizontal bar
// switched off.
QScrollArea *scrollOf(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// Maps a status to the colour shared by pills and chips. Cancelled and no-show look alike, and any
// status not named here, including text this code does not know, gets the warning colour instead
// of failing.
QColor ReservationsView::statusColor(const QString &status)
{
    if (status == ReservationStatuses::confirmed)
        return toneColor(StatusTone::Success);
    if (status == ReservationStatuses::seated)
        return toneColor(StatusTone::Info);
    if (status == ReservationStatuses::completed)
        return toneColor(StatusTone::Muted);
    if (status == ReservationStatuses::cancelled || status == ReservationStatuses::noShow)
        return toneColor(StatusTone::Danger);
    return toneColor(StatusTone::Warning);
}

// Builds the parts that stay for the view's lifetime: header, tools and the list frame. The
// reservations themselves come later through render(). The frame is created first because the
// refresh button is made from it.
ReservationsView::ReservationsView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"reservationsView"_s);
    m_list = new ListPageFrame(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 0);
    column->setSpacing(12);

    // Title and tools side by side once there is room, else the tools under
    // the title; it starts stacked so a phone-wide window is never widened
    // before the first resize.
    m_header = new QBoxLayout(QBoxLayout::TopToBottom);
    m_header->setSpacing(10);
    auto *title = new QLabel(u"Reservations"_s, this);
    AppTheme::setTextRole(title, u"title"_s);
    m_header->addWidget(title, 1);
    auto *tools = new QWidget(this);
    auto *header = new QHBoxLayout(tools);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    header->addStretch(1);
    m_dayChip = new QPushButton(tools);
    m_dayChip->setObjectName(u"dayChip"_s);
    m_dayChip->setCursor(Qt::PointingHandCursor);
    m_dayChip->setProperty("tint", AppTheme::accent());
    m_dayChip->setProperty("radius", -1);
    AppTheme::setSurface(m_dayChip, Surface::Tinted);
    connect(m_dayChip, &QPushButton::clicked, this, [this] { runLogged(u"Pick Reservation Day"_s, pickDate()); });
    header->addWidget(m_dayChip);
    // Refreshing just invalidates the provider; the new result comes back through the watch at the
    // end of this constructor.
    header->addWidget(m_list->setRefresh([this] { m_container.invalidate(reservationsProvider); }, this));
    auto *add = new ToneButton(QString(), StatusTone::Accent, ToneButton::Look::Filled, this);
    add->setObjectName(u"addReservationButton"_s);
    add->setGlyph(ReservationsGlyph::add);
    add->setToolTip(u"New Reservation"_s);
    connect(add, &QPushButton::clicked, this, [this] { runLogged(u"New Reservation"_s, showReservationDialog()); });
    header->addWidget(add);
    m_header->addWidget(tools);
    column->addLayout(m_header);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    AppTheme::setSurface(divider, Surface::Divider);
    column->addWidget(divider);

    column->addWidget(m_list, 1);

    // Both watches are registered last because their callbacks use m_dayChip, m_header and m_list,
    // or lead to code that does. The view is passed as their owner.
    m_container.watch(selectedReservationDateProvider, this, [this](const QDateTime &day) {
        m_dayChip->setText(QString(ReservationsGlyph::calendar) + u"  "_s + DateForms::shortDay(day.date()));
    });
    // The value handed over is ignored, since render() reads the provider itself; that way
    // select() and resizeEvent() can call it without having a list at hand.
    m_container.watch(reservationsProvider, this, [this](const AsyncValue<QList<Reservation>> &) { render(); });
}

// Rebuilds the whole data view from the provider's current value. It runs when the list changes,
// when the selection changes and when the window crosses between the mobile and the split layout.
// In states other than Data no new view is built and only the state passed to showList() changes.
void ReservationsView::render()
{
    const AsyncValue<QList<Reservation>> value = m_container.read(reservationsProvider);
    // The day's empty look is drawn inside the list, beside the day's tools.
    const ListState state = listStateOf(value, false);
    if (state == ListState::Data) {
        const bool mobile = Responsive::isMobile(this);
        // Remembers which layout was built, so that resizeEvent() can tell when it no longer fits
        // the window.
        m_shownMobile = mobile;
        m_list->setDataView(mobile ? buildMobileList(*value.data) : buildSplitView(*value.data));
        // The selection shows only in the split view, so it is checked only there, and after the
        // build, because a correction is scheduled as another render.
        if (!mobile)
            keepSelectionInList(*value.data);
    }
    m_list->showList(state, u"Failed to load"_s);
}

void ReservationsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // At 559 px the tools sit under the title, from 560 px beside it.
    m_header->setDirection(width() < 560 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // m_shownMobile is empty until data has been shown, so earlier resizes build nothing. After
    // that a full rebuild happens only when the layout kind flips; other resizes just adjust the
    // list pane, which avoids recreating every row while the window is dragged.
    if (m_shownMobile && *m_shownMobile != Responsive::isMobile(this))
        render();
    else
        followWindowWidth();
}

// Measures the top-level window rather than this view, so the pane's width does not depend on what
// else the page holds. The fraction is dropped: 1280 px gives 486. Without a list pane there is
// nothing to do.
void ReservationsView::followWindowWidth()
{
    if (m_listPane)
        m_listPane->setFixedWidth(int(window()->width() * ListShare));
}

QString ReservationsView::bookedElsewhereText(const QDate &day)
{
    return u"Reservation saved for %1. Choose that day to see it."_s.arg(DateForms::shortDay(day));
}

QWidget *ReservationsView::buildEmptyState(QWidget *parent)
{
    // The empty second text makes emptyBox() leave out the line under the title.
    return GuestWidgets::emptyBox(ReservationsGlyph::empty, u"No reservations for this date"_s, QString(), parent);
}

// Returns a scroll area without a parent, which render() hands to the list frame. An empty day
// shows the empty box and the loop then adds no cards.
QWidget *ReservationsView::buildMobileList(const QList<Reservation> &list)
{
    auto *content = new QWidget;
    content->setObjectName(u"reservationCards"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 24);
    column->setSpacing(12);
    if (list.isEmpty())
        column->addWidget(buildEmptyState(content));
    for (const Reservation &reservation : list)
        column->addWidget(buildReservationCard(reservation, content));
    column->addStretch();
    return scrollOf(content, nullptr);
}

// One chip for each status the reservation could move to; its current status is left out. With
// wrap the chips form rows of three for the detail panel, without it they stay in a strip for a
// card. The returned widget is the grid box in the first case and a scroll area owning that box in
// the second.
QWidget *ReservationsView::statusChips(const Reservation &reservation, bool wrap, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"statusChips"_s);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const int perRow = wrap ? 3 : 6;
    int index = 0;
    for (const QString &status : ReservationStatuses::all) {
        // Skipping does not advance index, so the remaining chips close up without a gap. In rows
        // of three, index 4 lands in row 1, column 1.
        if (status == reservation.status)
            continue;
        auto *chip = new QPushButton(status, box);
        chip->setObjectName(u"statusChip"_s);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(AppTheme::font(12, QFont::DemiBold));
        chip->setProperty("tint", statusColor(status));
        chip->setProperty("radius", -1);
        AppTheme::setSurface(chip, Surface::Tinted);
        AppTheme::setToneColor(chip, statusColor(status));
        // The id and the status are copied into the handler because the click comes long after
        // this reference to the reservation has ended.
        const qint64 id = reservation.id;
        connect(chip, &QPushButton::clicked, this, [this, id, status] { runLogged(u"Reservation Status"_s, changeStatus(id, status)); });
        grid->addWidget(chip, index / perRow, index % perRow, Qt::AlignLeft);
        ++index;
    }
    if (!wrap) {
        // One row that scrolls sideways on a narrow card.
        auto *scroll = scrollOf(box, parent);
        // The height is taken from the box once its chips are in the grid; measured earlier, the
        // hint would not include them.
        fitSidewaysStrip(scroll, box->sizeHint().height());
        return scroll;
    }
    return box;
}

// The mobile card shows everything at once, so it gets an empty tap function: there is no detail
// pane to open, and the status chips carry the actions.
QWidget *ReservationsView::buildReservationCard(const Reservation &reservation, QWidget *parent)
{
    auto *card = new Tappable({}, parent);
    card->setObjectName(u"reservationCard"_s);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(GuestWidgets::avatar(avatarLetter(reservation), 40, card));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *name = new QLabel(reservation.customerName, card);
    name->setObjectName(u"reservationName"_s);
    name->setFont(AppTheme::font(15, QFont::Bold));
    auto *summary = new QLabel(summaryOf(reservation), card);
    summary->setObjectName(u"reservationSummary"_s);
    AppTheme::setTone(summary, Tone::Secondary);
    lines->addWidget(name);
    lines->addWidget(summary);
    row->addLayout(lines, 1);
    row->addWidget(statusPill(reservation.status, card), 0, Qt::AlignTop);
    column->addLayout(row);
    // Notes can be absent or present but empty; both leave the line out so that the card does not
    // grow by a blank row.
    if (reservation.notes && !reservation.notes->isEmpty()) {
        auto *notes = new QLabel(*reservation.notes, card);
        notes->setObjectName(u"reservationNotes"_s);
        notes->setWordWrap(true);
        AppTheme::setTone(notes, Tone::Secondary);
        column->addWidget(notes);
    }
    column->addWidget(statusChips(reservation, false, card));
    return card;
}

// Puts the list on the left, a divider, and the details of m_selected on the right. The selection
// is used as it stands, even if the new list no longer contains it; render() calls
// keepSelectionInList() afterwards to correct that.
QWidget *ReservationsView::buildSplitView(const QList<Reservation> &list)
{
    auto *split = new QWidget;
    split->setObjectName(u"reservationSplit"_s);
    auto *row = new QHBoxLayout(split);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *tiles = new QWidget;
    tiles->setObjectName(u"reservationList"_s);
    auto *column = new QVBoxLayout(tiles);
    column->setContentsMargins(0, 8, 12, 24);
    column->setSpacing(8);
    if (list.isEmpty())
        column->addWidget(buildEmptyState(tiles));
    for (const Reservation &reservation : list)
        column->addWidget(buildReservationListTile(reservation, tiles));
    column->addStretch();
    QScrollArea *listPane = scrollOf(tiles, split);
    listPane->setObjectName(u"reservationListPane"_s);
    // The pointer must be set before followWindowWidth(), which sizes whatever m_listPane points
    // to; this gives the new pane its width before it is first shown.
    m_listPane = listPane;
    followWindowWidth();
    row->addWidget(listPane);
    auto *line = new QWidget(split);
    line->setFixedWidth(1);
    AppTheme::setSurface(line, Surface::Divider);
    row->addWidget(line);

    QWidget *pane = nullptr;
    if (m_selected) {
        // The panel is built without a parent because scrollOf() passes it to the scroll area,
        // which then owns it.
        pane = scrollOf(buildDetailPanel(*m_selected, nullptr), split);
    } else {
        pane = new QWidget(split);
        auto *empty = new QVBoxLayout(pane);
        empty->addStretch();
        auto *icon = new QLabel(QString(ReservationsGlyph::select), pane);
        icon->setFont(AppTheme::iconFont(64));
        icon->setAlignment(Qt::AlignCenter);
        AppTheme::setTone(icon, Tone::Secondary);
        auto *heading = new QLabel(u"Select a reservation"_s, pane);
        heading->setAlignment(Qt::AlignCenter);
        heading->setFont(AppTheme::font(16, QFont::Bold));
        auto *hint = new QLabel(u"Tap a reservation on the left to view details"_s, pane);
        hint->setAlignment(Qt::AlignCenter);
        AppTheme::setTone(hint, Tone::Secondary);
        empty->addWidget(icon);
        empty->addWidget(heading);
        empty->addWidget(hint);
        empty->addStretch();
    }
    // Both kinds of pane get the same object name, so a lookup finds the right side whether or not
    // something is selected.
    pane->setObjectName(u"detailPane"_s);
    row->addWidget(pane, 1);
    return split;
}

// The tap handler holds its own copy of the reservation, so it does not depend on the list this
// tile was built from. Tapping runs select(), and the rebuild that follows is what moves the
// highlight.
QWidget *ReservationsView::buildReservationListTile(const Reservation &reservation, QWidget *parent)
{
    auto *tile = new Tappable([this, reservation] { select(reservation); }, parent);
    tile->setObjectName(u"reservationTile"_s);
    // Compared by id and not by content, so a booking whose details have just changed keeps its
    // highlight while the stored selection is still the older copy.
    const bool chosen = m_selected && m_selected->id == reservation.id;
    tile->setProperty("selected", chosen);
    if (chosen) {
        tile->setFill([] { return withOpacity(AppTheme::accent(), 0.08); });
        tile->setBorder([] { return AppTheme::accent(); }, 2);
    }
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(GuestWidgets::avatar(avatarLetter(reservation), 38, tile));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *name = new QLabel(reservation.customerName, tile);
    name->setObjectName(u"reservationName"_s);
    name->setFont(AppTheme::font(14, QFont::Bold));
    // Ignoring the name's width lets a long name be cut inside the tile instead of pushing the
    // status pill out of the fixed-width pane.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *summary = new QLabel(summaryOf(reservation), tile);
    AppTheme::setTone(summary, Tone::Secondary);
    lines->addWidget(name);
    lines->addWidget(summary);
    row->addLayout(lines, 1);
    row->addWidget(statusPill(reservation.status, tile));
    return tile;
}

// Shows one reservation in full with the edit button and the status chips. It is rebuilt with each
// render of the split view while something is selected, so it holds no state of its own and its
// handlers work on copies.
QWidget *ReservationsView::buildDetailPanel(const Reservation &reservation, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(u"detailPanel"_s);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 16, 16, 24);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(GuestWidgets::avatar(avatarLetter(reservation), 56, panel));
    auto *titles = new QVBoxLayout;
    auto *name = new QLabel(reservation.customerName, panel);
    name->setObjectName(u"detailName"_s);
    name->setFont(AppTheme::font(20, QFont::Bold));
    titles->addWidget(name);
    titles->addWidget(statusPill(reservation.status, panel), 0, Qt::AlignLeft);
    header->addLayout(titles, 1);
    QPushButton *edit = GuestWidgets::iconButton(ReservationsGlyph::edit, u"Edit"_s, panel);
    edit->setObjectName(u"editReservationButton"_s);
    // The dialog gets the reservation as this panel shows it; the copy in the handler stays valid
    // if the list reloads before the click.
    connect(edit, &QPushButton::clicked, this, [this, reservation] { runLogged(u"Edit Reservation"_s, showReservationDialog(reservation)); });
    header->addWidget(edit, 0, Qt::AlignTop);
    column->addLayout(header);
    // Makes a new line on each call, because a widget can sit in only one place in the layout and
    // the panel needs two.
    auto divider = [panel] {
        auto *line = new QWidget(panel);
        line->setFixedHeight(1);
        AppTheme::setSurface(line, Surface::Divider);
        return line;
    };
    column->addWidget(divider());
    column->addWidget(detailRow(ReservationsGlyph::calendar, u"Date"_s, DateForms::shortDayOf(reservation.date), panel));
    column->addWidget(detailRow(ReservationsGlyph::time, u"Time"_s, reservation.time, panel));
    column->addWidget(detailRow(ReservationsGlyph::people, u"Party Size"_s, QString::number(reservation.partySize) + u" guests"_s, panel));
    column->addWidget(detailRow(ReservationsGlyph::phone, u"Phone"_s, reservation.phone, panel));
    // Optional details get a row only when there is something to show, so the panel's length
    // varies between bookings.
    if (reservation.email && !reservation.email->isEmpty())
        column->addWidget(detailRow(ReservationsGlyph::mail, u"Email"_s, *reservation.email, panel));
    if (reservation.tableNumber)
        column->addWidget(detailRow(ReservationsGlyph::table, u"Table"_s, *reservation.tableNumber, panel));
    if (reservation.notes && !reservation.notes->isEmpty())
        column->addWidget(detailRow(ReservationsGlyph::notes, u"Notes"_s, *reservation.notes, panel));
    column->addWidget(divider());
    auto *heading = new QLabel(u"Update Status"_s, panel);
    heading->setFont(AppTheme::font(15, QFont::Bold));
    column->addWidget(heading);
    column->addWidget(statusChips(reservation, true, panel));
    column->addStretch();
    return panel;
}

// Brings the selection in line with a freshly loaded list. If the booking is gone, perhaps because
// another day is shown, the selection is cleared; if its content differs, the newer copy replaces
// the old one; if it is unchanged, nothing happens. That last case also ends the cycle: the
// corrected selection triggers one more render, which then finds nothing to correct.
void ReservationsView::keepSelectionInList(const QList<Reservation> &list)
{
    if (!m_selected)
        return;
    const auto found = std::find_if(list.cbegin(), list.cend(), [this](const Reservation &r) { return r.id == m_selected->id; });
    // Stays empty when the booking has left the list, and select() takes an empty value as
    // "nothing selected".
    std::optional<Reservation> next;
    if (found == list.cend())
        next = std::nullopt;
    else if (*found != *m_selected)
        next = *found;
    else
        return;
    // After this frame: the pane shows what it held until then.
    QPointer<ReservationsView> self = this;
    // The zero timer fires from the event loop, so select() starts its render after the current
    // one has returned instead of inside it.
    QTimer::singleShot(0, this, [self, next] {
        if (self)
            self->select(next);
    });
}

// The single place where m_selected changes. The full render is needed because the highlight in
// the list and the detail pane both depend on it; an empty value brings back the "Select a
// reservation" hint.
void ReservationsView::select(const std::optional<Reservation> &reservation)
{
    m_selected = reservation;
    render();
}

// Offers days from 1 January 2023 up to 365 days from now, starting at the day shown. The choice
// goes into the provider and not into the view; the watch in the constructor then updates the
// chip.
QCoro::Task<> ReservationsView::pickDate()
{
    QPointer<ReservationsView> self = this;
    const QDateTime selected = m_container.read(selectedReservationDateProvider);
    const DatePickRequest request{selected.date(), QDate(2023, 1, 1), QDateTime::currentDateTime().addDays(365).date(), QString(), FrameId("reservations.day")};
    auto picker = m_container.read(datePickerProvider);
    QCoro::Task<std::optional<QDate>> picking = picker->pickDate(this, request);
    const std::optional<QDate> picked = co_await std::move(picking);
    // The view may have been destroyed while the picker was open, so self is checked before
    // m_container, a member, is touched again.
    if (!self || !picked)
        co_return;
    m_container.set(selectedReservationDateProvider, QDateTime(*picked, QTime(0, 0)));
}

// Sends the new status and reloads the list if that succeeds. The status is taken by value so that
// the text lives in the coroutine's frame: the chip that started the call may be replaced before
// the answer arrives.
QCoro::Task<> ReservationsView::changeStatus(qint64 id, QString status)
{
    QPointer<ReservationsView> self = this;
    auto service = m_container.read(reservationsServiceProvider);
    // Kept outside the view because the reload below runs even when the view has gone in the
    // meantime; the container itself has to outlive the request.
    ProviderContainer *container = &m_container;
    try {
        QCoro::Task<> changing = service->updateStatus(id, status);
        co_await std::move(changing);
    } catch (...) {
        // A failure is reported on the page while it exists, and the list is not reloaded, so the
        // old status stays on screen.
        if (self)
            PageMessages::plain(self, getApiErrorMessage(std::current_exception()));
        co_return;
    }
    container->invalidate(reservationsProvider);
}

// Without a reservation the dialog books a new one, with one it edits it. The list is reloaded
// after a save even if this view has closed by then, which is why the container is held
// separately; the message needs the view.
QCoro::Task<> ReservationsView::showReservationDialog(std::optional<Reservation> existing)
{
    QPointer<ReservationsView> self = this;
    ProviderContainer *container = &m_container;
    QCoro::Task<std::optional<QString>> dialog = ReservationDialog::run(m_container, this, std::move(existing));
    const std::optional<QString> day = co_await std::move(dialog);
    // No day means the dialog closed without a save, so the list is still current.
    if (!day)
        co_return;
    container->invalidate(reservationsProvider);
    // A booking for a day other than the one shown would vanish from sight:
    // say where it went.
    const QDate booked = QDate::fromString(*day, Qt::ISODate);
    // With 9 March on screen, a booking saved for 12 March shows the message and one saved for 9
    // March does not. Testing self first keeps a destroyed view from being used.
    if (self && booked.isValid() && booked != container->read(selectedReservationDateProvider).date())
        PageMessages::plain(self, ReservationsView::bookedElsewhereText(booked));
}

} // namespace brivanta
