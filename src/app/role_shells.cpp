/*
 * Builds the window content for a signed-in role: a bar on top, a drawer that is docked or laid
 * over the page, and a stack that keeps its pages alive. A tap in the drawer does not move the
 * stack directly; it writes an index provider, and the shell's watcher on that provider then moves
 * both stack and drawer. The base class handles layout, lifecycle and the realtime connection,
 * while the derived shells supply the entries, build the pages and react to the bell. Pages can be
 * built only after the base constructor has made the stack, and an index can be applied only once
 * the pages are in it.
 */
#include "app/role_shells.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QApplication>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_drawer.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_warmup_service.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "core/utils/async_utils.h"
#include "core/widgets/page_frames.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/cart_provider.h"

namespace brivanta {

// The title is kept twice for lookups from outside: as a dynamic property on the page and as the
// text of a label whose object name is also "pageTitle". The stretch at the end holds the heading
// at the top.
ShellPlaceholderPage::ShellPlaceholderPage(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    setProperty("pageTitle", title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("pageTitle"));
    AppTheme::setTextRole(heading, QStringLiteral("title"));
    layout->addWidget(heading);
    layout->addStretch(1);
}

// Leaves the stack empty: the derived constructor fills it through setPages. The drawer starts
// hidden and undocked, and the call to updateDrawerMode at the end docks it if the width allows.
RoleShell::RoleShell(ProviderContainer &container, ShellRole role, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_role(role)
{
    setObjectName(QStringLiteral("roleShell"));
    // The page background is the palette's window colour, which the window
    // paints; nothing of the shell keeps a colour of its own.

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_appBar = new AppBar(container, role == ShellRole::Admin, this);
    column->addWidget(m_appBar);
    m_body = new QHBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("shellPages"));
    m_body->addWidget(m_stack, 1);
    connect(m_stack, &QStackedWidget::currentChanged, this, [this] { fitStackToCurrentPage(); });
    column->addLayout(m_body, 1);

    m_scrim = new QWidget(this);
    m_scrim->setObjectName(QStringLiteral("drawerScrim"));
    AppTheme::setSurface(m_scrim, Surface::Scrim);
    m_scrim->hide();
    // The scrim has no click signal, so its mouse presses are caught in eventFilter.
    m_scrim->installEventFilter(this);
    m_drawer = new AppDrawer(container, this);
    m_drawer->hide();
    // Escape closes the drawer while it lies over the page.
    m_closeDrawerKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works wherever the focus is in the window. It is enabled only while the overlay is open,
    // since otherwise it would take Escape away from the pages.
    m_closeDrawerKey->setContext(Qt::WindowShortcut);
    m_closeDrawerKey->setEnabled(false);
    connect(m_closeDrawerKey, &QShortcut::activated, this, &RoleShell::closeDrawer);

    // With a docked drawer the button toggles it; as an overlay it only opens, and closing is left
    // to the scrim, Escape, a chosen entry or the drawer's own request.
    connect(m_appBar, &AppBar::menuRequested, this, [this] {
        if (m_docked) {
            m_dockCollapsed = !m_dockCollapsed;
            m_drawer->setVisible(!m_dockCollapsed);
        } else {
            openDrawer();
        }
    });
    connect(m_appBar, &AppBar::notificationsTapped, this, [this] { onBellTapped(); });
    // An overlay must go away to reveal the chosen page, while a docked drawer stays.
    // selectPosition is pure virtual here, which is fine because the tap can only come after the
    // derived shell is constructed.
    connect(m_drawer, &AppDrawer::entryTapped, this, [this](int position) {
        if (!m_docked)
            closeDrawer();
        selectPosition(position);
    });
    connect(m_drawer, &AppDrawer::closeRequested, this, [this] {
        if (!m_docked)
            closeDrawer();
    });

    m_realtime = new ShellRealtime(container, role, this);
    m_lifecycle = new AppLifecycleObserver(this);
    // The destructor deletes the observer before the realtime object goes, so the source holds it
    // through a QPointer and answers Resumed once it is gone, instead of reading a dangling
    // pointer.
    QPointer<AppLifecycleObserver> observer(m_lifecycle);
    m_realtime->setLifecycleSource([observer] { return observer ? observer->state() : AppLifecycleState::Resumed; });
    connect(m_lifecycle, &AppLifecycleObserver::stateChanged, this, [this](AppLifecycleState state) { onLifecycleChanged(state); });
    connect(m_realtime, &ShellRealtime::statusChanged, m_appBar, &AppBar::setStatus);
    connect(m_realtime, &ShellRealtime::notificationCountChanged, m_appBar, &AppBar::setNotificationCount);
    // The connection above carries later changes only, so the status already reached is copied
    // once by hand.
    m_appBar->setStatus(m_realtime->status());

    // Sent from the base constructor, so listeners run before any page exists and before the
    // derived shell is complete.
    container.read(appRegistriesProvider)->notifyShellEvent(container, ShellEvent::Started);
    ProviderContainer *c = &container;
    // Waits for the event loop, and with the shell as context it is dropped if the shell is
    // destroyed first. The pointer is captured by value, as the constructor's parameter is gone by
    // then.
    QTimer::singleShot(0, this, [c] { runLogged(QStringLiteral("Keep Screen On"), c->read(screenManagerServiceProvider)->keepScreenOn()); });
    updateDrawerMode();
}

RoleShell::~RoleShell()
{
    // By now the derived part of the shell is already destroyed, but the members of the base still
    // exist while listeners are told.
    m_container.read(appRegistriesProvider)->notifyShellEvent(m_container, ShellEvent::Closed);
    // Hiding the window while it is torn down must not reach a half-destroyed shell.
    delete m_lifecycle;
    m_lifecycle = nullptr;
    // The client outlives the shell; it must not keep a socket for nobody.
    m_realtime->startDisconnect();
}

QString RoleShell::themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}

