#include "app/admin_branch_selection_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/role_shells.h"
#include "core/utils/async_utils.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/session_controller.h"

AdminBranchSelectionScreen::AdminBranchSelectionScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("adminBranchSelection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);

    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(createThemeToggle(container, this));
    layout->addLayout(top);
    layout->addStretch(1);

    auto *card = new QFrame(this);
    card->setProperty("card", true);
    card->setFixedWidth(420);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(28, 28, 28, 28);
    cardLayout->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Select a Branch"), card);
    title->setObjectName(QStringLiteral("selectBranchTitle"));
    title->setProperty("role", QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(title);
    m_welcome = new QLabel(card);
    m_welcome->setObjectName(QStringLiteral("welcomeLine"));
    m_welcome->setProperty("role", QStringLiteral("secondary"));
    m_welcome->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(m_welcome);
    cardLayout->addSpacing(16);
    auto *signOut = new QPushButton(QStringLiteral("Sign Out"), card);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setProperty("danger", true);
    signOut->setCursor(Qt::PointingHandCursor);
    cardLayout->addWidget(signOut);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch(2);

    container.watch(authStateProvider, this, [this](const std::optional<User> &user) {
        m_welcome->setText(QStringLiteral("Welcome, %1").arg(user ? user->name : QString()));
    });
    connect(signOut, &QPushButton::clicked, this, [this] {
        runLogged(QStringLiteral("Sign Out"), SessionController::signOut(m_container));
    });
}
