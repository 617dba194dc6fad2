/*
 * Shows one page of customers for the query held in the view's fields and keeps it in step with
 * the provider that answers the query. A control changes the fields through setQuery, which calls
 * watchQuery when the query really differs; the answer comes back through render to renderPage,
 * which fills the tiles, cards and pager. reload invalidates the current query's provider, so the
 * watch already in place brings the new answer. The first watch starts last in the constructor,
 * once the widgets that render writes to exist. The add dialog is a coroutine that may outlast the
 * view, so it holds the view weakly.
 */
#include "features/crm/views/crm_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/crm/models/guest_formats.h"
#include "features/crm/providers/crm_service.h"
#include "features/crm/views/customer_details_sheet.h"
#include "features/crm/views/guest_widgets.h"
#include "core/network/api_error_message.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/field_combo_box.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace CrmGlyph {
// These code points lie in Unicode's Private Use Area, so they draw as icons only in a font that
// maps them; as plain text they mean nothing.
constexpr QChar search{0xE8B6};
constexpr QChar filter{0xE152};
constexpr QChar filterOn{0xE429};
constexpr QChar personAdd{0xE7FE};
constexpr QChar people{0xE7FB};
constexpr QChar stars{0xE8D0};
constexpr QChar wallet{0xE850};
constexpr QChar trending{0xE8E5};
constexpr QChar person{0xE7FD};
constexpr QChar phone{0xE0CD};
constexpr QChar mail{0xE0BE};
constexpr QChar empty{0xE7EF};
} // namespace CrmGlyph

const QColor CrmIndigo = QColor::fromRgba(ThemeColors::indigo);