// Null while the stack is empty, as it is until the derived constructor has set its pages.
QWidget *RoleShell::currentPage() const
{
    return m_stack->currentWidget();
}

// Returns a copy of the list, so a caller may add or remove pages while walking through it.
QList<QWidget *> RoleShell::pages() const
{
    QList<QWidget *> out;
    for (int i = 0; i < m_stack->count(); ++i)
        out.append(m_stack->widget(i));
    return out;
}

// The new pages take over the old position where it still exists. With index 3 shown and five new
// pages, page 3 is shown again; with only two, the stack stays on page 0, which became current
// when it was added. On the first call the index is -1 and nothing is restored.
void RoleShell::setPages(const QList<QWidget *> &pages, const QStringList &keys)
{
    const int index = m_stack->currentIndex();
    while (m_stack->count() > 0) {
        QWidget *old = m_stack->widget(0);
        // removeWidget neither deletes the page nor clears its parent, so the page is handed on to
        // PageFrames afterwards. Taking index 0 each time works because the remaining pages move
        // down.
        m_stack->removeWidget(old);
        PageFrames::takeAway(old);
    }
    for (int i = 0; i < pages.size(); ++i) {
        PageFrames::markPage(pages.at(i));
        // value() yields an empty name instead of failing when there are fewer keys than pages.
        pages.at(i)->setObjectName(keys.value(i));
        m_stack->addWidget(pages.at(i));
    }
    if (index >= 0 && index < m_stack->count())
        m_stack->setCurrentIndex(index);
    // Needed even though currentChanged already calls it: pages added behind the current one
    // change no index, so they would keep their own size policy.
    fitStackToCurrentPage();
}

