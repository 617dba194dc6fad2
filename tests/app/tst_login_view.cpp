// The login page and the start-up gate against the backend stand-in: form
// validation, a refused sign-in, the busy state, and the routing that follows
// a sign-in, a branch choice and a sign-out.

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/admin_branch_selection_screen.h"
#include "app/auth_wrapper.h"
#include "app/role_shells.h"
#include "core/network/session_token_store.h"
#include "core/theme/app_theme.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/views/login_view.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace std::chrono_literals;

namespace {

QList<RecordedRequest> loginRequests(TestBackend &backend)
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : backend.server().requests()) {
        // Both the method and the whole path must match, so other calls a sign-in sets off, such
        // as the one to "/me", do not disturb the counts.
        if (r.method == "POST" && r.path == QLatin1String("/api/login"))
            out.append(r);
    }
    return out;
}

// Gives an empty string for an e-mail that was not seeded, so callers must check the result before
// relying on it.
QString seededName(const TestBackend &backend, const QString &email)
{
    for (const SeededAccount &account : backend.seed().accounts) {
        if (account.email == email)
            return account.name;
    }
    return {};
}

void typeInto(QLineEdit *field, const QString &text)
{
    // Key clicks insert at the cursor, so text already in the field would otherwise be mixed with
    // the new text.
    field->clear();
    QTest::keyClicks(field, text);
}

} // namespace

// Qt Test runs the private slots as tests and feeds validation() and signInRoutesByRole() from the
// _data slot of the same name. init() and cleanup() run around every data row, not just around
// every function.
class TestLoginView : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app, which is built on a reference to it, so that implicit destruction
    // also takes the app down first.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;

    // Borrowed pointers into one login page. They are valid only while that page lives, so a test
    // must not use them after the gate has replaced it.
    struct Form
    {
        QLineEdit *email;
        QLineEdit *password;
        QPushButton *signIn;
        QLabel *emailError;
        QLabel *passwordError;
    };

    // Searches the view's children at any depth by object name. A name that is not found gives a
    // null pointer, so renaming a widget in the login page breaks the tests here.
    static Form formOf(QWidget *view)
    {
        Form f{view->findChild<QLineEdit *>(QStringLiteral("emailField")), view->findChild<QLineEdit *>(QStringLiteral("passwordField")),
               view->findChild<QPushButton *>(QStringLiteral("signInButton")), view->findChild<QLabel *>(QStringLiteral("emailError")),
               view->findChild<QLabel *>(QStringLiteral("passwordError"))};
        return f;
    }

    //! A gate that has finished its start-up check and shows the login page.
    std::unique_ptr<AuthWrapper> gateAtLogin()
    {
        auto gate = std::make_unique<AuthWrapper>(m_app->container());
        gate->resize(420, 860);
        gate->show();
        // On failure QTRY_COMPARE executes a bare return, which does not compile in a function
        // returning a pointer, hence the lambda. After a timeout the failure is recorded, but the
        // gate is still handed to the caller.
        [&] { QTRY_COMPARE(gate->route(), AuthWrapper::Route::Login); }();
        return gate;
    }