//! A card that opens something when clicked anywhere.
class ClickableCard : public CardFrame
{
public:
    ClickableCard(std::function<void()> onClick, QWidget *parent)
        : CardFrame(parent, 16)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Opens on release, not on press: a press that is dragged off the card and let go outside
    // fails the rect test and opens nothing, and other mouse buttons are ignored.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

//! One customer's card; the page keeps its cards and shows the next
//! answer's customers in them.
class CrmCustomerCard : public ClickableCard
{
public:
    // The lambda given to the base reads m_open and m_customer, which are not yet constructed at
    // that point. That holds because it runs on a click at the earliest. It also reads m_customer
    // at click time, so a reused card opens the customer it shows now, not the one it was first
    // filled with.
    CrmCustomerCard(std::function<void(const CustomerSummary &)> open, QWidget *parent)
        : ClickableCard([this] { m_open(m_customer); }, parent)
        , m_open(std::move(open))
    {
        setObjectName(u"customerCard"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(10);

        auto *top = new QHBoxLayout;
        top->setSpacing(12);
        m_avatar = GuestWidgets::avatar(u"?"_s, 44, this);
        top->addWidget(m_avatar, 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        // Long names, contacts and addresses end in "…": the card takes the
        // list's width, never the text's.
        m_name = new ElidedLabel(QString(), this);
        m_name->setObjectName(u"customerName"_s);
        m_name->setFont(AppTheme::font(15, QFont::Bold));
        lines->addWidget(m_name);
        m_contact = new ElidedLabel(QString(), this);
        m_contact->setObjectName(u"customerContact"_s);
        AppTheme::setTone(m_contact, Tone::Secondary);
        lines->addWidget(m_contact);
        m_email = new ElidedLabel(QString(), this);
        m_email->setObjectName(u"customerEmail"_s);
        AppTheme::setTone(m_email, Tone::Secondary);
        lines->addWidget(m_email);
        top->addLayout(lines, 1);
        m_points = new ToneChip(QString(), StatusTone::Amber, this);
        m_points->setObjectName(u"pointsBadge"_s);
        top->addWidget(m_points, 0, Qt::AlignTop);
        column->addLayout(top);

        auto *bottom = new QHBoxLayout;
        bottom->setSpacing(16);
        QWidget *spent = GuestWidgets::labelledValue(u"Spent"_s, QString(), u"spentValue"_s, this);
        // The value label is looked up by the object name passed one line above; the two strings
        // must stay equal, or the pointer is null when the card is filled.
        m_spent = spent->findChild<QLabel *>(u"spentValue"_s);
        bottom->addWidget(spent);
        QWidget *phone = GuestWidgets::labelledValue(u"Phone"_s, QString(), u"phoneValue"_s, this);
        m_phone = phone->findChild<QLabel *>(u"phoneValue"_s);
        bottom->addWidget(phone, 1);
        auto *details = new ToneButton(u"Details"_s, StatusTone::Accent, ToneButton::Look::Tinted, this);
        details->setObjectName(u"detailsButton"_s);
        // The button takes its own mouse events, so a click on it does not also reach the card's
        // release handler and open the sheet twice.
        connect(details, &QPushButton::clicked, this, [this] { m_open(m_customer); });
        bottom->addWidget(details, 0, Qt::AlignBottom);
        column->addLayout(bottom);
    }

    // Fills the card's existing widgets and must overwrite each text, since the card may still
    // hold another customer's. Within this class the name hides QWidget::show().
    void show(const CustomerSummary &customer)
    {
        m_customer = customer;
        // The avatar shows the first letter in upper case, so "asha" gives "A"; an empty name
        // gives "?".
        m_avatar->setText(customer.name.isEmpty() ? u"?"_s : customer.name.left(1).toUpper());
        m_name->setText(customer.name);
        QString contact = customer.phone;
        if (customer.createdAt)
            contact += u" • Joined "_s + GuestFormats::date(customer.createdAt);
        m_contact->setText(contact);
        // A missing email and an empty one are treated alike: the line is hidden and takes no
        // height. It is shown again when the card next gets a customer with an email.
        const bool hasEmail = customer.email && !customer.email->isEmpty();
        m_email->setText(hasEmail ? *customer.email : QString());
        m_email->setVisible(hasEmail);
        m_points->setText(u"%1 pts"_s.arg(customer.points));
        GuestWidgets::setLabelledValue(m_spent, formatRupees(customer.totalSpent, RupeeDecimals::WhenFractional));
        GuestWidgets::setLabelledValue(m_phone, customer.phone);
    }

private:
    std::function<void(const CustomerSummary &)> m_open;
    CustomerSummary m_customer;
    QLabel *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_contact = nullptr;
    QLabel *m_email = nullptr;
    ToneChip *m_points = nullptr;
    QLabel *m_spent = nullptr;
    QLabel *m_phone = nullptr;
};

// Builds a drop-down whose items carry their value as item data, so the handlers read currentData
// and do not depend on the texts or their order.
QComboBox *choiceBox(const QString &name, const QList<std::pair<QString, QVariant>> &choices, const QVariant &current, QWidget *parent)
{
    auto *box = new FieldComboBox(parent);
    box->setObjectName(name);
    for (const auto &[text, value] : choices)
        box->addItem(text, value);
    // findData gives -1 when no item holds the current value, which leaves the box with nothing
    // selected; the field defaults in the header must therefore be among the choices.
    box->setCurrentIndex(box->findData(current));
    box->setMinimumWidth(170);
    return box;
}

} // namespace

CRMView::CRMView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"crmView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(12);
    // Made before the header, because buildHeader asks the list frame for its refresh button.
    m_list = new ListPageFrame(this);
    column->addWidget(buildHeader());
    m_filters = buildFilters();
    m_filters->hide();
    column->addWidget(m_filters);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    AppTheme::setSurface(divider, Surface::Divider);
    column->addWidget(divider);