void RoleShell::fitStackToCurrentPage()
{
    // A stack is as wide as its widest page, but only the shown page should
    // count: a page kept behind it (and never resized while hidden) would
    // otherwise hold a narrow window at its own minimum width. The shown one
    // counts only in height: its width is the window's, and a page laid out
    // for a wide window switches to its narrow form when it gets less, so
    // its wide form's minimum must not keep the window from getting narrow.
    static const char *const ownPolicy = "shellOwnSizePolicy";
    for (int i = 0; i < m_stack->count(); ++i) {
        QWidget *page = m_stack->widget(i);
        // The original policy is saved on the page the first time only. On later runs the page
        // already carries an Ignored policy, and saving that would lose the vertical one for good.
        // With three pages and index 1 shown, pages 0 and 2 are ignored both ways and page 1 gets
        // its own vertical policy back.
        if (!page->property(ownPolicy).isValid())
            page->setProperty(ownPolicy, QVariant::fromValue(page->sizePolicy()));
        const auto own = page->property(ownPolicy).value<QSizePolicy>();
        page->setSizePolicy(i == m_stack->currentIndex() ? QSizePolicy(QSizePolicy::Ignored, own.verticalPolicy())
                                                         : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
}

bool RoleShell::isDrawerOpen() const
{
    return m_docked ? !m_dockCollapsed : m_overlayOpen;
}

void RoleShell::openDrawer()
{
    if (m_docked) {
        m_dockCollapsed = false;
        m_drawer->show();
        return;
    }
    m_overlayOpen = true;
    // Sized before it is shown, because updateDrawerMode leaves the scrim's geometry alone while
    // the overlay is closed and the window may have been resized since. The scrim is then raised
    // first and the drawer second, so the drawer ends on top.
    layoutOverlay();
    m_scrim->show();
    m_scrim->raise();
    m_drawer->show();
    m_drawer->raise();
    m_closeDrawerKey->setEnabled(true);
}

// Does nothing when docked; a docked drawer is collapsed by the menu button alone. The focus is
// moved before the drawer is hidden, since hiding a focused widget makes Qt pass the focus along
// by itself.
void RoleShell::closeDrawer()
{
    if (m_docked)
        return;
    m_overlayOpen = false;
    // Focus inside the drawer goes to the page, not on to the next widget
    // in the chain (the hamburger, which would then wear a focus ring).
    QWidget *focused = QApplication::focusWidget();
    const bool focusInDrawer = focused && (focused == m_drawer || m_drawer->isAncestorOf(focused));
    if (focusInDrawer) {
        if (QWidget *page = pageStack()->currentWidget())
            page->setFocus(Qt::OtherFocusReason);
        else
            focused->clearFocus();
    }
    m_scrim->hide();
    m_drawer->hide();
    m_closeDrawerKey->setEnabled(false);
}

// The width follows the window, the height the shell. Both parts start at the shell's top edge, so
// they cover the app bar too.
void RoleShell::layoutOverlay()
{
    const int width = static_cast<int>(AppDrawer::widthFor(window()->width()));
    m_drawer->setFixedWidth(width);
    m_drawer->setGeometry(0, 0, width, height());
    m_scrim->setGeometry(rect());
}

// Runs on each resize, but moves the drawer only when the desktop limit is crossed.
// m_dockCollapsed is left alone on the way down, so a drawer collapsed on a wide window is still
// collapsed when the window gets wide again. An overlay that was open is forgotten on docking, so
// returning to a narrow window starts with it closed.
void RoleShell::updateDrawerMode()
{
    const bool docked = Responsive::isDesktop(this);
    if (docked != m_docked) {
        m_docked = docked;
        if (docked) {
            m_overlayOpen = false;
            m_closeDrawerKey->setEnabled(false);
            m_scrim->hide();
            m_body->insertWidget(0, m_drawer);
            m_drawer->setVisible(!m_dockCollapsed);
        } else {
            // The drawer must leave the layout, or the layout would go on placing it beside the
            // pages and undo the overlay's geometry. It remains a child of the shell.
            m_body->removeWidget(m_drawer);
            m_drawer->hide();
        }
    }
    m_drawer->setFixedWidth(static_cast<int>(AppDrawer::widthFor(window()->width())));
    if (!m_docked && m_overlayOpen)
        layoutOverlay();
}

void RoleShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateDrawerMode();
}

// Inactive changes nothing, so merely losing the focus does not drop the connection. Paused and
// Resumed act on the connection first and tell the listeners afterwards.
void RoleShell::onLifecycleChanged(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Paused:
        m_realtime->startDisconnect();
        m_container.read(appRegistriesProvider)->notifyShellEvent(m_container, ShellEvent::Paused);
        break;
    case AppLifecycleState::Resumed:
        m_realtime->startConnect();
        m_container.read(appRegistriesProvider)->notifyShellEvent(m_container, ShellEvent::Resumed);
        break;
    case AppLifecycleState::Inactive:
        break;
    }
}

bool RoleShell::eventFilter(QObject *object, QEvent *event)
{
    if (object == m_scrim && event->type() == QEvent::MouseButtonPress) {
        closeDrawer();
        // The press is consumed, so the click that closes the drawer does nothing else.
        return true;
    }
    return QWidget::eventFilter(object, event);
}

// ---------------------------------------------------------------- waiter

