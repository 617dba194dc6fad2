/*
 * Builds the navigation panel: a header with the signed-in user, a scrolling list of entries and a
 * footer with the sign-out button. setItems() rebuilds the list and setSelectedIndex() marks one
 * entry; both finish in restyleEntries(), so they may be called in either order. A click changes
 * neither page nor mark, it only emits entryTapped() with the entry's position, and the receiver
 * has to call setSelectedIndex(). The header follows authStateProvider by itself.
 */
#include "app/app_drawer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/session_controller.h"

namespace brivanta {

AppDrawer::AppDrawer(ProviderContainer &container, QWidget *parent)
    : QFrame(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("appDrawer"));
    AppTheme::setSurface(this, Surface::Drawer);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listHolder = new QWidget;
    listHolder->setObjectName(QStringLiteral("drawerList"));
    m_list = new QVBoxLayout(listHolder);
    m_list->setContentsMargins(12, 12, 12, 12);
    m_list->setSpacing(2);
    // Pushes the entries to the top. It must remain the last item of the list, because setItems()
    // clears down to one item and inserts before it.
    m_list->addStretch(1);
    scroll->setWidget(listHolder);
    column->addWidget(scroll, 1);
    column->addWidget(buildFooter());

    // The callback writes to the card, avatar and labels that buildHeader() creates, so it is
    // registered after that call. Without a user the card is hidden and its old texts stay until
    // the next sign-in.
    container.watch(authStateProvider, this, [this](const std::optional<User> &user) {
        m_userCard->setVisible(user.has_value());
        if (!user)
            return;
        // A name like " anna" gives "A"; an empty or blank one leaves nothing after trimming and
        // shows "?".
        const QString first = user->name.trimmed().left(1).toUpper();
        m_avatar->setText(first.isEmpty() ? QStringLiteral("?") : first);
        m_name->setText(user->name);
        m_roles->setText(user->roles.join(QStringLiteral(", ")).toUpper());
    });
}

double AppDrawer::widthFor(double windowWidth)
{
    // The two cases meet at the limit, as 450 * 0.8 is 360, so the width does not jump while a
    // window is resized. A window of 400 gives 320.
    return windowWidth > 450 ? 360.0 : windowWidth * 0.8;
}

QWidget *AppDrawer::buildHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("drawerHeader"));
    AppTheme::setSurface(header, Surface::Tint);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(14);

    auto *brandRow = new QHBoxLayout;
    brandRow->setSpacing(12);
    auto *logo = new QLabel(header);
    AppTheme::setLogo(logo, 44);
    brandRow->addWidget(logo);
    auto *brandText = new QVBoxLayout;
    brandText->setSpacing(0);
    auto *product = new QLabel(QStringLiteral("Brivanta"), header);
    product->setFont(AppTheme::font(20, QFont::ExtraBold));
    brandText->addWidget(product);
    auto *tagline = new QLabel(QStringLiteral("Cloud POS System"), header);
    tagline->setFont(AppTheme::font(12, QFont::DemiBold));
    AppTheme::setTone(tagline, Tone::Accent);
    brandText->addWidget(tagline);
    brandRow->addLayout(brandText, 1);
    column->addLayout(brandRow);

    m_userCard = new QFrame(header);
    m_userCard->setObjectName(QStringLiteral("drawerUserCard"));
    m_userCard->setProperty("radius", 14);
    AppTheme::setSurface(m_userCard, Surface::Card);
    auto *userRow = new QHBoxLayout(m_userCard);
    userRow->setContentsMargins(12, 10, 12, 10);
    userRow->setSpacing(12);
    m_avatar = new QLabel(m_userCard);
    m_avatar->setObjectName(QStringLiteral("userAvatar"));
    m_avatar->setFixedSize(40, 40);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setFont(AppTheme::font(17, QFont::ExtraBold));
    AppTheme::setSurface(m_avatar, Surface::Avatar);
    userRow->addWidget(m_avatar);
    auto *userText = new QVBoxLayout;
    userText->setSpacing(2);
    m_name = new QLabel(m_userCard);
    m_name->setObjectName(QStringLiteral("userName"));
    m_name->setFont(AppTheme::font(15, QFont::Bold));
    // An explicit minimum lets the label shrink below its text, so a long name is cut off and does
    // not force the drawer wider.
    m_name->setMinimumWidth(1);
    userText->addWidget(m_name);
    m_roles = new QLabel(m_userCard);
    m_roles->setObjectName(QStringLiteral("userRoles"));
    m_roles->setFont(AppTheme::font(11, QFont::Bold));
    AppTheme::setTone(m_roles, Tone::Secondary);
    userText->addWidget(m_roles);
    userRow->addLayout(userText, 1);
    column->addWidget(m_userCard);
    return header;
}

QWidget *AppDrawer::buildFooter()
{
    auto *footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("drawerFooter"));
    auto *row = new QVBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 16);
    row->setSpacing(12);
    auto *line = new QFrame(footer);
    line->setFixedHeight(1);
    AppTheme::setSurface(line, Surface::Divider);
    row->addWidget(line);
    auto *signOut = new QPushButton(SignOutText, footer);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    AppTheme::setSurface(signOut, Surface::DangerButton);
    signOut->setCursor(Qt::PointingHandCursor);
    signOut->setMinimumHeight(44);
    auto *padded = new QHBoxLayout;
    padded->setContentsMargins(16, 0, 16, 0);
    padded->addWidget(signOut);
    row->addLayout(padded);
    // The container is held by address in the click handler and has to outlive the drawer.
    ProviderContainer *c = &m_container;
    connect(signOut, &QPushButton::clicked, this, [this, c] {
        // Sent before the sign-out starts, so the receiver can close the drawer before the session
        // begins to change.
        Q_EMIT closeRequested();
        runLogged(QStringLiteral("Sign Out"), SessionController::signOut(*c));
    });
    return footer;
}

