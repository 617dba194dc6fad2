#include "app/app_bar.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/branch_switcher_button.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "core/utils/async_utils.h"
#include "core/widgets/connectivity_health_center.h"
#include "features/auth/providers/auth_providers.h"

namespace brivanta {

namespace {

const QString OnlineMark = QStringLiteral("🟢");
const QColor Green = QColor::fromRgba(AppTheme::successRgb);
const QColor Orange = QColor(0xF9, 0x73, 0x16);

QString rgba(QColor c, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

QToolButton *createThemeToggle(ProviderContainer &container, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("themeToggle"));
    button->setProperty("iconButton", true);
    button->setToolTip(QStringLiteral("Toggle theme"));
    button->setFont(AppTheme::iconFont(22));
    button->setCursor(Qt::PointingHandCursor);
    container.watch(themeModeProvider, button, [button](ThemeMode mode) {
        button->setText(QString(mode == ThemeMode::Dark ? Icons::lightMode : Icons::darkMode));
    });
    ProviderContainer *c = &container;
    QObject::connect(button, &QToolButton::clicked, button, [c] {
        try {
            toggleThemeMode(*c);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Toggle Theme Error: %1").arg(currentExceptionText());
        }
    });
    return button;
}

ReverbStatusLabel::ReverbStatusLabel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("reverbStatus"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(6);
    m_dot = new QLabel(this);
    m_dot->setFixedSize(8, 8);
    layout->addWidget(m_dot);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("reverbStatusText"));
    layout->addWidget(m_text);
    render();
}

bool ReverbStatusLabel::isOnlineStatus(const QString &status)
{
    return status.startsWith(OnlineMark);
}

void ReverbStatusLabel::setStatus(const QString &status)
{
    m_online = isOnlineStatus(status);
    setToolTip(status);
    render();
}

void ReverbStatusLabel::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    render();
}

QString ReverbStatusLabel::text() const
{
    return m_online ? OnlineText : ReconnectingText;
}

void ReverbStatusLabel::render()
{
    const QColor colour = m_online ? Green : Orange;
    m_dot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 4px;").arg(colour.name()));
    m_text->setText(text());
    m_text->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 700;").arg(colour.name()));
    m_text->setVisible(!m_compact);
    if (m_compact) {
        layout()->setContentsMargins(6, 6, 6, 6);
        setStyleSheet(QStringLiteral("#reverbStatus { background-color: %1; border-radius: 10px; }").arg(rgba(colour, 0.15)));
    } else {
        layout()->setContentsMargins(10, 4, 10, 4);
        setStyleSheet(QStringLiteral("#reverbStatus { background-color: %1; border: 1px solid %2; border-radius: 13px; }")
                          .arg(rgba(colour, 0.12), rgba(colour, 0.35)));
    }
}

AppBar::AppBar(ProviderContainer &container, bool isAdmin, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setProperty("appBar", true);
    setFixedHeight(64);
    // The bar squeezes into narrow windows rather than widening them.
    setMinimumWidth(1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 12, 8);
    row->setSpacing(10);

    auto *menu = new QToolButton(this);
    menu->setObjectName(QStringLiteral("menuButton"));
    menu->setProperty("iconButton", true);
    menu->setFont(AppTheme::iconFont(24));
    menu->setText(QString(Icons::menu));
    menu->setCursor(Qt::PointingHandCursor);
    connect(menu, &QToolButton::clicked, this, &AppBar::menuRequested);
    row->addWidget(menu);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("brivanta_logo"));
    AppTheme::setLogo(logo, 36);
    row->addWidget(logo);
    auto *brand = new QVBoxLayout;
    brand->setSpacing(0);
    auto *product = new QLabel(QStringLiteral("Brivanta"), this);
    product->setObjectName(QStringLiteral("productName"));
    product->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800; color: %1;").arg(AppTheme::textPrimary().name()));
    brand->addWidget(product);
    m_greeting = new QLabel(this);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    m_greeting->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::textSecondary().name()));
    brand->addWidget(m_greeting);
    row->addLayout(brand);
    row->addStretch(1);

    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    m_health = new ConnectivityHealthCenter(container, this);
    m_actions->addWidget(m_health);
    m_status = new ReverbStatusLabel(this);
    m_actions->addWidget(m_status);
    if (isAdmin) {
        m_switcher = new BranchSwitcherButton(container, this);
        m_actions->addWidget(m_switcher);
    }
    m_actions->addWidget(createThemeToggle(container, this));
    m_bell = new QToolButton(this);
    m_bell->setObjectName(QStringLiteral("notificationBell"));
    m_bell->setProperty("iconButton", true);
    m_bell->setFont(AppTheme::iconFont(24));
    m_bell->setText(QString(Icons::notifications));
    m_bell->setCursor(Qt::PointingHandCursor);
    m_bell->setFixedSize(40, 40);
    m_badge = new QLabel(m_bell);
    m_badge->setObjectName(QStringLiteral("notificationBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral("background-color: #EF4444; color: white; border-radius: 8px; font-size: 10px; font-weight: 800; padding: 0 4px;"));
    m_badge->setMinimumSize(16, 16);
    m_badge->move(22, 2);
    connect(m_bell, &QToolButton::clicked, this, &AppBar::notificationsTapped);
    m_actions->addWidget(m_bell);
    row->addLayout(m_actions);
    setNotificationCount(0);

    container.watch(authStateProvider, this, [this](const std::optional<User> &user) {
        m_greeting->setText(user ? QStringLiteral("Hi, %1").arg(user->name) : QString());
        m_greeting->setVisible(user.has_value());
    });
}

void AppBar::setStatus(const QString &status)
{
    m_status->setStatus(status);
}

void AppBar::setNotificationCount(int count)
{
    m_badge->setText(QString::number(count));
    m_badge->adjustSize();
    m_bell->setVisible(count > 0);
}

QStringList AppBar::actionNames() const
{
    QStringList names;
    for (int i = 0; i < m_actions->count(); ++i) {
        QWidget *w = m_actions->itemAt(i)->widget();
        if (w && !w->isHidden())
            names.append(w->objectName());
    }
    return names;
}

void AppBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const bool mobile = Responsive::isMobile(this);
    m_status->setCompact(mobile);
    // Narrow windows keep every light and action but only their marks.
    m_health->setCompact(mobile);
    m_greeting->setMaximumWidth(mobile ? 110 : QWIDGETSIZE_MAX);
}

} // namespace brivanta