namespace {

// Keeps the order of the entries, which makes a drawer position and a stack index the same number.
// The pages pass to the stack when setPages adds them.
QList<QWidget *> buildPages(ProviderContainer &container, const QList<DrawerItemData> &items)
{
    QList<QWidget *> pages;
    for (const DrawerItemData &item : items)
        pages.append(buildDrawerPage(container, item));
    return pages;
}

// For role "waiter", count 2 and dark mode the keys are "waiter-0-dark" and "waiter-1-dark". They
// name the mode in force when the pages were built and do not follow a later switch.
QStringList pageKeys(const QString &role, int count, ThemeMode mode)
{
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys.append(QStringLiteral("%1-%2-%3").arg(role).arg(i).arg(RoleShell::themeModeName(mode)));
    return keys;
}

} // namespace

FixedPageShell::FixedPageShell(ProviderContainer &container, ShellRole role, QList<DrawerItemData> items, QString keyPrefix, QWidget *parent)
    : RoleShell(container, role, parent)
    , m_items(std::move(items))
    , m_keyPrefix(std::move(keyPrefix))
{
    drawer()->setItems(m_items);
    // The theme watch is what builds the pages, so it has to stand before the index watch, which
    // can only select a page already in the stack.
    container.watch(themeModeProvider, this, [this](ThemeMode mode) { rebuildPages(mode); });
    container.watch(shellIndexProvider, this, [this](int index) {
        // Only positions of the shell's own list are ever written; anything
        // else changes nothing.
        if (index >= 0 && index < pageStack()->count())
            pageStack()->setCurrentIndex(index);
        drawer()->setSelectedIndex(index);
    });
    realtime()->startConnect();
    realtime()->initPushNotifications();
}

void FixedPageShell::rebuildPages(ThemeMode mode)
{
    // Built once: a theme switch restyles the pages in place (palette, style,
    // kept drawings), keeping what each shows, its selection and scrolling.
    if (m_pagesMode)
        return;
    m_pagesMode = mode;
    setPages(buildPages(m_container, m_items), pageKeys(m_keyPrefix, m_items.size(), mode));
    // The stack was empty before setPages, so there was no position to restore; the provider's
    // value is applied here instead.
    const int index = m_container.read(shellIndexProvider);
    if (index >= 0 && index < pageStack()->count())
        pageStack()->setCurrentIndex(index);
}

// Writes the provider and nothing more. The watcher set up in the constructor moves the stack and
// the drawer, so a tap takes the same path as a write from elsewhere.
void FixedPageShell::selectPosition(int position)
{
    m_container.set(shellIndexProvider, position);
}

// Keeps the empty onBellTapped of the base, so a tap on the bell has no effect for this role.
WaiterShell::WaiterShell(ProviderContainer &container, QWidget *parent)
    : FixedPageShell(container, ShellRole::Waiter, waiterDrawerItems(), QStringLiteral("waiter"), parent)
{
}

// ---------------------------------------------------------------- manager

ManagerShell::ManagerShell(ProviderContainer &container, QWidget *parent)
    : FixedPageShell(container, ShellRole::Manager, managerDrawerItems(), QStringLiteral("manager"), parent)
{
}

// KdsIndex is a plain position, 3, in the list from managerDrawerItems. Reordering that list means
// changing the constant as well.
void ManagerShell::onBellTapped()
{
    realtime()->resetNotificationCount();
    m_container.set(shellIndexProvider, KdsIndex);
}

// ---------------------------------------------------------------- admin

AdminShell::AdminShell(ProviderContainer &container, QWidget *parent)
    : RoleShell(container, ShellRole::Admin, parent)
{
    // Stands first because it fills m_visible, from which the theme watch below builds the pages.
    // On its first run no mode is set yet, so nothing is built. Later the mode is saved and reset
    // before the call, since rebuildPages returns at once while a mode is set.
    container.watch(authStateProvider, this, [this](const std::optional<User> &user) {
        m_visible = visibleDrawerItems(user);
        drawer()->setItems(m_visible);
        const std::optional<ThemeMode> mode = m_pagesMode;
        m_pagesMode.reset();
        if (mode)
            rebuildPages(*mode);
        applyIndex();
    });
    container.watch(themeModeProvider, this, [this](ThemeMode mode) {
        rebuildPages(mode);
        applyIndex();
    });
    container.watch(adminShellIndexProvider, this, [this](int) { applyIndex(); });
    realtime()->initPushNotifications();
    realtime()->startConnect();
    container.listen(currentBranchProvider, this, [this](const std::shared_ptr<const Branch> &previous, const std::shared_ptr<const Branch> &next) {
        onBranchChanged(previous, next);
    });
}

