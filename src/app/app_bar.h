#pragma once

#include <QFrame>
#include <QString>

#include "core/providers/provider_container.h"

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace brivanta {
class ConnectivityHealthCenter;
class BranchSwitcherButton;

//! The theme button: a moon while the interface is light or follows the
//! system, a sun while it is dark; it switches and stores the mode.
QToolButton *createThemeToggle(ProviderContainer &container, QWidget *parent);

//! The realtime connection state: online while the status text starts with
//! the green circle. Compact (narrow windows) shows only a dot.
class ReverbStatusLabel : public QFrame
{
    Q_OBJECT
public:
    static inline const QString OnlineText = QStringLiteral("Reverb online");
    static inline const QString ReconnectingText = QStringLiteral("Reverb reconnecting");

    explicit ReverbStatusLabel(QWidget *parent = nullptr);

    void setStatus(const QString &status);
    void setCompact(bool compact);
    bool isOnline() const { return m_online; }
    bool isCompact() const { return m_compact; }
    //! What the pill says ("Reverb online" / "Reverb reconnecting").
    QString text() const;

    static bool isOnlineStatus(const QString &status);

private:
    void render();

    QWidget *m_dot = nullptr;
    QLabel *m_text = nullptr;
    bool m_online = false;
    bool m_compact = false;
};

//! The top bar of every shell: menu button, logo, "Brivanta" with the
//! greeting, then the health indicator, the realtime pill, the branch switcher
//! (admins), the theme button and the new-order bell (while it has a count).
class AppBar : public QFrame
{
    Q_OBJECT
public:
    AppBar(ProviderContainer &container, bool isAdmin, QWidget *parent = nullptr);

    void setStatus(const QString &status);
    //! The bell shows while the count is above 0, with the count in decimal.
    void setNotificationCount(int count);

    //! Object names of the visible actions, left to right.
    QStringList actionNames() const;
    //! How far the bar gave way to its width: 0 nothing, 1 labels of the
    //! lights and the pill, 2 the greeting, 3 the product name, 4 the branch
    //! chip's text, 5 tighter spacing.
    int collapseLevel() const { return m_collapse; }
    static constexpr int MaxCollapse = 5;
    ReverbStatusLabel *statusLabel() const { return m_status; }
    QToolButton *bell() const { return m_bell; }

Q_SIGNALS:
    void menuRequested();
    void notificationsTapped();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fitToWidth();
    QString fitInputs() const;
    void applyCollapse(int level);

    QHBoxLayout *m_actions = nullptr;
    QLabel *m_product = nullptr;
    QLabel *m_greeting = nullptr;
    bool m_hasUser = false;
    bool m_fitting = false;
    int m_collapse = 0;
    QString m_fittedInputs;
    ConnectivityHealthCenter *m_health = nullptr;
    ReverbStatusLabel *m_status = nullptr;
    BranchSwitcherButton *m_switcher = nullptr;
    QToolButton *m_bell = nullptr;
    QLabel *m_badge = nullptr;
};

} // namespace brivanta
