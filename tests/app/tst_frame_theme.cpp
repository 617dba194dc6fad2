// The frame as a user meets it: a theme switch restyles every visible widget
// at once (text stays readable on what lies behind it), the app bar fits every
// width without overlapping itself, keyboard-only focus frames, Escape on the
// overlay drawer, the login page's first focus, tooltip glyphs, and a start
// without a stored session that goes straight to the login page.

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/admin_branch_selection_screen.h"
#include "app/app_bar.h"
#include "app/app_drawer.h"
#include "app/auth_wrapper.h"
#include "app/branch_switcher_button.h"
#include "app/brivanta_app.h"
#include "app/role_shells.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "core/widgets/connectivity_health_center.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "support/delayed_credential_store.h"
#include "support/store_overrides.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "support/theme_check.h"

using namespace brivanta;
using namespace brivanta::server;

namespace {

std::shared_ptr<const Branch> branchNamed(qint64 id, const QString &name)
{
    auto branch = std::make_shared<Branch>();
    branch->id = id;
    branch->name = name;
    return branch;
}

//! The app bar's items that must never overlap, with their geometry in the bar.
QList<QPair<QString, QRect>> appBarItems(AppBar *bar)
{
    QList<QPair<QString, QRect>> out;
    for (QWidget *child : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisibleTo(bar) || child->objectName() == QLatin1String("notificationBadge"))
            continue;
        out.append({child->objectName(), child->geometry()});
    }
    return out;
}

} // namespace