void AdminShell::rebuildPages(ThemeMode mode)
{
    // Built again only for a change of the entries (the user's rights); a
    // theme switch restyles the pages in place.
    if (m_pagesMode)
        return;
    m_pagesMode = mode;
    QList<QWidget *> pages;
    QStringList keys;
    for (int i = 0; i < m_visible.size(); ++i) {
        const DrawerItemData &item = m_visible.at(i);
        pages.append(buildDrawerPage(m_container, item));
        // An entry without an id uses its position: the one at index 2 in light mode becomes
        // "admin-2-light". Both values go into one arg() call, so a percent sign inside an id is
        // not taken for a placeholder.
        keys.append(QStringLiteral("admin-%1-%2").arg(item.id.value_or(QString::number(i)), themeModeName(mode)));
    }
    setPages(pages, keys);
}

// Turns the provider's value into a position that exists, as the list can shrink with the user's
// rights. With five entries a stored 7 shows entry 4, and 4 is written back afterwards. That write
// runs this method again, which now finds both values equal and stops.
void AdminShell::applyIndex()
{
    const int raw = m_container.read(adminShellIndexProvider);
    // The empty list is handled apart because std::clamp needs a lower bound no greater than the
    // upper one, and here the upper would be -1.
    m_selected = m_visible.isEmpty() ? 0 : std::clamp(raw, 0, static_cast<int>(m_visible.size()) - 1);
    if (m_selected < pageStack()->count())
        pageStack()->setCurrentIndex(m_selected);
    drawer()->setSelectedIndex(m_selected);
    if (m_selected == raw || m_correctionPending)
        return;
    // Providers are not written while their watchers run.
    m_correctionPending = true;
    // The flag folds several runs before the next event loop pass into one write. Both values are
    // read when the timer fires, so a selection changed in the meantime is respected, and the
    // timer is dropped with the shell.
    QTimer::singleShot(0, this, [this] {
        m_correctionPending = false;
        if (m_container.read(adminShellIndexProvider) != m_selected)
            m_container.set(adminShellIndexProvider, m_selected);
    });
}

void AdminShell::selectPosition(int position)
{
    m_container.set(adminShellIndexProvider, position);
}

void AdminShell::onBellTapped()
{
    realtime()->resetNotificationCount();
    // The visible list is passed along because an entry's position depends on which entries this
    // user may see.
    setAdminSelectionById(m_container, m_visible);
}

// A missing next branch or one with the same id is no switch, so refreshed data of the current
// branch leaves open frames and the connection alone. With no previous branch nothing can be open
// for an old one, but the remaining steps still run.
void AdminShell::onBranchChanged(const std::shared_ptr<const Branch> &previous, const std::shared_ptr<const Branch> &next)
{
    if (!next || (previous && previous->id == next->id))
        return;
    // The pages stay and show the new branch; what was open over them was
    // opened for the old one, and would save into the new one.
    if (previous) {
        for (QWidget *page : pages())
            PageFrames::closeFrames(page);
    }
    m_container.read(appRegistriesProvider)->notifyShellEvent(m_container, ShellEvent::BranchChanged);
    runLogged(QStringLiteral("Realtime Reconnect"), realtime()->reconnect());
    QPointer<AdminShell> self(this);
    // Lets the loading code ask whether the shell still exists without keeping a raw pointer to
    // it.
    std::function<bool()> isMounted = [self] { return !self.isNull(); };
    try {
        loadPersistedTableDrafts(m_container, isMounted);
    } catch (...) {
        // A failure is logged and goes no further, so unreadable drafts do not stop the warm-up
        // below.
        qDebug().noquote() << QStringLiteral("Load Table Drafts Error: %1").arg(currentExceptionText());
    }
    // The new branch's lists are stored while the network is still there.
    runLogged(QStringLiteral("Warm Branch Caches"), m_container.read(offlineWarmupServiceProvider)->warmBranchCaches());
}

} // namespace brivanta
