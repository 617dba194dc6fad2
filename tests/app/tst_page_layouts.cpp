// Every page the shells show, on each of its tabs, and the forms its add and
// settings buttons open, laid out at a phone, a tablet and a desktop size
// (beside the docked drawer and without it) in both themes against a seeded
// stand-in: nothing overlaps, no label is cut without an ellipsis, nothing
// scrolls sideways, and no page holds the window wider than asked. The pages
// come from the shells themselves (the admin drawer's entries, the manager's
// and the waiter's lists), so a page added later is checked as it joins.
// CTest runs the class a second time with the system's sans-serif font.

#include <QAbstractButton>
#include <QApplication>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <memory>

#include "app/auth_wrapper.h"
#include "app/brivanta_app.h"
#include "app/role_shells.h"
#include "core/theme/app_theme.h"
#include "core/widgets/bottom_sheet.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "server/seed/demo_seeder.h"
#include "server/seed/inventory_seeder.h"
#include "server/seed/qr_code_seeder.h"
#include "shared/widgets/modal_form.h"
#include "support/layout_check.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;

namespace {

const QList<QSize> PageLayoutSizes = {QSize(420, 860), QSize(850, 768), QSize(1366, 768)};

//! The buttons of a page that open its add, create or settings forms: by
//! what they say (their text, or the tooltip of an icon button).
bool opensAForm(const QAbstractButton *button)
{
    static const QRegularExpression opener(QStringLiteral("^(Add|New|Log|Generate|Bulk Generate|Configure|Update)( [A-Z][a-z]+)*$"));
    const QString said = button->text().isEmpty() ? button->toolTip() : button->text();
    return opener.match(said.trimmed()).hasMatch();
}

} // namespace

