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

namespace {

QString rgba(QColor c, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

AppDrawer::AppDrawer(ProviderContainer &container, QWidget *parent)
    : QFrame(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("appDrawer"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#appDrawer { background-color: %1; border-right: 1px solid %2; }")
                      .arg(AppTheme::backgroundColor().name(), AppTheme::borderOverlay().name()));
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
    m_list->addStretch(1);
    scroll->setWidget(listHolder);
    column->addWidget(scroll, 1);
    column->addWidget(buildFooter());

    container.watch(authStateProvider, this, [this](const std::optional<User> &user) {
        m_userCard->setVisible(user.has_value());
        if (!user)
            return;
        const QString first = user->name.trimmed().left(1).toUpper();
        m_avatar->setText(first.isEmpty() ? QStringLiteral("?") : first);
        m_name->setText(user->name);
        m_roles->setText(user->roles.join(QStringLiteral(", ")).toUpper());
    });
}

double AppDrawer::widthFor(double windowWidth)
{
    return windowWidth > 450 ? 360.0 : windowWidth * 0.8;
}

QWidget *AppDrawer::buildHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#drawerHeader { background-color: %1; border-bottom: 1px solid %2; }")
                              .arg(rgba(AppTheme::accent(), 0.06), AppTheme::borderOverlay().name()));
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
    product->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800; color: %1;").arg(AppTheme::textPrimary().name()));
    brandText->addWidget(product);
    auto *tagline = new QLabel(QStringLiteral("Cloud POS System"), header);
    tagline->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(AppTheme::accent().name()));
    brandText->addWidget(tagline);
    brandRow->addLayout(brandText, 1);
    column->addLayout(brandRow);

    m_userCard = new QFrame(header);
    m_userCard->setObjectName(QStringLiteral("drawerUserCard"));
    m_userCard->setAttribute(Qt::WA_StyledBackground, true);
    m_userCard->setStyleSheet(QStringLiteral("#drawerUserCard { background-color: %1; border: 1px solid %2; border-radius: 14px; }")
                                  .arg(AppTheme::cardColor().name(), AppTheme::borderOverlay().name()));
    auto *userRow = new QHBoxLayout(m_userCard);
    userRow->setContentsMargins(12, 10, 12, 10);
    userRow->setSpacing(12);
    m_avatar = new QLabel(m_userCard);
    m_avatar->setObjectName(QStringLiteral("userAvatar"));
    m_avatar->setFixedSize(40, 40);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setStyleSheet(QStringLiteral("background-color: %1; color: white; border-radius: 20px; font-size: 17px; font-weight: 800;")
                                .arg(AppTheme::accent().name()));
    userRow->addWidget(m_avatar);
    auto *userText = new QVBoxLayout;
    userText->setSpacing(2);
    m_name = new QLabel(m_userCard);
    m_name->setObjectName(QStringLiteral("userName"));
    m_name->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(AppTheme::textPrimary().name()));
    m_name->setMinimumWidth(1);
    userText->addWidget(m_name);
    m_roles = new QLabel(m_userCard);
    m_roles->setObjectName(QStringLiteral("userRoles"));
    m_roles->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 700; color: %1;").arg(AppTheme::textSecondary().name()));
    userText->addWidget(m_roles);
    userRow->addLayout(userText, 1);
    column->addWidget(m_userCard);
    return header;
}

QWidget *AppDrawer::buildFooter()
{
    auto *footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("drawerFooter"));
    footer->setAttribute(Qt::WA_StyledBackground, true);
    footer->setStyleSheet(QStringLiteral("#drawerFooter { border-top: 1px solid %1; }").arg(AppTheme::borderOverlay().name()));
    auto *row = new QVBoxLayout(footer);
    row->setContentsMargins(16, 12, 16, 16);
    auto *signOut = new QPushButton(SignOutText, footer);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setProperty("danger", true);
    signOut->setCursor(Qt::PointingHandCursor);
    signOut->setMinimumHeight(44);
    row->addWidget(signOut);
    ProviderContainer *c = &m_container;
    connect(signOut, &QPushButton::clicked, this, [this, c] {
        Q_EMIT closeRequested();
        runLogged(QStringLiteral("Sign Out"), SessionController::signOut(*c));
    });
    return footer;
}

void AppDrawer::setItems(const QList<DrawerItemData> &items)
{
    while (m_list->count() > 1) {
        QLayoutItem *item = m_list->takeAt(0);
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_entries.clear();
    m_headings.clear();
    m_headingPositions.clear();
    m_headingGaps.clear();
    int row = 0;
    for (int i = 0; i < items.size(); ++i) {
        const DrawerItemData &item = items.at(i);
        if (item.section) {
            auto *heading = new QLabel(item.section->toUpper());
            heading->setObjectName(QStringLiteral("drawerSection"));
            const int gap = i > 0 ? 14 : 0;
            heading->setContentsMargins(12, gap + 4, 12, 4);
            heading->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 800; color: %1;").arg(AppTheme::textSecondary().name()));
            m_list->insertWidget(row++, heading);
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
        auto *layout = new QHBoxLayout(entry);
        layout->setContentsMargins(14, 0, 14, 0);
        layout->setSpacing(14);
        auto *icon = new QLabel(QString(item.icon), entry);
        icon->setObjectName(QStringLiteral("entryIcon"));
        icon->setFont(AppTheme::iconFont(22));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(icon);
        auto *label = new QLabel(item.label, entry);
        label->setObjectName(QStringLiteral("entryLabel"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label, 1);
        connect(entry, &QPushButton::clicked, this, [this, i] { Q_EMIT entryTapped(i); });
        m_list->insertWidget(row++, entry);
        m_entries.append(entry);
    }
    restyleEntries();
}

void AppDrawer::setSelectedIndex(int index)
{
    m_selectedIndex = index;
    restyleEntries();
}

void AppDrawer::restyleEntries()
{
    const QString accent = AppTheme::accent().name();
    for (int i = 0; i < m_entries.size(); ++i) {
        QPushButton *entry = m_entries.at(i);
        const bool selected = i == m_selectedIndex;
        entry->setProperty("selected", selected);
        entry->setStyleSheet(QStringLiteral("#drawerEntry { background-color: %1; border: none; border-radius: 12px; text-align: left; }"
                                            "#drawerEntry:hover { background-color: %2; }")
                                 .arg(selected ? rgba(AppTheme::accent(), 0.12) : QStringLiteral("transparent"), rgba(AppTheme::accent(), 0.08)));
        auto *icon = entry->findChild<QLabel *>(QStringLiteral("entryIcon"));
        auto *label = entry->findChild<QLabel *>(QStringLiteral("entryLabel"));
        icon->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(selected ? accent : AppTheme::textSecondary().name()));
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: %2; background: transparent;")
                                 .arg(selected ? accent : AppTheme::textPrimary().name())
                                 .arg(selected ? 700 : 500));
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
    for (QLabel *heading : m_headings)
        out.append(heading->text());
    return out;
}

bool AppDrawer::headingHasGapBefore(int position) const
{
    const int at = m_headingPositions.indexOf(position);
    return at >= 0 && m_headingGaps.at(at);
}

} // namespace brivanta