void AppDrawer::setItems(const QList<DrawerItemData> &items)
{
    // Takes items from the front until only the trailing stretch is left.
    while (m_list->count() > 1) {
        QLayoutItem *item = m_list->takeAt(0);
        // Deletion is deferred to the event loop, so a button survives its own clicked signal if a
        // receiver of entryTapped() calls setItems(). The layout item owns no widget, which is why
        // it is deleted separately.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // These lists point to widgets now due for deletion and must be emptied before
    // restyleEntries() walks over them again.
    m_entries.clear();
    m_headings.clear();
    m_headingPositions.clear();
    m_headingGaps.clear();
    // Counts the inserted widgets, headings included, while i counts entries. In the manager's
    // list the first heading takes row 0, Dashboard row 1 and POS row 2, though POS has position
    // 1.
    int row = 0;
    for (int i = 0; i < items.size(); ++i) {
        const DrawerItemData &item = items.at(i);
        if (item.section) {
            auto *heading = new QLabel(item.section->toUpper());
            heading->setObjectName(QStringLiteral("drawerSection"));
            // Sets a group apart from the entry above it: the top margin is 18 for later headings
            // and 4 for one at the very top.
            const int gap = i > 0 ? 14 : 0;
            heading->setContentsMargins(12, gap + 4, 12, 4);
            heading->setFont(AppTheme::font(11, QFont::ExtraBold));
            AppTheme::setTone(heading, Tone::Secondary);
            m_list->insertWidget(row++, heading);
            // The three heading lists run in parallel and must grow together, as
            // headingHasGapBefore() uses an index found in one to read another.
            m_headings.append(heading);
            m_headingPositions.append(i);
            m_headingGaps.append(i > 0);
        }
        auto *entry = new QPushButton;
        entry->setObjectName(QStringLiteral("drawerEntry"));
        entry->setProperty("position", i);
        entry->setProperty("label", item.label);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setMinimumHeight(44);
        // A click selects; only keyboard focus leaves a frame.
        entry->setFocusPolicy(Qt::TabFocus);
        AppTheme::setSurface(entry, Surface::NavEntry);
        auto *layout = new QHBoxLayout(entry);
        layout->setContentsMargins(14, 0, 14, 0);
        layout->setSpacing(14);
        auto *icon = new QLabel(QString(item.icon), entry);
        icon->setObjectName(QStringLiteral("entryIcon"));
        icon->setFont(AppTheme::iconFont(22));
        // Without this the label on top of the button could receive the mouse events; now a press
        // on the icon or the text counts as one on the button.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(icon);
        auto *label = new QLabel(item.label, entry);
        label->setObjectName(QStringLiteral("entryLabel"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label, 1);
        // The position is captured by value and refers to the list passed to this call, so it
        // means nothing for a later list.
        connect(entry, &QPushButton::clicked, this, [this, i] { Q_EMIT entryTapped(i); });
        m_list->insertWidget(row++, entry);
        m_entries.append(entry);
    }
    // m_selectedIndex outlives the rebuild, so the entry now at that position is marked. If the
    // new list orders its entries differently, the caller has to set the index anew.
    restyleEntries();
}

void AppDrawer::setSelectedIndex(int index)
{
    // The value is not checked: -1 or a position past the end matches no entry and leaves the list
    // without a mark.
    m_selectedIndex = index;
    restyleEntries();
}

void AppDrawer::restyleEntries()
{
    for (int i = 0; i < m_entries.size(); ++i) {
        QPushButton *entry = m_entries.at(i);
        const bool selected = i == m_selectedIndex;
        entry->setProperty("selected", selected);
        // Finds the labels by the object names given in setItems(). Both places must use the same
        // names, since the results are used without a null test.
        auto *icon = entry->findChild<QLabel *>(QStringLiteral("entryIcon"));
        auto *label = entry->findChild<QLabel *>(QStringLiteral("entryLabel"));
        AppTheme::setTone(icon, selected ? Tone::Accent : Tone::Secondary);
        label->setFont(AppTheme::font(14, selected ? QFont::Bold : QFont::Medium));
        AppTheme::setTone(label, selected ? Tone::Accent : Tone::Primary);
        entry->update();
    }
}

QStringList AppDrawer::entryLabels() const
{
    QStringList out;
    for (QPushButton *entry : m_entries)
        out.append(entry->property("label").toString());
    return out;
}

QStringList AppDrawer::sectionHeadings() const
{
    QStringList out;
    // Returns the headings as displayed, in upper case: "Operations" comes back as "OPERATIONS".
    for (QLabel *heading : m_headings)
        out.append(heading->text());
    return out;
}

bool AppDrawer::headingHasGapBefore(int position) const
{
    const int at = m_headingPositions.indexOf(position);
    // An entry without a heading gives -1 and ends the test before at() is reached. In the
    // manager's list position 0 is false, as its heading stands at the top, position 1 is false
    // for lack of a heading, and position 5 (Categories) is true.
    return at >= 0 && m_headingGaps.at(at);
}

} // namespace brivanta
