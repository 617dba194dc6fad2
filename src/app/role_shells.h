#pragma once

#include <QWidget>

#include "core/providers/provider_container.h"

class QLabel;
class QToolButton;

//! The theme button of the app bar: a moon while the interface is light or
//! follows the system, a sun while it is dark; it switches and stores the mode.
QToolButton *createThemeToggle(ProviderContainer &container, QWidget *parent);

//! What a signed-in user sees until the real shell of the role exists: who is
//! signed in, the theme button and "Sign Out".
class RoleShellPlaceholder : public QWidget
{
    Q_OBJECT
public:
    RoleShellPlaceholder(ProviderContainer &container, const QString &shellTitle, QWidget *parent);

private:
    ProviderContainer &m_container;
    QLabel *m_greeting = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_roles = nullptr;
};

class AdminShell : public RoleShellPlaceholder
{
    Q_OBJECT
public:
    explicit AdminShell(ProviderContainer &container, QWidget *parent = nullptr);
};

class ManagerShell : public RoleShellPlaceholder
{
    Q_OBJECT
public:
    explicit ManagerShell(ProviderContainer &container, QWidget *parent = nullptr);
};

class WaiterShell : public RoleShellPlaceholder
{
    Q_OBJECT
public:
    explicit WaiterShell(ProviderContainer &container, QWidget *parent = nullptr);
};
