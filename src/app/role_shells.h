#pragma once

#include <QList>
#include <QWidget>

#include "app/admin_drawer_items.h"
#include "app/app_bar.h"
#include "app/shell_realtime.h"
#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "features/admin/models/branch_models.h"

class QHBoxLayout;
class QLabel;
class QShortcut;
class QStackedWidget;

namespace brivanta {
class AppDrawer;

//! The page of a screen that a later feature provides: its title only.
class ShellPlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit ShellPlaceholderPage(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};

//! What the three role shells share: the app bar over a body holding every
//! page at once, the drawer (a side panel on desktop widths, an overlay
//! below), the realtime wiring and the lifecycle reactions. Pages stay alive
//! while another is shown; a change of theme mode re-creates all of them.
class RoleShell : public QWidget
{
    Q_OBJECT
public:
    ~RoleShell() override;

    AppBar *appBar() const { return m_appBar; }
    AppDrawer *drawer() const { return m_drawer; }
    QStackedWidget *pageStack() const { return m_stack; }
    ShellRealtime *realtime() const { return m_realtime; }
    AppLifecycleObserver *lifecycle() const { return m_lifecycle; }
    QWidget *currentPage() const;
    //! Every page, in index order.
    QList<QWidget *> pages() const;

    bool isDrawerDocked() const { return m_docked; }
    //! Visible: docked and not collapsed, or open over the page.
    bool isDrawerOpen() const;
    void openDrawer();
    void closeDrawer();

    //! "system", "light" or "dark": part of every page's key.
    static QString themeModeName(ThemeMode mode);

protected:
    RoleShell(ProviderContainer &container, ShellRole role, QWidget *parent);

    //! Replaces every page; keys become the pages' object names.
    void setPages(const QList<QWidget *> &pages, const QStringList &keys);
    void fitStackToCurrentPage();
    //! The drawer's position was tapped.
    virtual void selectPosition(int position) = 0;
    virtual void onBellTapped() {}
    virtual void onLifecycleChanged(AppLifecycleState state);
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *object, QEvent *event) override;

    ProviderContainer &m_container;
    ShellRole m_role;
    std::optional<ThemeMode> m_pagesMode;

private:
    void updateDrawerMode();
    void layoutOverlay();

    AppBar *m_appBar = nullptr;
    AppDrawer *m_drawer = nullptr;
    QWidget *m_scrim = nullptr;
    QShortcut *m_closeDrawerKey = nullptr;
    QHBoxLayout *m_body = nullptr;
    QStackedWidget *m_stack = nullptr;
    ShellRealtime *m_realtime = nullptr;
    AppLifecycleObserver *m_lifecycle = nullptr;
    bool m_docked = false;
    bool m_dockCollapsed = false;
    bool m_overlayOpen = false;
};

//! A shell whose pages are a fixed list chosen by `shellIndexProvider`.
class FixedPageShell : public RoleShell
{
    Q_OBJECT
public:
    FixedPageShell(ProviderContainer &container, ShellRole role, QList<DrawerItemData> items, QString keyPrefix, QWidget *parent);

protected:
    void selectPosition(int position) override;

private:
    void rebuildPages(ThemeMode mode);

    QList<DrawerItemData> m_items;
    QString m_keyPrefix;
};

//! Menu, orders and tables for waiters; they listen to their own branch and
//! get refreshes, never notices.
class WaiterShell : public FixedPageShell
{
    Q_OBJECT
public:
    explicit WaiterShell(ProviderContainer &container, QWidget *parent = nullptr);
};

//! The nine pages of a manager; new orders raise a notice and count on the
//! bell, which opens the kitchen display.
class ManagerShell : public FixedPageShell
{
    Q_OBJECT
public:
    static constexpr int KdsIndex = 3;
    explicit ManagerShell(ProviderContainer &container, QWidget *parent = nullptr);

protected:
    void onBellTapped() override;
};

//! The back-office pages the admin's permissions allow, in the current
//! branch; follows branch switches with its realtime connection and drafts.
class AdminShell : public RoleShell
{
    Q_OBJECT
public:
    explicit AdminShell(ProviderContainer &container, QWidget *parent = nullptr);

    const QList<DrawerItemData> &visibleItems() const { return m_visible; }
    //! The position shown: the provider's value clamped into the visible list.
    int selectedIndex() const { return m_selected; }

protected:
    void selectPosition(int position) override;
    void onBellTapped() override;

private:
    void rebuildPages(ThemeMode mode);
    void applyIndex();
    void onBranchChanged(const std::shared_ptr<const Branch> &previous, const std::shared_ptr<const Branch> &next);

    QList<DrawerItemData> m_visible;
    int m_selected = 0;
    bool m_correctionPending = false;
};

} // namespace brivanta