    auto *scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setObjectName(u"customerList"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area resizes this widget to its own width and never scrolls sideways, so tiles
    // and cards have to fit the width they are given.
    m_content = new QWidget(scroll);
    auto *contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 4, 0, 24);
    contentColumn->setSpacing(12);
    m_tiles = new QGridLayout;
    m_tiles->setSpacing(16);
    // renderPage writes to the tiles by index, 0 to 3, so a change of this order must be made
    // there too.
    const QList<std::tuple<QString, QChar, QColor>> tiles = {
        {u"Total Customers"_s, CrmGlyph::people, CrmIndigo},
        {u"Loyalty Points"_s, CrmGlyph::stars, QColor::fromRgba(ThemeColors::amber)},
        {u"Total Revenue"_s, CrmGlyph::wallet, QColor::fromRgba(ThemeColors::green)},
        {u"Avg. Spending"_s, CrmGlyph::trending, QColor::fromRgba(ThemeColors::sky)},
    };
    for (const auto &[label, icon, colour] : tiles)
        m_statTiles << new StatTile(label, u"0"_s, icon, colour, m_content);
    contentColumn->addLayout(m_tiles);
    // Cards and the empty box go into this inner column, which keeps them between the tiles and
    // the pager however many are added later.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(12);
    contentColumn->addLayout(m_cards);

    auto *pager = new QHBoxLayout;
    m_pagerText = new QLabel(m_content);
    m_pagerText->setObjectName(u"pagerText"_s);
    AppTheme::setTone(m_pagerText, Tone::Secondary);
    m_previous = new QPushButton(u"Previous"_s, m_content);
    m_previous->setObjectName(u"previousButton"_s);
    m_next = new QPushButton(u"Next"_s, m_content);
    m_next->setObjectName(u"nextButton"_s);
    pager->addWidget(m_pagerText, 1);
    pager->addWidget(m_previous);
    pager->addWidget(m_next);
    contentColumn->addLayout(pager);
    // The stretch takes the spare height, so a short page of cards stays at the top and is not
    // spread over the list.
    contentColumn->addStretch();
    scroll->setWidget(m_content);
    // Both pager buttons pass false, since setQuery would otherwise put the page back to 1. No
    // bounds are tested here: renderPage enables the buttons from the last answer's page numbers.
    connect(m_previous, &QPushButton::clicked, this, [this] { setQuery([](CRMView &v) { --v.m_page; }, false); });
    connect(m_next, &QPushButton::clicked, this, [this] { setQuery([](CRMView &v) { ++v.m_page; }, false); });