private Q_SLOTS:
    // Runs once, before the first init(), so the environment is set up before any backend or app
    // exists.
    void initTestCase() { TestEnvironment::init(); }

    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
    }

    void cleanup()
    {
        // The app goes before the backend it refers to. The theme mode is static state shared by
        // the whole process, so it is put back to System or one test's mode would carry over into
        // the next.
        m_app.reset();
        m_backend.reset();
        AppTheme::setThemeMode(ThemeMode::System);
    }

    // An expected error that is empty means its label must be hidden. The rows cover both what the
    // form refuses and odd input that it must let through.
    void validation_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("sentEmail"); // empty: nothing may be sent

        const QString waiter = demo::WaiterEmail;
        QTest::newRow("both empty") << QString() << QString() << "Email is required" << "Password is required" << QString();
        // Blanks count as no e-mail at all, so the message is the "required" one and not the
        // "valid email" one.
        QTest::newRow("e-mail of blanks") << "   " << "pw" << "Email is required" << QString() << QString();
        QTest::newRow("no @") << "waiter.brivanta.test" << "pw" << "Enter a valid email" << QString() << QString();
        QTest::newRow("blank inside") << "wai ter@brivanta.test" << "pw" << "Enter a valid email" << QString() << QString();
        QTest::newRow("no point after the @") << "waiter@brivanta" << "pw" << "Enter a valid email" << QString() << QString();
        // The only point is at index 1 and the last @ at index 5, which leaves "localhost" without
        // a point after it.
        QTest::newRow("point only before the last @") << "a.b@c@localhost" << "pw" << "Enter a valid email" << QString() << QString();
        QTest::newRow("empty password") << waiter << QString() << QString() << "Password is required" << QString();
        // The form's check does not ask for text before the @, so this address is sent as it
        // stands.
        QTest::newRow("nothing before the @") << "@brivanta.test" << "pw" << QString() << QString() << "@brivanta.test";
        QTest::newRow("blanks around the e-mail") << "  " + waiter + "  " << "pw" << QString() << QString() << waiter;
        // Unlike the e-mail, the password is not trimmed: three blanks count as filled in and are
        // sent as three blanks.
        QTest::newRow("password of blanks") << waiter << "   " << QString() << QString() << waiter;
    }

    void validation()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        QFETCH(QString, sentEmail);

        LoginView view(m_app->container());
        // isVisible() is true only when all parents are shown too, so the label checks below need
        // a shown view.
        view.show();
        const Form form = formOf(&view);
        typeInto(form.email, email);
        typeInto(form.password, password);
        // Cleared just before the click, so that whatever is recorded afterwards came from this
        // sign-in.
        m_backend->server().clearRequests();
        QTest::mouseClick(form.signIn, Qt::LeftButton);
        // A refused form is idle at once, while a sent one is busy until its answer arrives.
        // Waiting here lets the same label checks serve both kinds of row.
        QTRY_VERIFY(!view.isBusy());

        QCOMPARE(form.emailError->text(), emailError);
        QCOMPARE(form.emailError->isVisible(), !emailError.isEmpty());
        QCOMPARE(form.passwordError->text(), passwordError);
        QCOMPARE(form.passwordError->isVisible(), !passwordError.isEmpty());

        if (sentEmail.isEmpty()) {
            // A sign-in turns the view busy within the click, before its request
            // leaves, and idle once it was answered (waited for above): none ran.
            QVERIFY(loginRequests(*m_backend).isEmpty());
            return;
        }
        // The e-mail goes trimmed, the password exactly as typed.
        QTRY_COMPARE(loginRequests(*m_backend).size(), 1);
        // The size check above guarantees that first() has an entry to read.
        const QJsonObject body = QJsonDocument::fromJson(loginRequests(*m_backend).first().body).object();
        QCOMPARE(body.value(QStringLiteral("email")).toString(), sentEmail);
        QCOMPARE(body.value(QStringLiteral("password")).toString(), password);
    }

    // Uses the whole gate rather than a bare view, because it also checks that a refusal leaves
    // the route and the auth providers alone.
    void refusedSignInShowsTheMessageInARedSnackBar()
    {
        auto gate = gateAtLogin();
        const Form form = formOf(gate->currentPage());
        typeInto(form.email, demo::AdminEmail);
        typeInto(form.password, QStringLiteral("not the password"));
        QTest::mouseClick(form.signIn, Qt::LeftButton);

        // The message appears only once the backend has answered, so it is polled for. The toast
        // widget can be looked up directly after that.
        QTRY_COMPARE(SnackBar::currentMessage(gate.get()), QStringLiteral("These credentials do not match our records."));
        auto *toast = gate->window()->findChild<QFrame *>(QStringLiteral("snackBar"));
        QVERIFY(toast);
        QCOMPARE(toast->property("tint").value<QColor>(), QColor(0xF4, 0x43, 0x36));
        QCOMPARE(AppTheme::surfaceOf(toast), Surface::Solid);
        QVERIFY(toast->findChild<QLabel *>()->isVisible());

        // Nobody is published, the page stays with what was typed.
        QCOMPARE(m_app->container().read(isAuthenticatedProvider), false);
        QVERIFY(!m_app->container().read(authStateProvider));
        QCOMPARE(gate->route(), AuthWrapper::Route::Login);
        QCOMPARE(form.email->text(), demo::AdminEmail);
        QCOMPARE(form.password->text(), QStringLiteral("not the password"));
        // The button must come back after a failure, or the user could not try again.
        QVERIFY(form.signIn->isEnabled());
    }

    void busyButtonIsDisabledAndShowsASpinner()
    {
        // Holds back the answer to the login call by 400 ms, so the view is still busy while the
        // second attempts are made. The anchored pattern matches that one path only.
        FaultRule slow;
        slow.method = QStringLiteral("POST");
        slow.path = QRegularExpression(QStringLiteral("^/api/login$"));
        slow.times = 1;
        slow.delay = 400ms;
        m_backend->server().addFault(slow);

        LoginView view(m_app->container());
        view.show();
        const Form form = formOf(&view);
        // The spinner is a child of the button and exists before any sign-in. Being busy only
        // shows it in place of the button's text.
        auto *spinner = form.signIn->findChild<ProgressSpinner *>();
        QVERIFY(spinner);
        typeInto(form.email, demo::WaiterEmail);
        typeInto(form.password, TestBackend::password);
        QTest::keyClick(form.password, Qt::Key_Return);

        // Checked without waiting: the view has to turn busy inside the key press itself, or a
        // quick second press could get through.
        QVERIFY(view.isBusy());
        QVERIFY(!form.signIn->isEnabled());
        QVERIFY(form.signIn->text().isEmpty());
        QVERIFY(spinner->isVisible());
        // Neither the button nor Enter starts a second sign-in.
        QTest::mouseClick(form.signIn, Qt::LeftButton);
        form.password->setFocus();
        QTest::keyClick(form.password, Qt::Key_Return);

        QTRY_VERIFY(!view.isBusy());
        // Three attempts were made, namely Enter, a click and Enter again, and only the first may
        // have reached the backend.
        QCOMPARE(loginRequests(*m_backend).size(), 1);
        QVERIFY(form.signIn->isEnabled());
        QCOMPARE(form.signIn->text(), QStringLiteral("Sign in with Email"));
        QVERIFY(!spinner->isVisible());
        QTRY_VERIFY(m_app->container().read(isAuthenticatedProvider));
    }

    // The glyph shows the present state, not what a click would do: visibilityOff while the text
    // is hidden, visibility once it can be read.
    void passwordEyeTogglesTheHiddenText()
    {
        LoginView view(m_app->container());
        view.show();
        auto *password = view.findChild<QLineEdit *>(QStringLiteral("passwordField"));
        auto *eye = view.findChild<QToolButton *>(QStringLiteral("passwordToggle"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->text(), QString(Icons::visibilityOff));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->text(), QString(Icons::visibility));
    }

    void signInRoutesByRole_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<AuthWrapper::Route>("route");
        // The admin's home branch is stored at sign-in and is active, so the
        // selection page picks it by itself.
        QTest::newRow("admin with an active home branch") << demo::AdminEmail << AuthWrapper::Route::Admin;
        QTest::newRow("manager") << demo::ManagerEmail << AuthWrapper::Route::Manager;
        QTest::newRow("waiter") << demo::WaiterEmail << AuthWrapper::Route::Waiter;
        // The kitchen account has no route of its own and lands on the waiter's, so the default
        // branch of the switch below covers both.
        QTest::newRow("kitchen display") << demo::KitchenEmail << AuthWrapper::Route::Waiter;
    }

    void signInRoutesByRole()
    {
        QFETCH(QString, email);
        QFETCH(AuthWrapper::Route, route);

        auto gate = gateAtLogin();
        // A QPointer turns null when its widget is deleted, which is how the test sees that the
        // old page is really gone. The raw pointers in form dangle from then on.
        QPointer<QWidget> loginPage = gate->currentPage();
        const Form form = formOf(loginPage);
        typeInto(form.email, email);
        typeInto(form.password, TestBackend::password);
        QTest::keyClick(form.password, Qt::Key_Return);

        // Polls until the expected route is reached, so routes shown on the way there do not fail
        // the test.
        QTRY_COMPARE(gate->route(), route);
        QTRY_VERIFY(!loginPage); // replaced, not kept under the shell
        QWidget *page = gate->currentPage();
        const QString name = seededName(*m_backend, email);
        QVERIFY(!name.isEmpty());
        switch (route) {
        case AuthWrapper::Route::Admin:
            QVERIFY(qobject_cast<AdminShell *>(page));
            QCOMPARE(m_app->container().read(currentBranchProvider)->id, m_backend->mainBranchId());
            break;
        case AuthWrapper::Route::Manager:
            QVERIFY(qobject_cast<ManagerShell *>(page));
            break;
        default:
            QVERIFY(qobject_cast<WaiterShell *>(page));
            break;
        }
        Q_UNUSED(name);
    }

    // Signing out must undo all that signing in set up: the route, the chosen branch, the
    // published user and the stored token.
    void branchChoiceAndSignOutRouteAgain()
    {
        auto gate = gateAtLogin();
        const Form form = formOf(gate->currentPage());
        typeInto(form.email, demo::AdminEmail);
        typeInto(form.password, TestBackend::password);
        QTest::mouseClick(form.signIn, Qt::LeftButton);
        QTRY_COMPARE(gate->route(), AuthWrapper::Route::Admin);
        QVERIFY(qobject_cast<AdminShell *>(gate->currentPage()));

        QTest::mouseClick(gate->currentPage()->findChild<QPushButton *>(QStringLiteral("signOutButton")), Qt::LeftButton);
        QTRY_COMPARE(gate->route(), AuthWrapper::Route::Login);
        QVERIFY(!m_app->container().read(currentBranchProvider));
        QVERIFY(!m_app->container().read(authStateProvider));
        // "Sign Out" ended the stored session before the reset.
        QVERIFY(!TestSupport::await(m_app->container().read(sessionTokenStoreProvider)->readToken()));
    }

    void storedSessionSkipsTheLoginPage()
    {
        m_app->signIn(demo::ManagerEmail);
        // A new gate over the stored token: GET "/me" restores the manager.
        AuthWrapper gate(m_app->container());
        gate.show();
        // The route settles only after the stored session was checked with the backend, so it is
        // polled for; isChecking() must be false by then.
        QTRY_COMPARE(gate.route(), AuthWrapper::Route::Manager);
        QVERIFY(!gate.isChecking());
    }

    void themeToggleOnAShellSwitchesAndStores()
    {
        m_app->signIn(demo::WaiterEmail);
        AuthWrapper gate(m_app->container());
        gate.show();
        QTRY_COMPARE(gate.route(), AuthWrapper::Route::Waiter);
        auto *toggle = gate.currentPage()->findChild<QToolButton *>(QStringLiteral("themeToggle"));
        QVERIFY(toggle);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Toggle theme"));
        // Here the glyph names the mode a click leads to: darkMode while the page is light,
        // lightMode after the switch.
        QCOMPARE(toggle->text(), QString(Icons::darkMode));
        QTest::mouseClick(toggle, Qt::LeftButton);
        // A missing preference becomes an empty string, which fails the comparison. There is no
        // wait, so the mode must be stored within the click.
        QCOMPARE(m_app->preferences().getString(QStringLiteral("theme_mode")).value_or(QString()), QStringLiteral("dark"));
        QCOMPARE(toggle->text(), QString(Icons::lightMode));
    }

    // Writes pictures for people to look at and compares none of them. It is skipped unless the
    // environment variable names a folder.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        QVERIFY(QDir().mkpath(dir));
        // The logo is decoded off the UI thread; the pictures should show it.
        QTRY_VERIFY(AppTheme::logo().isFinished());
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            // The mode is set and applied before the views are built, so each one is made and
            // painted in the mode that its file name states.
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            const QString modeName = mode == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                LoginView view(m_app->container());
                view.resize(size);
                view.show();
                QVERIFY(QTest::qWaitForWindowExposed(&view));
                // For example, the first picture is login-light-1366x768.png.
                const QString name = QStringLiteral("login-%1-%2x%3.png").arg(modeName).arg(size.width()).arg(size.height());
                QVERIFY(view.grab().save(QDir(dir).filePath(name)));
            }
            // The failure look: messages under the fields and the red snack bar.
            LoginView view(m_app->container());
            view.resize(420, 860);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            // With no point after the @ this fails the form's own check, and the password is left
            // empty, so both field messages show without a request.
            typeInto(view.findChild<QLineEdit *>(QStringLiteral("emailField")), QStringLiteral("waiter@brivanta"));
            QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
            // Shown by hand, because a form that is refused locally never gets the server's answer
            // that would bring this bar up.
            SnackBar::show(&view, QStringLiteral("These credentials do not match our records."), SnackKind::Failure);
            QVERIFY(view.grab().save(QDir(dir).filePath(QStringLiteral("login-%1-errors-420x860.png").arg(modeName))));
        }
        // cleanup() resets the mode but does not apply it, so the application is restyled here and
        // does not stay dark for whatever runs next.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

// The class has Q_OBJECT in a .cpp file, so its generated moc code is included below, after the
// full class definition it depends on.
BRIVANTA_TEST_MAIN(TestLoginView)
#include "tst_login_view.moc"
