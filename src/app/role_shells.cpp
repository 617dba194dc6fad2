#include "app/role_shells.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "core/utils/async_utils.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/session_controller.h"

namespace {

const QString signOutText = QStringLiteral("Sign Out");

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

RoleShellPlaceholder::RoleShellPlaceholder(ProviderContainer &container, const QString &shellTitle, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setProperty("appBar", true);
    bar->setFixedHeight(64);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 8, 16, 8);
    barLayout->setSpacing(12);
    auto *logo = new QLabel(bar);
    AppTheme::setLogo(logo, 36);
    barLayout->addWidget(logo);
    auto *brand = new QVBoxLayout;
    brand->setSpacing(0);
    auto *product = new QLabel(QStringLiteral("Brivanta"), bar);
    product->setProperty("role", QStringLiteral("title"));
    brand->addWidget(product);
    m_greeting = new QLabel(bar);
    m_greeting->setProperty("role", QStringLiteral("caption"));
    brand->addWidget(m_greeting);
    barLayout->addLayout(brand);
    barLayout->addStretch(1);
    barLayout->addWidget(createThemeToggle(container, bar));
    auto *signOut = new QPushButton(signOutText, bar);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setProperty("danger", true);
    signOut->setCursor(Qt::PointingHandCursor);
    barLayout->addWidget(signOut);
    layout->addWidget(bar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    auto *card = new QFrame(this);
    card->setProperty("card", true);
    card->setMinimumWidth(360);
    card->setMaximumWidth(480);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    cardLayout->setSpacing(8);
    auto *title = new QLabel(shellTitle, card);
    title->setObjectName(QStringLiteral("shellTitle"));
    title->setProperty("role", QStringLiteral("title"));
    cardLayout->addWidget(title);
    m_name = new QLabel(card);
    m_name->setObjectName(QStringLiteral("userName"));
    m_name->setProperty("role", QStringLiteral("body"));
    cardLayout->addWidget(m_name);
    m_roles = new QLabel(card);
    m_roles->setObjectName(QStringLiteral("userRoles"));
    m_roles->setProperty("role", QStringLiteral("secondary"));
    cardLayout->addWidget(m_roles);
    body->addStretch(1);
    body->addWidget(card, 0, Qt::AlignHCenter);
    body->addStretch(2);
    layout->addLayout(body, 1);

    container.watch(authStateProvider, this, [this](const std::optional<User> &user) {
        m_greeting->setText(user ? QStringLiteral("Hi, %1").arg(user->name) : QString());
        m_greeting->setVisible(user.has_value());
        m_name->setText(user ? user->name : QString());
        m_roles->setText(user ? user->roles.join(QStringLiteral(", ")).toUpper() : QString());
    });
    connect(signOut, &QPushButton::clicked, this, [this] {
        runLogged(QStringLiteral("Sign Out"), SessionController::signOut(m_container));
    });
}

AdminShell::AdminShell(ProviderContainer &container, QWidget *parent)
    : RoleShellPlaceholder(container, QStringLiteral("Admin"), parent)
{
}

ManagerShell::ManagerShell(ProviderContainer &container, QWidget *parent)
    : RoleShellPlaceholder(container, QStringLiteral("Manager"), parent)
{
}

WaiterShell::WaiterShell(ProviderContainer &container, QWidget *parent)
    : RoleShellPlaceholder(container, QStringLiteral("Waiter"), parent)
{
}