    // The page shows no customers inside its list (the figures stay above).
    m_list->setDataView(scroll);
    column->addWidget(m_list, 1);
    // Gives tiles and choices a first place in their grids; resizeEvent places them again for the
    // width the page really gets.
    layOutTiles();
    layOutChoices();
    watchQuery();
}

CustomerQuery CRMView::query() const
{
    // The result is the key of customersProvider, for the watch and for invalidate alike. The
    // values are listed by position, so they must follow the field order of CustomerQuery.
    return CustomerQuery{m_page, m_pageSize, m_search, m_pointsFilter, m_sortField, m_sortDirection};
}

QWidget *CRMView::buildHeader()
{
    auto *header = new QWidget(this);
    // Titles and buttons side by side once there is room, else the buttons
    // under the titles; it starts stacked so a phone-wide window is never
    // widened before the first resize.
    m_header = new QBoxLayout(QBoxLayout::TopToBottom, header);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(8);
    auto *buttons = new QWidget(header);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(u"Customers & CRM"_s, header);
    AppTheme::setTextRole(title, u"title"_s);
    auto *subtitle = new QLabel(u"Manage customers, spending, and loyalty balances."_s, header);
    subtitle->setWordWrap(true);
    AppTheme::setTextRole(subtitle, u"secondary"_s);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    m_header->addLayout(titles, 1);
    m_header->addWidget(buttons);
    row->addWidget(m_list->setRefresh([this] { reload(); }, this));
    m_filterToggle = GuestWidgets::iconButton(CrmGlyph::filter, u"Filters"_s, header);
    m_filterToggle->setObjectName(u"filterToggle"_s);
    // m_filters is still null while the header is being built, as the constructor makes the
    // filters afterwards. The lambda reads it on a click, when it is set.
    connect(m_filterToggle, &QPushButton::clicked, this, [this] {
        const bool shown = !m_filters->isVisible();
        m_filters->setVisible(shown);
        // The icon and its tone are the sign that the filters are open, so they change together
        // with the card's visibility.
        m_filterToggle->setText(QString(shown ? CrmGlyph::filterOn : CrmGlyph::filter));
        AppTheme::setTone(m_filterToggle, shown ? Tone::Accent : Tone::Default);
    });
    row->addWidget(m_filterToggle);
    auto *add = new ToneButton(u"Add Customer"_s, StatusTone::Accent, ToneButton::Look::Filled, header);
    add->setObjectName(u"addCustomerButton"_s);
    add->setGlyph(CrmGlyph::personAdd);
    connect(add, &QPushButton::clicked, this, [this] { showCreateCustomerDialog(); });
    row->addWidget(add);
    return header;
}

QWidget *CRMView::buildFilters()
{
    auto *card = new CardFrame(this, 16);
    card->setObjectName(u"filtersCard"_s);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_searchField = new FilledField(u"Search by name, phone, or email"_s, card, CrmGlyph::search);
    m_searchField->edit()->setObjectName(u"customerSearch"_s);
    // A search is asked for once typing pauses, not for every letter: with a
    // large customer base each request is a scan the backend answers in turn.
    auto *typing = new QTimer(this);
    // A single shot that is started again by each edit, so it fires after the last one. With a
    // pause of 250 ms, letters typed at 0, 100 and 200 ms give one search, at 450 ms.
    typing->setSingleShot(true);
    typing->setInterval(SearchPause);
    connect(typing, &QTimer::timeout, this, [this] {
        // The text is read when the timer fires, so the search uses what stands in the field then,
        // not the letter that started the timer.
        const QString text = m_searchField->edit()->text();
        setQuery([text](CRMView &v) { v.m_search = text; });
    });
    // textEdited comes from the user's typing and not from setText, so filling the field from code
    // would start no search.
    connect(m_searchField->edit(), &QLineEdit::textEdited, typing, qOverload<>(&QTimer::start));
    column->addWidget(m_searchField);

    auto *choices = new QGridLayout;
    choices->setHorizontalSpacing(12);
    choices->setVerticalSpacing(12);
    m_choices = choices;
    // The item values are the strings sent in the query; the "all" entry matches the default of
    // m_pointsFilter, so the box starts on it.
    auto *points = choiceBox(u"pointsFilter"_s,
                             {{u"All Points"_s, u"all"_s}, {u"High (>1000)"_s, u"high"_s}, {u"Medium (500-1000)"_s, u"medium"_s},
                              {u"Low (<500)"_s, u"low"_s}},
                             m_pointsFilter, card);
    // The enums are stored as int, and the current value is cast the same way, so that findData
    // can match them; the handlers below cast back.
    auto *sort = choiceBox(u"sortField"_s,
                           {{u"Total Spent"_s, int(CustomerSortField::totalSpent)}, {u"Points"_s, int(CustomerSortField::points)},
                            {u"Name"_s, int(CustomerSortField::name)}},
                           int(m_sortField), card);
    auto *order = choiceBox(u"sortDirection"_s,
                            {{u"High to Low"_s, int(CustomerSortDirection::desc)}, {u"Low to High"_s, int(CustomerSortDirection::asc)}},
                            int(m_sortDirection), card);
    // activated is sent for a choice by the user, also when the same item is picked again; on page
    // 1 setQuery then finds the query unchanged and does nothing.
    connect(points, &QComboBox::activated, this, [this, points] {
        const QString value = points->currentData().toString();
        setQuery([value](CRMView &v) { v.m_pointsFilter = value; });
    });
    connect(sort, &QComboBox::activated, this, [this, sort] {
        const auto value = CustomerSortField(sort->currentData().toInt());
        setQuery([value](CRMView &v) { v.m_sortField = value; });
    });
    connect(order, &QComboBox::activated, this, [this, order] {
        const auto value = CustomerSortDirection(order->currentData().toInt());
        setQuery([value](CRMView &v) { v.m_sortDirection = value; });
    });
    // The boxes are only collected here. layOutChoices puts them into the grid, in a row or in a
    // column, in this order.
    m_choiceBoxes = {captioned(u"Points Filter"_s, points, card), captioned(u"Sort By"_s, sort, card), captioned(u"Order"_s, order, card)};
    column->addLayout(choices);
    return card;
}

// The one way the controls change the query: it applies the change to the fields, resets the page
// unless told not to, and starts a new watch only if the query came out different. A new sort
// chosen on page 3 thus asks for page 1 of the new order, while Next on page 3 asks for page 4.
void CRMView::setQuery(const std::function<void(CRMView &)> &change, bool backToFirstPage)
{
    // Taken before the change, as the fields themselves are overwritten and nothing else keeps the
    // old query.
    const CustomerQuery before = query();
    change(*this);
    if (backToFirstPage)
        m_page = 1;
    // Typing a letter and deleting it again within the pause ends here on page 1, with the present
    // watch left running.
    if (query() == before)
        return;
    watchQuery();
}

void CRMView::watchQuery()
{
    // One watch per query: the member of the previous query is let go.
    delete m_watch;
    // The watch is tied to this object, not to the view, so it can be dropped alone. Were the old
    // one left, a late answer to the previous query could overwrite the cards of the new one.
    // Being a child of the view, it also ends with it.
    m_watch = new QObject(this);
    m_container.watch(customersProvider(query()), m_watch.data(),
                      [this](const AsyncValue<CustomerListResponse> &value) { render(value); });
}

void CRMView::reload()
{
    // The key is built from the fields at this moment, so it names the same provider that
    // watchQuery is watching.
    m_container.invalidate(customersProvider(query()));
}

// Turns the provider's value into a list state. Loading after data is skipped, data is drawn
// before the list is told to show it, and an error goes to the list with its message even when
// cards were showing.
void CRMView::render(const AsyncValue<CustomerListResponse> &value)
{
    const ListState state = listStateOf(value, false);
    // A new search, band, sort or page keeps the customers shown until its
    // answer comes: typing a search does not blank the list at every pause.
    if (state == ListState::Loading && m_list->listState() == ListState::Data)
        return;
    // value.data is dereferenced only in the Data state; in the other states there may be nothing
    // in it.
    if (state == ListState::Data)
        renderPage(*value.data);
    m_list->showList(state, u"Failed to load customers"_s);
}

// Draws one answer: totals, cards, empty box, pager and scroll position. It may run many times for
// the same page, so it starts from whatever the last answer left behind.
void CRMView::renderPage(const CustomerListResponse &page)
{
    m_statTiles.at(0)->setValue(QString::number(page.stats.totalCustomers));
    m_statTiles.at(1)->setValue(QString::number(page.stats.totalPoints));
    m_statTiles.at(2)->setAmount(page.stats.totalRevenue, RupeeDecimals::WhenFractional);
    m_statTiles.at(3)->setAmount(page.stats.avgSpent, RupeeDecimals::WhenFractional);

    // The cards already shown take the new customers in place: a search
    // answers while the user types, and building every card's widgets again
    // (each one polished and laid out anew) costs far more than new texts.
    delete m_emptyBox;
    // Surplus cards go from the end, so those left keep their places in the layout. After 10
    // customers, an answer with 3 deletes 7 cards; the next answer with 10 refills 3 and builds 7.
    // Deleting a widget also takes it out of its layout.
    while (m_customerCards.size() > page.customers.size())
        delete m_customerCards.takeLast();
    for (qsizetype i = 0; i < page.customers.size(); ++i) {
        // Cards are kept without gaps, so an index equal to the list's size means that a new one
        // is needed at the end.
        if (i == m_customerCards.size()) {
            auto *card = new CrmCustomerCard([this](const CustomerSummary &customer) { showCustomerDetails(customer); }, m_content);
            m_cards->addWidget(card);
            m_customerCards.append(card);
        }
        // The list holds plain QWidget pointers. The cast holds because the lines above are the
        // one place that appends, and they append CrmCustomerCard.
        static_cast<CrmCustomerCard *>(m_customerCards.at(i))->show(page.customers.at(i));
    }
    if (page.customers.isEmpty()) {
        // Kept in a QPointer, which turns null when the box is deleted; the delete at the next
        // answer therefore does nothing if no box was shown.
        m_emptyBox = GuestWidgets::emptyBox(CrmGlyph::empty, u"No customers found"_s, u"Adjust your filters or add your first customer."_s,
                                            m_content);
        m_cards->addWidget(m_emptyBox);
    }

    const CustomerPagination &p = page.pagination;
    m_pagerText->setText(u"Showing %1-%2 of %3"_s.arg(p.from).arg(p.to).arg(p.total));
    // The buttons follow the answer's page numbers, not m_page. On page 1 of 4 only Next is
    // enabled, on page 4 of 4 only Previous, and with a single page neither.
    m_previous->setEnabled(p.currentPage > 1);
    m_next->setEnabled(p.currentPage < p.lastPage);
    // Another page is read from its top (the pager that asked for it sits at
    // the bottom); a refresh or a new answer of the same page stays where it is.
    if (p.currentPage != m_shownPage)
        m_scroll->verticalScrollBar()->setValue(0);
    // Set after the comparison above, which needs the page shown before. It starts at 0, so a
    // first answer for page 1 counts as a new page.
    m_shownPage = p.currentPage;
}

// Puts the four tiles in two columns on a mobile layout, else in one row of four.
void CRMView::layOutTiles()
{
    const int columns = Responsive::isMobile(this) ? 2 : 4;
    // The tiles leave the grid first, so that no cell of the former column count still holds one.
    for (StatTile *tile : std::as_const(m_statTiles))
        m_tiles->removeWidget(tile);
    // Row and column come from the index: tile 3 lands in row 1, column 1 with two columns, and in
    // row 0, column 3 with four.
    for (int i = 0; i < m_statTiles.size(); ++i)
        m_tiles->addWidget(m_statTiles.at(i), i / columns, i % columns);
}

void CRMView::layOutChoices()
{
    // The room the filters card leaves its row: the page's and the card's margins.
    const QMargins page = layout()->contentsMargins();
    const QMargins card = m_filters->layout()->contentsMargins();
    // The width is worked out from the page, since a hidden filters card has no up-to-date size of
    // its own. With margins of 24 and 16 on both sides, a page 700 wide leaves 620.
    const int room = width() - page.left() - page.right() - card.left() - card.right();
    // Starts with the gaps between the boxes, one fewer than there are boxes. Three boxes asking
    // 170 each need 3 * 170 + 2 * 12 = 534, which fits in a row from a page width of 614.
    int needed = int(m_choiceBoxes.size() - 1) * m_choices->horizontalSpacing();
    for (QWidget *box : std::as_const(m_choiceBoxes))
        needed += box->minimumSizeHint().width();
    const bool inRow = needed <= room;
    for (QWidget *box : std::as_const(m_choiceBoxes))
        m_choices->removeWidget(box);
    // The index becomes the column in a row layout and the row in a stacked one; the other
    // coordinate stays 0.
    for (int i = 0; i < m_choiceBoxes.size(); ++i)
        m_choices->addWidget(m_choiceBoxes.at(i), inRow ? 0 : i, inRow ? i : 0);
}

void CRMView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A page 599 wide stacks the buttons under the titles, one 600 wide sets them side by side.
    m_header->setDirection(width() < 600 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    layOutTiles();
    layOutChoices();
}

void CRMView::showCreateCustomerDialog()
{
    runLogged(u"Add Customer"_s, createCustomer());
}

QCoro::Task<> CRMView::createCustomer()
{
    // The view can be destroyed while the coroutine waits for the form, so it is tested through
    // this pointer before it is used again.
    QPointer<CRMView> self = this;
    auto *content = new QWidget;
    content->setObjectName(u"addCustomer"_s);
    content->setWindowTitle(u"Add Customer"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *title = new QLabel(u"Add Customer"_s, content);
    AppTheme::setTextRole(title, u"title"_s);
    column->addWidget(title);
    auto *name = new FilledField(QString(), content, CrmGlyph::person);
    name->edit()->setObjectName(u"customerNameField"_s);
    auto *phone = new FilledField(QString(), content, CrmGlyph::phone);
    phone->edit()->setObjectName(u"customerPhoneField"_s);
    phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    auto *email = new FilledField(QString(), content, CrmGlyph::mail);
    email->edit()->setObjectName(u"customerEmailField"_s);
    email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(captioned(u"Customer Name"_s, name, content));
    column->addWidget(captioned(u"Phone Number"_s, phone, content));
    column->addWidget(captioned(u"Email (Optional)"_s, email, content));
    auto *buttons = new QHBoxLayout;
    auto *cancel = new ToneButton(u"Cancel"_s, StatusTone::Muted, ToneButton::Look::Outlined, content);
    cancel->setObjectName(u"cancelButton"_s);
    auto *save = new ToneButton(u"Save Customer"_s, StatusTone::Accent, ToneButton::Look::Filled, content);
    save->setObjectName(u"saveCustomerButton"_s);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(save, 1);
    column->addLayout(buttons);

    QPointer<ModalForm> form = ModalForm::open(this, content, ModalForm::Presentation::Dialog, 460);
    declareFrame(form->frame(), FrameId("crm.addCustomer"));
    form->setButtons(save, cancel);
    auto crm = m_container.read(crmServiceProvider);
    // Runs when the form wants to save: it reads and trims the fields, then either refuses or
    // hands back the task to run. The field pointers are used in this step alone; the save works
    // on copies of the texts.
    const auto check = [this, self, crm, name, phone, email]() -> EditorCheck {
        const QString n = name->text().trimmed();
        const QString p = phone->text().trimmed();
        const QString e = email->text().trimmed();
        // Name and phone are required, and blanks alone count as empty because the texts are
        // trimmed first. No request is made in this case.
        if (n.isEmpty() || p.isEmpty())
            return EditorCheck::refuse(QString());
        return EditorCheck::saveWith([this, self, crm, n, p, e]() -> QCoro::Task<> {
            // An empty email is passed as no value, not as an empty string. The list is reloaded
            // as part of the save task, and only if the view still exists.
            return GuestWidgets::thenRun(crm->createCustomer(n, p, e.isEmpty() ? std::nullopt : std::optional(e)), [this, self] {
                if (self)
                    reload();
            });
        });
    };
    // The error is shown on the form's own content, so its texts stay there to be corrected. If
    // that content is gone by then, nothing is shown.
    const auto failed = [content = QPointer<QWidget>(content)](std::exception_ptr error) {
        if (content)
            SnackBar::show(content, getApiErrorMessage(error), SnackKind::Plain);
    };
    QCoro::Task<bool> saving = saveWhileOpen(form, check, failed);
    const bool saved = co_await std::move(saving);
    // Both tests are needed: the form may close without a save, and the view may be gone although
    // the save went through.
    if (saved && self)
        PageMessages::plain(self, u"Customer added successfully."_s);
}

void CRMView::showCustomerDetails(const CustomerSummary &customer)
{
    // The sheet reloads the query shown when it opened, not the one shown later.
    const CustomerQuery opened = query();
    // The callback holds the container and the query, not the view, as it may run after the page
    // is closed. The container must outlive it.
    ProviderContainer *container = &m_container;
    CustomerDetailsSheet::open(m_container, this, customer, [container, opened] { container->invalidate(customersProvider(opened)); });
}

} // namespace brivanta