class TestPageLayouts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    static bool restIdle(ProviderContainer &c)
    {
        for (const QNetworkReply *reply : c.findChildren<QNetworkReply *>()) {
            if (reply->isRunning())
                return false;
        }
        return true;
    }

    //! Until the terminal's requests ended and what they brought is laid out.
    static void settle(ProviderContainer &c)
    {
        int idleTurns = 0;
        if (!QTest::qWaitFor([&] { return (idleTurns = restIdle(c) ? idleTurns + 1 : 0) >= 3; }, 10000))
            qWarning("the terminal's requests did not end within 10 s");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    static QString where(const QString &page, QSize size, const QString &theme)
    {
        return QStringLiteral("%1 at %2x%3 %4").arg(page).arg(size.width()).arg(size.height()).arg(theme);
    }

    //! The faults of the form an opener opens, at the window's size.
    static QStringList formFaults(ProviderContainer &c, QWidget *window, QAbstractButton *opener, const QString &at)
    {
        const QString name = opener->text().isEmpty() ? opener->toolTip() : opener->text();
        const QSet<QWidget *> before = [] {
            QSet<QWidget *> bodies;
            for (QWidget *w : QApplication::allWidgets()) {
                if (w->objectName() == QLatin1String("modalFormBody"))
                    bodies.insert(w);
            }
            return bodies;
        }();
        opener->click();
        QPointer<QWidget> body;
        (void)QTest::qWaitFor([&] {
            for (QWidget *w : QApplication::allWidgets()) {
                if (w->objectName() == QLatin1String("modalFormBody") && w->isVisible() && !before.contains(w))
                    body = w;
            }
            return !body.isNull();
        }, 5000);
        if (!body)
            return {QStringLiteral("%1: \"%2\" opened no form").arg(at, name)};
        settle(c);
        // A dialog is a window of its own; a sheet's panel lies over the page.
        BottomSheet *sheet = BottomSheet::of(body);
        QWidget *frame = sheet ? sheet->panel() : body->window();
        QStringList faults;
        for (const QString &fault : TestSupport::layoutFaults(frame))
            faults.append(QStringLiteral("%1, form \"%2\": %3").arg(at, name, fault));
        if (frame->width() > window->width())
            faults.append(QStringLiteral("%1, form \"%2\": %3 px wide in a %4 px window").arg(at, name).arg(frame->width()).arg(window->width()));
        if (!faults.isEmpty())
            TestSupport::saveScreenshot(frame->window(), QStringLiteral("layout-fault-form-%1-%2").arg(name, QString::number(window->width())).replace(QLatin1Char(' '), QLatin1Char('-')));
        if (auto *form = (sheet ? static_cast<QObject *>(sheet) : frame)->findChild<ModalForm *>())
            form->dismiss();
        else
            faults.append(QStringLiteral("%1, form \"%2\": no ModalForm to close it").arg(at, name));
        if (!QTest::qWaitFor([&] { return body.isNull() || !body->isVisible(); }, 5000))
            faults.append(QStringLiteral("%1, form \"%2\": stays open when dismissed").arg(at, name));
        QCoreApplication::processEvents();
        return faults;
    }

    //! What is wrong with the shown page in a window asked to be `size`,
    //! on each of its tabs, and with the forms its buttons open there.
    static QStringList pageFaults(ProviderContainer &c, QWidget &root, QSize size, QWidget *page, const QString &at, int &formsChecked)
    {
        if (root.size() != size) {
            return {QStringLiteral("%1: the window stays %2x%3: %4")
                        .arg(at)
                        .arg(root.width())
                        .arg(root.height())
                        .arg(TestSupport::widestMinimumChain(&root, size.width()))};
        }
        QStringList faults;
        QTabBar *tabs = nullptr;
        for (QTabBar *bar : page->findChildren<QTabBar *>()) {
            if (bar->isVisible() && bar->count() > 1) {
                tabs = bar;
                break;
            }
        }
        const QString drawer = page->width() < size.width() ? QStringLiteral("-drawer") : QString();
        for (int tab = 0; tab < (tabs ? tabs->count() : 1); ++tab) {
            QString here = at;
            if (tabs) {
                tabs->setCurrentIndex(tab);
                settle(c);
                here += QStringLiteral(", tab \"%1\"").arg(tabs->tabText(tab));
            }
            // Its width is the window's; what it lays out must fit in it.
            const int least = page->minimumSizeHint().expandedTo(page->minimumSize()).width();
            if (least > page->width()) {
                faults.append(QStringLiteral("%1: the page needs %2 px of its %3: %4")
                                  .arg(here)
                                  .arg(least)
                                  .arg(page->width())
                                  .arg(TestSupport::widestMinimumChain(page, page->width())));
            }
            const QStringList found = TestSupport::layoutFaults(page);
            for (const QString &fault : found)
                faults.append(QStringLiteral("%1: %2").arg(here, fault));
            // A picture of what failed, to look at (the screens' own tests take the others).
            if (!found.isEmpty())
                TestSupport::saveScreenshot(&root, QStringLiteral("layout-fault-%1-%2x%3%4-%5").arg(page->objectName()).arg(size.width()).arg(size.height()).arg(drawer).arg(tab));
            // One form per kind: the same "Update" on every card opens the same form.
            QList<QAbstractButton *> openers;
            QSet<QString> kinds;
            for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
                const QString kind = button->text().isEmpty() ? button->toolTip() : button->text();
                if (button->isVisible() && button->isEnabled() && opensAForm(button) && !kinds.contains(kind)) {
                    kinds.insert(kind);
                    openers.append(button);
                }
            }
            for (QAbstractButton *opener : std::as_const(openers))
                faults.append(formFaults(c, &root, opener, here));
            formsChecked += int(openers.size());
        }
        if (tabs)
            tabs->setCurrentIndex(0);
        return faults;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        // Lists with rows: the floor, the kitchen, QR codes, stock and a
        // week of finished orders besides the demo tenant's menu and guests.
        m_backend = std::make_unique<TestBackend>(7);
        BackendServer &server = m_backend->server();
        seedServiceFloor(server, m_backend->seed());
        seedQrCodesAndCalls(server, m_backend->seed());
        seedOrderHistory(server, m_backend->seed(), 24, server.now());
        seedKitchen(server, m_backend->seed(), server.now());
        seedInventory(server, m_backend->seed());
    }

    void cleanupTestCase()
    {
        m_backend.reset();
        AppTheme::setThemeMode(ThemeMode::System);
    }

    void everyPageHoldsItsLayout_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("theme");
        for (const char *role : {"admin", "manager", "waiter"}) {
            for (const char *theme : {"light", "dark"})
                QTest::addRow("%s %s", role, theme) << QString::fromLatin1(role) << QString::fromLatin1(theme);
        }
    }

    void everyPageHoldsItsLayout()
    {
        QFETCH(QString, role);
        QFETCH(QString, theme);
        TestApp app(*m_backend);
        ProviderContainer &c = app.container();
        app.preferences().setString(QStringLiteral("theme_mode"), theme);
        const bool admin = role == QLatin1String("admin");
        app.signIn(admin ? demo::AdminEmail : role == QLatin1String("manager") ? demo::ManagerEmail : demo::WaiterEmail);
        if (admin) {
            auto branch = std::make_shared<Branch>();
            branch->id = m_backend->mainBranchId();
            branch->name = QStringLiteral("Main Branch");
            c.set(currentBranchProvider, std::shared_ptr<const Branch>(branch));
        }
        BrivantaApp root(c);
        root.resize(PageLayoutSizes.first());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RoleShell *>(root.authWrapper()->currentPage()), 30000);
        auto *shell = qobject_cast<RoleShell *>(root.authWrapper()->currentPage());
        QCOMPARE(RoleShell::themeModeName(AppTheme::themeMode()), theme);

        QStringList faults;
        int formsChecked = 0;
        const int count = shell->pageStack()->count();
        QVERIFY(count > 0);
        for (int index = 0; index < count; ++index) {
            c.set(admin ? adminShellIndexProvider : shellIndexProvider, index);
            QTRY_COMPARE(shell->pageStack()->currentIndex(), index);
            QWidget *page = shell->currentPage();
            const QString pageName = page->property("pageTitle").isValid() ? page->property("pageTitle").toString() : page->objectName();
            for (const QSize size : PageLayoutSizes) {
                root.resize(size);
                settle(c);
                // A wide window shows the page beside the docked drawer, and
                // on its own once the drawer is hidden (the menu button).
                const int looks = shell->isDrawerDocked() ? 2 : 1;
                for (int look = 0; look < looks; ++look) {
                    if (look == 1) {
                        shell->appBar()->findChild<QAbstractButton *>(QStringLiteral("menuButton"))->click();
                        settle(c);
                    }
                    QString at = where(pageName, size, theme);
                    if (shell->isDrawerDocked())
                        at += shell->isDrawerOpen() ? QStringLiteral(" beside the drawer") : QStringLiteral(" without the drawer");
                    faults.append(pageFaults(c, root, size, page, at, formsChecked));
                }
                if (looks == 2) {
                    shell->appBar()->findChild<QAbstractButton *>(QStringLiteral("menuButton"))->click();
                    QVERIFY(shell->isDrawerOpen());
                }
            }
        }
        // The openers are found by what they say: a page that renames its
        // button must still be checked.
        if (role != QLatin1String("waiter"))
            QVERIFY(formsChecked > 0);
        if (!faults.isEmpty())
            qWarning().noquote() << faults.join(QLatin1Char('\n'));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 layout faults, the first: %2").arg(faults.size()).arg(faults.value(0))));
    }
};

BRIVANTA_TEST_MAIN(TestPageLayouts)
#include "tst_page_layouts.moc"