class TestFrameTheme : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;

    ProviderContainer &c() { return m_app->container(); }

    void signInAs(const QString &role)
    {
        if (role == QLatin1String("admin")) {
            m_app->signIn(demo::AdminEmail);
            c().set(currentBranchProvider, branchNamed(m_backend->mainBranchId(), QStringLiteral("Main Branch")));
        } else if (role == QLatin1String("branch selection")) {
            m_app->signIn(demo::AdminEmail);
            m_app->preferences().remove(QStringLiteral("branch_id"));
        } else {
            m_app->signIn(role == QLatin1String("manager") ? demo::ManagerEmail : demo::WaiterEmail);
        }
    }

    //! The page under test in a window that follows the theme as the root
    //! window does: the role's shell in the real root, or the branch selection
    //! page alone (the root's start-up check would store the admin's own
    //! branch, which the page then selects by itself).
    struct Window
    {
        std::unique_ptr<QWidget> window;
        QPointer<QWidget> page;
    };

    Window openWindow(const QString &role, QSize size)
    {
        // Signing in runs the whole warm-up; on a loaded machine that takes
        // longer than qWaitFor's 5 s default.
        constexpr int OpenTimeoutMs = 30000;
        Window out;
        if (role == QLatin1String("branch selection")) {
            loadThemeMode(c());
            auto page = std::make_unique<AdminBranchSelectionScreen>(c());
            c().watch(themeModeProvider, page.get(), [](ThemeMode mode) {
                AppTheme::setThemeMode(mode);
                AppTheme::apply(*qApp);
            });
            page->resize(size);
            page->show();
            out.page = page.get();
            out.window = std::move(page);
            auto *shown = static_cast<AdminBranchSelectionScreen *>(out.page.data());
            if (!QTest::qWaitForWindowExposed(shown, OpenTimeoutMs) || !QTest::qWaitFor([&] { return shown->showsList(); }, OpenTimeoutMs))
                out.page = nullptr;
            return out;
        }
        auto root = std::make_unique<BrivantaApp>(c());
        root->resize(size);
        root->show();
        AuthWrapper *gate = root->authWrapper();
        out.window = std::move(root);
        if (!QTest::qWaitForWindowExposed(out.window.get(), OpenTimeoutMs)
            || !QTest::qWaitFor([&] { return qobject_cast<RoleShell *>(gate->currentPage()); }, OpenTimeoutMs))
            return out;
        auto *shell = qobject_cast<RoleShell *>(gate->currentPage());
        if (role == QLatin1String("admin")) {
            auto *chip = shell->findChild<BranchSwitcherButton *>();
            auto *name = chip->findChild<QLabel *>(QStringLiteral("branchName"));
            if (!QTest::qWaitFor([&] { return chip->isVisible() && name->text() == QLatin1String("Main Branch"); }, OpenTimeoutMs))
                return out;
        }
        out.page = shell;
        return out;
    }

    //! Signs in as `role` with `mode` ("light", "dark") as the stored theme
    //! and opens its window.
    Window openInMode(const QString &role, QSize size, const QString &mode)
    {
        m_app->preferences().setString(QStringLiteral("theme_mode"), mode);
        signInAs(role);
        return openWindow(role, size);
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
    }

    void cleanup()
    {
        m_app.reset();
        m_backend.reset();
        AppTheme::setThemeMode(ThemeMode::System);
    }

    // ------------------------------------------------------------ live switch

    void liveSwitchRestylesEveryWidget_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QSize>("size");
        for (const char *role : {"waiter", "manager", "admin", "branch selection"}) {
            QTest::addRow("%s 1366", role) << QString::fromLatin1(role) << QSize(1366, 768);
            QTest::addRow("%s 420", role) << QString::fromLatin1(role) << QSize(420, 860);
        }
    }

    void liveSwitchRestylesEveryWidget()
    {
        QFETCH(QString, role);
        QFETCH(QSize, size);
        Window opened = openInMode(role, size, QStringLiteral("light"));
        QVERIFY(opened.page);
        QWidget &root = *opened.window;
        QWidget *page = opened.page;
        auto *shell = qobject_cast<RoleShell *>(page);
        // On narrow windows the drawer lies over the page: open it so its rows are checked too.
        if (shell && !shell->isDrawerDocked())
            shell->openDrawer();
        QCOMPARE(AppTheme::themeMode(), ThemeMode::Light);

        const QString tag = QString(role).replace(QLatin1Char(' '), QLatin1Char('-'));
        for (const ThemeMode expected : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::Light}) {
            if (expected != AppTheme::themeMode()) {
                // The toggle a user presses, in the page that is shown.
                auto *toggle = page->findChild<QToolButton *>(QStringLiteral("themeToggle"));
                QVERIFY(toggle);
                QTest::mouseClick(toggle, Qt::LeftButton);
                if (shell && !shell->isDrawerDocked() && !shell->isDrawerOpen())
                    shell->openDrawer();
            }
            QCOMPARE(AppTheme::themeMode(), expected);
            QCoreApplication::processEvents();
            QVERIFY(opened.page);
            const QStringList unreadable = TestSupport::unreadableTexts(&root);
            if (!unreadable.isEmpty())
                qWarning().noquote() << RoleShell::themeModeName(expected) << unreadable.join(QLatin1Char('\n'));
            QVERIFY(unreadable.isEmpty());

            // What is painted follows too: the window, and the app bar's own surface.
            const QImage shot = root.grab().toImage();
            const QColor background = AppTheme::backgroundColor();
            QCOMPARE(root.palette().color(QPalette::Window), background);
            // Beside the bottom-right corner rather than on it: a page that scrolls keeps
            // its scroll bar there.
            if (!shell || shell->isDrawerDocked())
                QCOMPARE(shot.pixelColor(QPoint(root.width() - 24, root.height() - 2) * shot.devicePixelRatio()).rgb(), background.rgb());
            // (Narrow windows: the open drawer and its scrim lie over the bar.)
            if (shell && shell->isDrawerDocked()) {
                AppBar *bar = shell->appBar();
                const QPoint inBar = bar->mapTo(&root, QPoint(bar->width() / 2, 2));
                QCOMPARE(shot.pixelColor(inBar * shot.devicePixelRatio()).rgb(), AppTheme::cardColor().rgb());
                auto *title = bar->findChild<QLabel *>(QStringLiteral("productName"));
                if (title->isVisible())
                    QCOMPARE(title->palette().color(title->foregroundRole()).rgb(), AppTheme::textPrimary().rgb());
            }
            TestSupport::saveScreenshot(&root, QStringLiteral("live-%1-%2-%3x%4").arg(tag, RoleShell::themeModeName(expected)).arg(size.width()).arg(size.height()));
        }
    }

    // Scroll bars are the theme's too: on the menu with its grid, in the
    // drawer and on the dashboard, each bar's groove lies quietly on what is
    // behind it and its handle shows, in both modes and after a switch.
    void scrollBarsFollowTheMode_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QSize>("size");
        QTest::newRow("waiter 420") << QStringLiteral("waiter") << QSize(420, 600);
        QTest::newRow("admin 1366") << QStringLiteral("admin") << QSize(1366, 500);
    }

    void scrollBarsFollowTheMode()
    {
        QFETCH(QString, role);
        QFETCH(QSize, size);
        Window opened = openInMode(role, size, QStringLiteral("dark"));
        QVERIFY(opened.page);
        auto *shell = qobject_cast<RoleShell *>(opened.page.data());
        if (shell && !shell->isDrawerDocked())
            shell->openDrawer();
        const auto scrolling = [&opened] {
            int count = 0;
            for (const QScrollBar *bar : opened.window->findChildren<QScrollBar *>())
                count += bar->isVisible() && bar->maximum() > bar->minimum() ? 1 : 0;
            return count;
        };
        for (const ThemeMode expected : {ThemeMode::Dark, ThemeMode::Light}) {
            if (expected != AppTheme::themeMode())
                QTest::mouseClick(opened.page->findChild<QToolButton *>(QStringLiteral("themeToggle")), Qt::LeftButton);
            QCOMPARE(AppTheme::themeMode(), expected);
            QTRY_VERIFY(scrolling() > 0);
            QCoreApplication::processEvents();
            TestSupport::saveScreenshot(opened.window.get(), QStringLiteral("scroll-bars-%1-%2").arg(role, RoleShell::themeModeName(expected)));
            const QStringList off = TestSupport::offThemeScrollBars(opened.window.get());
            QVERIFY2(off.isEmpty(), qPrintable(RoleShell::themeModeName(expected) + QLatin1Char('\n') + off.join(QLatin1Char('\n'))));
        }
    }

    // ------------------------------------------------------------ widths

    // Every page of every shell, once shown, fits a phone-wide window: no
    // page holds the window wider than the screen, shown or kept behind.
    void everyPageFitsANarrowWindow_data()
    {
        QTest::addColumn<QString>("role");
        for (const char *role : {"waiter", "manager", "admin"})
            QTest::newRow(role) << QString::fromLatin1(role);
    }

    void everyPageFitsANarrowWindow()
    {
        QFETCH(QString, role);
        signInAs(role);
        Window opened = openWindow(role, QSize(420, 800));
        auto *shell = qobject_cast<RoleShell *>(opened.page.data());
        QVERIFY(shell);
        QTRY_COMPARE(shell->width(), 420);
        for (int i = 0; i < shell->pageStack()->count(); ++i) {
            shell->pageStack()->setCurrentIndex(i);
            QWidget *page = shell->pageStack()->currentWidget();
            // The window's minimum is what the platform would widen it to.
            const int least = opened.window->minimumSizeHint().width();
            QVERIFY2(least <= 420, qPrintable(QStringLiteral("page %1 needs a window %2 wide").arg(page->objectName()).arg(least)));
        }
    }

    void appBarFitsEveryWidth_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("width");
        for (const char *role : {"waiter", "manager", "admin"}) {
            for (int width : {420, 560, 849, 850, 1366})
                QTest::addRow("%s %d", role, width) << QString::fromLatin1(role) << width;
        }
    }

    void appBarFitsEveryWidth()
    {
        QFETCH(QString, role);
        QFETCH(int, width);
        signInAs(role);
        Window opened = openWindow(role, QSize(width, 800));
        auto *shell = qobject_cast<RoleShell *>(opened.page.data());
        QVERIFY(shell);
        AppBar *bar = shell->appBar();
        // The widest case: the bell with a two-digit count where there is one.
        if (role != QLatin1String("waiter"))
            bar->setNotificationCount(12);
        QTRY_COMPARE(bar->width(), width);
        QCoreApplication::processEvents();

        const auto items = appBarItems(bar);
        QStringList names;
        for (const auto &[name, rect] : items) {
            names.append(name);
            QVERIFY2(bar->rect().contains(rect), qPrintable(QStringLiteral("%1 %2,%3 %4x%5 leaves the bar").arg(name).arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())));
        }
        for (int i = 0; i < items.size(); ++i) {
            for (int j = i + 1; j < items.size(); ++j)
                QVERIFY2(!items.at(i).second.intersects(items.at(j).second), qPrintable(items.at(i).first + QStringLiteral(" overlaps ") + items.at(j).first));
        }
        // Every action is still there, whatever the width.
        for (const char *name : {"menuButton", "brivanta_logo", "healthCenter", "reverbStatus", "themeToggle"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
        QCOMPARE(names.contains(QStringLiteral("branchSwitcher")), role == QLatin1String("admin"));
        QCOMPARE(names.contains(QStringLiteral("notificationBell")), role != QLatin1String("waiter"));

        // Nothing inside the items is cut: the three lights, the chip's icon and arrow, the texts.
        auto *health = bar->findChild<ConnectivityHealthCenter *>();
        for (HealthDot *light : {health->printerLight(), health->syncLight(), health->cloudLight()})
            QVERIFY(health->rect().contains(light->geometry()));
        if (auto *chip = bar->findChild<BranchSwitcherButton *>()) {
            for (const char *part : {"branchIcon", "branchArrow"})
                QVERIFY2(chip->rect().contains(chip->findChild<QLabel *>(QLatin1String(part))->geometry()), part);
            auto *name = chip->findChild<QLabel *>(QStringLiteral("branchName"));
            QCOMPARE(name->isVisibleTo(chip), !chip->isCompact());
            if (!chip->isCompact())
                QVERIFY(chip->rect().contains(name->geometry()));
        }
        for (QLabel *label : bar->findChildren<QLabel *>()) {
            if (label->isVisibleTo(bar) && !label->text().isEmpty() && !label->wordWrap())
                QVERIFY2(label->width() >= label->minimumSizeHint().width() || label->objectName() == QLatin1String("branchName"),
                         qPrintable(label->objectName() + QStringLiteral(" is cut")));
        }
        // Wide windows give way in nothing; the narrowest keeps the lights' marks only.
        if (width >= 1366)
            QCOMPARE(bar->collapseLevel(), 0);
        if (width < 850)
            QVERIFY(bar->statusLabel()->isCompact());
        TestSupport::saveScreenshot(bar, QStringLiteral("appbar-%1-%2").arg(role).arg(width));
    }

    // ------------------------------------------------------------ focus, keys, glyphs

    void clickedControlsTakeNoFocusFrame()
    {
        signInAs(QStringLiteral("admin"));
        Window opened = openWindow(QStringLiteral("admin"), QSize(1366, 768));
        auto *shell = qobject_cast<RoleShell *>(opened.page.data());
        QVERIFY(shell);
        opened.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(opened.window.get()));
        QPushButton *entry = shell->drawer()->entryButtons().at(1);
        QTest::mouseClick(entry, Qt::LeftButton);
        QVERIFY(!entry->hasFocus());
        auto *chip = shell->findChild<BranchSwitcherButton *>();
        QCOMPARE(chip->focusPolicy(), Qt::TabFocus);
        QCOMPARE(entry->focusPolicy(), Qt::TabFocus);
        // The keyboard still reaches them.
        QVERIFY(entry->focusPolicy() & Qt::TabFocus);
    }

    void escapeClosesTheOverlayDrawer()
    {
        signInAs(QStringLiteral("waiter"));
        Window opened = openWindow(QStringLiteral("waiter"), QSize(420, 860));
        auto *shell = qobject_cast<RoleShell *>(opened.page.data());
        QVERIFY(shell);
        opened.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(opened.window.get()));
        QVERIFY(!shell->isDrawerDocked());
        shell->openDrawer();
        QVERIFY(shell->isDrawerOpen());
        QTest::keyClick(opened.window.get(), Qt::Key_Escape);
        QVERIFY(!shell->isDrawerOpen());
        QVERIFY(!shell->drawer()->isVisible());
    }

    void loginOpensWithTheEmailFieldFocused()
    {
        BrivantaApp root(c());
        root.resize(420, 860);
        root.show();
        QCOMPARE(root.authWrapper()->route(), AuthWrapper::Route::Login);
        auto *email = root.findChild<QLineEdit *>(QStringLiteral("emailField"));
        QVERIFY(email);
        QTRY_COMPARE(root.focusWidget(), email);
    }

    void everyTooltipGlyphIsInTheBundledFonts()
    {
        signInAs(QStringLiteral("admin"));
        Window opened = openWindow(QStringLiteral("admin"), QSize(1366, 768));
        auto *shell = qobject_cast<RoleShell *>(opened.page.data());
        QVERIFY(shell);
        QWidget &root = *opened.window;
        // The realtime status in each of its forms.
        const QStringList statuses{ShellRealtime::InitialStatus, QStringLiteral("🟢 Subscribed to private-orders.1"), QStringLiteral("🔴 Reverb disconnected")};
        const QFontMetrics ui(AppTheme::font(12));
        for (const QString &status : statuses) {
            shell->appBar()->setStatus(status);
            for (const QWidget *widget : root.findChildren<QWidget *>()) {
                const QString tip = widget->toolTip();
                for (char32_t code : tip.toUcs4())
                    QVERIFY2(ui.inFontUcs4(code), qPrintable(QStringLiteral("%1: U+%2 in \"%3\"").arg(widget->objectName()).arg(quint32(code), 4, 16, QLatin1Char('0')).arg(tip)));
            }
        }
        QCOMPARE(shell->appBar()->statusLabel()->toolTip(), QStringLiteral("Reverb disconnected"));
    }

    // ------------------------------------------------------------ fonts and start-up

    void iconFontIsTheBundledCopy()
    {
        const QFont icons = AppTheme::iconFont(24);
        QCOMPARE(icons.family(), AppTheme::iconFamily);
        QCOMPARE(QFontInfo(icons).family(), AppTheme::iconFamily);
        const QFontMetrics metrics(icons);
        for (QChar glyph : {Icons::menu, Icons::darkMode, Icons::lightMode, Icons::store, Icons::logout})
            QVERIFY(metrics.inFont(glyph));
    }

    void startWithoutAStoredSessionGoesStraightToLogin()
    {
        auto store = std::make_shared<DelayedCredentialStore>();
        StoreOverrides::useCredentialStore(c(), store);
        AuthWrapper gate(c());
        QCOMPARE(gate.route(), AuthWrapper::Route::Login);
        QVERIFY(!gate.isChecking());
        QCOMPARE(store->reads(), 0);
    }

    void startWithAStoredSessionChecksIt()
    {
        auto store = std::make_shared<DelayedCredentialStore>();
        StoreOverrides::useCredentialStore(c(), store);
        m_app->signIn(demo::WaiterEmail);
        QCOMPARE(m_app->preferences().getBool(QStringLiteral("session_stored")), std::optional<bool>(true));

        // A restart on the same terminal: the stored session is checked.
        auto reused = m_app->reuse();
        auto restarted = std::make_unique<TestApp>(*m_backend, reused);
        StoreOverrides::useCredentialStore(restarted->container(), store);
        store->resetCounts();
        AuthWrapper gate(restarted->container());
        QCOMPARE(gate.route(), AuthWrapper::Route::Checking);
        QTRY_COMPARE(gate.route(), AuthWrapper::Route::Waiter);
        QCOMPARE(store->reads(), 1);
    }
};

BRIVANTA_TEST_MAIN(TestFrameTheme)
#include "tst_frame_theme.moc"
