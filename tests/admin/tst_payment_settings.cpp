// The payment settings page: the status pills, the page's states, and the
// credentials dialog whose two values are sent once and kept nowhere.

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/storage/offline_resource_cache_service.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/models/branch_models.h"
#include "features/admin/providers/branches_provider.h"
#include "features/admin/providers/branches_service.h"
#include "features/admin/views/payment_settings_view.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "support/theme_check.h"
#include "sync/sync_test_support.h"
#include "admin_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;

namespace {

// Runs the payment settings page and its credentials dialog against a test backend, and checks the
// functions behind the pills and texts directly. Before each test, init makes a new backend and a
// terminal attached to it; tests build the page on the terminal's container, press its buttons and
// wait for what it shows. Fault rules force a reply, and stopping the server plays the lost
// connection. Logged messages gather in this list, which is searched for the secret together with
// the terminal's files and preferences; init empties it, so a search covers one test.
QStringList paymentTestLog;
// The handler in place before this test's own. Messages are passed on to it, so they still reach
// the usual output, and cleanupTestCase installs it again.
QtMessageHandler paymentTestPreviousHandler = nullptr;

void paymentTestCapture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    paymentTestLog << message;
    if (paymentTestPreviousHandler)
        paymentTestPreviousHandler(type, context, message);
}

} // namespace

class TestPaymentSettings : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Built on a reference to the backend, so it is made after m_backend and released before it.
    std::unique_ptr<SyncTest::Terminal> m_admin;

    ProviderContainer &c() { return m_admin->c(); }
    BackendServer &server() { return m_backend->server(); }

    // The texts come in the order of findChildren, so comparing the list checks which pill stands
    // first as well as what each one says.
    static QStringList chipTexts(const QWidget *root)
    {
        QStringList out;
        for (const QLabel *chip : root->findChildren<QLabel *>(u"paymentStatusChip"_s))
            out << chip->text();
        return out;
    }

    // The cards appear only once the branches have loaded, so this waits up to five seconds for
    // the button. Cards count from 0: card 1 needs at least two buttons. The result is null when
    // the time runs out, so callers check it before use; as a QPointer it also turns null once the
    // dialog is deleted.
    QPointer<QWidget> openDialogFor(PaymentSettingsView &view, int card)
    {
        if (!QTest::qWaitFor([&] { return view.findChildren<QPushButton *>(u"configureButton"_s).size() > card; }, 5000))
            return nullptr;
        view.findChildren<QPushButton *>(u"configureButton"_s).at(card)->click();
        return AdminTest::openWidget(u"credentialsDialog"_s);
    }

    //! Everything the terminal kept: its files, its preferences and its log.
    QByteArray everythingKept()
    {
        return AdminTest::storedBytes(m_admin->app().dataDir()) + m_admin->app().preferences().storedTexts().join('\n').toUtf8()
            + paymentTestLog.join('\n').toUtf8();
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
        paymentTestPreviousHandler = qInstallMessageHandler(paymentTestCapture);
    }

    void cleanupTestCase() { qInstallMessageHandler(paymentTestPreviousHandler); }

    void init()
    {
        paymentTestLog.clear();
        m_backend = std::make_unique<TestBackend>();
        m_admin = std::make_unique<SyncTest::Terminal>(*m_backend, demo::AdminEmail);
    }

    void cleanup()
    {
        // The reverse of the order in init: the terminal goes while the backend it refers to still
        // exists.
        m_admin.reset();
        m_backend.reset();
    }

    void statusChips_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("button");
        // A null string, not just an empty one: statusChips tells the two apart and leaves the
        // branch's field unset for null.
        const QString none;
        // The mode matters here only beside an active status: active with direct reads Direct
        // Mode, while submitted with direct still reads Verification Pending.
        QTest::newRow("direct and active") << "active" << "direct" << "Direct Mode" << int(StatusTone::Info) << "Update Credentials";
        QTest::newRow("active") << "active" << "platform" << "Active" << int(StatusTone::Success) << "Update Credentials";
        QTest::newRow("direct and submitted") << "submitted" << "direct" << "Verification Pending" << int(StatusTone::Info) << "Configure Payments";
        QTest::newRow("needs clarification") << "needs_clarification" << none << "Needs Info" << int(StatusTone::Warning) << "Configure Payments";
        QTest::newRow("rejected") << "rejected" << none << "Rejected" << int(StatusTone::Danger) << "Configure Payments";
        QTest::newRow("suspended") << "suspended" << none << "Suspended" << int(StatusTone::Danger) << "Configure Payments";
        // The status is matched exactly. Capitals or a leading blank make it unknown, and it then
        // reads the same as a branch with no status.
        QTest::newRow("other case") << "ACTIVE" << "direct" << "Not Connected" << int(StatusTone::Muted) << "Configure Payments";
        QTest::newRow("blanks around") << " active" << none << "Not Connected" << int(StatusTone::Muted) << "Configure Payments";
        QTest::newRow("none") << none << none << "Not Connected" << int(StatusTone::Muted) << "Configure Payments";
    }

    void statusChips()
    {
        QFETCH(QString, status);
        QFETCH(QString, mode);
        QFETCH(QString, label);
        QFETCH(int, tone);
        QFETCH(QString, button);
        Branch branch;
        // The field stays without a value when the row gives none, which is how the last row
        // describes a branch that never started.
        if (!status.isNull())
            branch.paymentOnboardingStatus = status;
        if (!mode.isNull())
            branch.paymentGatewayMode = mode;
        QCOMPARE(PaymentChips::statusChip(branch).label, label);
        QCOMPARE(int(PaymentChips::statusChip(branch).tone), tone);
        QCOMPARE(PaymentChips::buttonText(branch), button);
    }

    // Each status pill carries an icon of its own, also where two share a colour.
    void eachStatusHasItsOwnIcon()
    {
        // Keyed by label, so the twelve pairs of status and mode fold into seven entries: active
        // gives two labels, one for each mode, and the other five statuses give one each whatever
        // the mode.
        QHash<QString, QChar> icons;
        for (const QString &status : {u"active"_s, u"submitted"_s, u"needs_clarification"_s, u"rejected"_s, u"suspended"_s, u"other"_s}) {
            for (const QString &mode : {u"direct"_s, u"platform"_s}) {
                Branch branch;
                branch.paymentOnboardingStatus = status;
                branch.paymentGatewayMode = mode;
                const PaymentChips::Chip chip = PaymentChips::statusChip(branch);
                QVERIFY2(!chip.glyph.isNull(), qPrintable(chip.label));
                icons.insert(chip.label, chip.glyph);
            }
        }
        QCOMPARE(icons.size(), 7);
        const QList<QChar> glyphs = icons.values();
        // A set drops duplicates, so seven glyphs left for seven labels means that no two labels
        // share an icon.
        QCOMPARE(QSet<QChar>(glyphs.begin(), glyphs.end()).size(), 7);
    }

    // The overview heads the page as a gradient of the accent with white
    // text and a white icon, readable on either end, in both themes.
    void overviewIsAnAccentGradientWithWhiteText_data() { AdminTest::addThemeRows(); }

    void overviewIsAnAccentGradientWithWhiteText()
    {
        QFETCH(bool, dark);
        const AdminTest::ThemeForTest theme(dark);
        PaymentSettingsView view(c());
        view.resize(1366, 768);
        view.show();
        QWidget *card = nullptr;
        // The card can be found before it is laid out. Waiting until it is visible and wider than
        // 100 pixels keeps the two samples below well apart.
        QTRY_VERIFY((card = view.findChild<QWidget *>(u"paymentOverviewCard"_s)) && card->isVisible() && card->width() > 100);
        const QImage image = card->grab().toImage();
        const int middle = image.height() / 2;
        // Both samples lie six pixels in from their edge, at half height and so away from the
        // corners. In an image 1000 pixels wide they are at x = 6 and x = 993. Positions are taken
        // from the image, whose size can differ from the widget's on a scaled screen.
        const QColor start = image.pixelColor(6, middle);
        const QColor end = image.pixelColor(image.width() - 7, middle);
        const QColor white = AppTheme::onFill();
        // The ends must differ by at least 8 in lightness, on a scale of 0 to 255, or the card
        // would pass as a plain fill. Either end may be the lighter one.
        QVERIFY2(std::abs(start.lightness() - end.lightness()) >= 8, qPrintable(start.name() + u" to "_s + end.name()));
        // Both ends are checked, since white text can be readable on the darker one and not on the
        // lighter.
        for (const QColor &fill : {start, end})
            QVERIFY2(AppTheme::contrastRatio(fill, white) >= AppTheme::minTextContrast, qPrintable(fill.name()));
        for (const QString &name : {u"overviewIcon"_s, u"overviewHeading"_s, u"overviewLine"_s}) {
            auto *label = card->findChild<QLabel *>(name);
            QVERIFY2(label, qPrintable(name));
            QCOMPARE(label->palette().color(QPalette::WindowText), white);
        }
    }

    void addressLines_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QString() << "No address added yet.";
        QTest::newRow("blanks") << "   " << "No address added yet.";
        QTest::newRow("trimmed") << " 4 River Road " << "4 River Road";
    }

    void addressLines()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        Branch branch;
        // As with the status, a null row leaves the address unset, so a missing address and a
        // blank one are tested apart.
        if (!address.isNull())
            branch.address = address;
        QCOMPARE(PaymentChips::addressLine(branch), shown);
    }

    // A failure arrives as one text: the request, an arrow, the kind or status, and sometimes a
    // reason after a colon. The rows expect a reason written for users to be shown as it is and a
    // transport's own to give way to words for its kind. So "404: Branch not found" keeps its
    // words, while "connection error: Connection refused" becomes "No internet connection."
    void failureCardTexts_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("request with its reason") << u"GET /api/branches -> connection error: Network error. Please check your connection."_s
                                                 << u"Network error. Please check your connection."_s;
        QTest::newRow("status with its reason") << u"GET /api/branches -> 500: Server error. Please try again later."_s
                                                << u"Server error. Please try again later."_s;
        QTest::newRow("timeout, no reason") << u"GET /api/branches -> receive timeout"_s << u"Request timed out. Please try again."_s;
        QTest::newRow("connection, no reason") << u"GET /api/branches -> connection error"_s << u"No internet connection."_s;
        QTest::newRow("other kind, no reason") << u"GET /api/branches -> bad certificate"_s << u"Something went wrong. Please try again."_s;
        // A transport's own reason is never shown: its kind's plain words are.
        QTest::newRow("other kind, raw reason") << u"GET /api/branches -> bad response: Unknown error"_s << u"Something went wrong. Please try again."_s;
        QTest::newRow("timeout, raw reason") << u"GET /api/branches -> receive timeout: Operation canceled"_s << u"Request timed out. Please try again."_s;
        QTest::newRow("connection, raw reason") << u"GET /api/branches -> connection error: Connection refused"_s << u"No internet connection."_s;
        QTest::newRow("status with the backend's words") << u"GET /api/branches -> 404: Branch not found"_s << u"Branch not found"_s;
        // Without a request in front only the "Exception: " prefix is dropped; a blank text gets a
        // general sentence, so the card is not left empty.
        QTest::newRow("plain with prefix") << u"Exception: Failed to load branches"_s << u"Failed to load branches"_s;
        QTest::newRow("plain") << u"Failed to load branches"_s << u"Failed to load branches"_s;
        QTest::newRow("blank") << u"  "_s << u"An unexpected error occurred."_s;
    }

    void failureCardTexts()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        QCOMPARE(PaymentSettingsView::describeError(failure), shown);
    }

    // Each state has a block of its own, so its view is destroyed before the next block changes
    // what the server answers.
    void pageStates()
    {
        {
            PaymentSettingsView view(c());
            view.resize(1366, 768);
            view.show();
            // The seed leaves the branches at different steps of the onboarding.
            QTRY_COMPARE(chipTexts(&view), QStringList({"Verification Pending", "Needs Info"}));
            // Each pill shows its status's icon before the label.
            for (QLabel *chip : view.findChildren<QLabel *>(u"paymentStatusChip"_s))
                QVERIFY2(chip->sizeHint().width() > toneChipSize(QFontMetrics(chip->font()), chip->text()).width() + chip->font().pixelSize(),
                         qPrintable(chip->text()));
            QVERIFY(view.findChild<QWidget *>(u"paymentOverviewCard"_s));
            QVERIFY(view.findChild<QWidget *>(u"branchesHeading"_s));
            QVERIFY(view.findChild<QWidget *>(u"infoStateCard"_s));
            QCOMPARE(view.findChildren<QWidget *>(u"accountChip"_s).size(), 1);
        }
        {
            FaultRule empty;
            empty.method = u"GET"_s;
            empty.path = QRegularExpression(u"^/api/branches$"_s);
            empty.status = 200;
            empty.body = R"({"success":true,"data":[]})";
            server().addFault(empty);
            // The container may still hold the branches the first block loaded. Dropping them
            // after the rule is in place makes the new view ask again and get the empty list.
            c().invalidate(branchesProvider);
            PaymentSettingsView view(c());
            view.show();
            QTRY_VERIFY(view.findChild<QWidget *>(u"emptyStateCard"_s));
            QVERIFY(!view.findChild<QWidget *>(u"branchesHeading"_s));
            QVERIFY(!view.findChild<QWidget *>(u"infoStateCard"_s));
            // The rule must be gone before the last block, where Retry has to receive the seeded
            // branches.
            server().clearFaults();
        }
        {
            // Nothing cached and no backend: the failure card with its reason and "Retry".
            SyncTest::Terminal fresh(*m_backend, demo::ManagerEmail);
            // Stopped after the new terminal is set up and before its page exists, so it is the
            // page's own load that fails.
            server().stop();
            PaymentSettingsView view(fresh.c());
            view.show();
            QTRY_VERIFY_WITH_TIMEOUT(view.findChild<QWidget *>(u"errorStateCard"_s), 10000);
            QCOMPARE(view.findChild<QWidget *>(u"errorStateCard"_s)->findChild<QLabel *>(u"stateLine"_s)->text(),
                     u"Network error. Please check your connection."_s);
            // The same server comes back before Retry is pressed; the view that showed the failure
            // must then fill itself with cards, without being built again.
            QVERIFY(server().start());
            view.findChild<QPushButton *>(u"retryButton"_s)->click();
            QTRY_VERIFY_WITH_TIMEOUT(!view.findChildren<QWidget *>(u"branchPaymentCard"_s).isEmpty(), 10000);
        }
    }

    void credentialsAreSentOnceAndKeptNowhere_data()
    {
        QTest::addColumn<bool>("echoed");
        QTest::newRow("plain reply") << false;
        QTest::newRow("reply echoing the credentials") << true;
    }

    void credentialsAreSentOnceAndKeptNowhere()
    {
        QFETCH(bool, echoed);
        // Distinctive enough that finding it in the stored bytes cannot be chance.
        const QString secret = u"sk_Very-Secret-Value-91"_s;
        const qint64 mainId = m_backend->mainBranchId();
        auto branches = TestSupport::await(c().read(branchesServiceProvider)->getBranches());
        // Makes the branch behind the first card the current one, so that the end of the test can
        // see whether the save updated it.
        c().set(currentBranchProvider, branches.first());
        if (echoed) {
            FaultRule echo;
            echo.method = u"POST"_s;
            echo.path = QRegularExpression(u"/credentials$"_s);
            echo.status = 200;
            // The first arg fills %1 with the id, and the second fills both places of %2. The
            // secret thus comes back in the message and in the data, the two parts of a reply that
            // could end up in a log or in a cache.
            echo.body = QStringLiteral(R"({"success":true,"message":"saved %2","data":{"id":%1,"name":"Main Branch","slug":"main",)"
                                       R"("payment_onboarding_status":"active","razorpay_key_id":"rzp_live_x","razorpay_key_secret":"%2"}})")
                            .arg(mainId)
                            .arg(secret)
                            .toUtf8();
            server().addFault(echo);
        }
        PaymentSettingsView view(c());
        view.resize(1366, 768);
        view.show();
        QPointer<QWidget> dialog = openDialogFor(view, 0);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"keySecretField"_s)->echoMode(), QLineEdit::Password);

        // Blanks only: a message, nothing sent.
        server().clearRequests();
        dialog->findChild<QLineEdit *>(u"keyIdField"_s)->setText(u"rzp_live_x"_s);
        dialog->findChild<QLineEdit *>(u"keySecretField"_s)->setText(u"   "_s);
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_COMPARE(SnackBar::currentMessage(dialog), u"Please enter both Key ID and Secret."_s);
        QVERIFY(server().requests().isEmpty());
        QVERIFY(dialog->isVisible());

        // The blanks around the secret are typed on purpose: the body checked below must hold it
        // trimmed.
        dialog->findChild<QLineEdit *>(u"keySecretField"_s)->setText(u"  "_s + secret + u" "_s);
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_VERIFY(AdminTest::closed(dialog));
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Main Branch payment credentials saved."_s);
        // The record was cleared before the attempt with blanks, which sent nothing, so the first
        // request in it is the save. The list is read again only after that.
        const RecordedRequest sent = server().requests().first();
        QCOMPARE(sent.path, u"/api/payment/onboarding/%1/credentials"_s.arg(mainId));
        const JsonMap body = Json::parseMap(sent.body);
        QCOMPARE(body.value(u"razorpay_key_secret"_s).toString(), secret);
        QCOMPARE(body.value(u"razorpay_key_id"_s).toString(), u"rzp_live_x"_s);
        // The list is read again from the backend (which a forced reply never reached).
        QTRY_COMPARE(chipTexts(&view).first(), echoed ? u"Verification Pending"_s : u"Direct Mode"_s);
        // The new status must come with the save and not from the list: with the forced reply the
        // pill still reads Verification Pending, yet the current branch is already active.
        QCOMPARE(c().read(currentBranchProvider)->paymentOnboardingStatus, std::optional<QString>(u"active"_s));

        // Searched after the reply has been handled and the list read again, so whatever those
        // steps wrote or logged is included.
        QVERIFY(!everythingKept().contains(secret.toUtf8()));

        // A new opening starts from empty fields.
        QPointer<QWidget> again = openDialogFor(view, 0);
        QVERIFY(again);
        QCOMPARE(again->findChild<QLineEdit *>(u"keyIdField"_s)->text(), QString());
        QCOMPARE(again->findChild<QLineEdit *>(u"keySecretField"_s)->text(), QString());
        again->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(AdminTest::closed(again));
    }

    void offlineSaveFailsAndQueuesNothing()
    {
        const QString secret = u"offline-secret-77"_s;
        PaymentSettingsView view(c());
        view.resize(1366, 768);
        view.show();
        QPointer<QWidget> dialog = openDialogFor(view, 1);
        QVERIFY(dialog);
        // Stopped only once the dialog is open, because the page needs the backend to list the
        // cards in the first place.
        server().stop();
        dialog->findChild<QLineEdit *>(u"keyIdField"_s)->setText(u"rzp_live_y"_s);
        dialog->findChild<QLineEdit *>(u"keySecretField"_s)->setText(secret);
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentMessage(dialog), u"Network error. Please check your connection."_s, 10000);
        QVERIFY(dialog->isVisible());
        // A failed save leaves the typed secret in its field, so the user can press Save again
        // without entering it anew.
        QCOMPARE(dialog->findChild<QLineEdit *>(u"keySecretField"_s)->text(), secret);
        // No write is waiting for the user: the secret would otherwise have to be stored until the
        // connection returned.
        QCOMPARE(m_admin->store()->getActiveMutations(m_admin->user().id).size(), 0);
        QVERIFY(!everythingKept().contains(secret.toUtf8()));
        dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(AdminTest::closed(dialog));
    }

    void screenshots()
    {
        // Pictures are taken on request only; without the variable the test counts as skipped, not
        // failed.
        if (qEnvironmentVariableIsEmpty("BRIVANTA_SCREENSHOT_DIR"))
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            const QString theme = mode == ThemeMode::Dark ? u"dark"_s : u"light"_s;
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                // Gives each picture a name of its own: the dark theme at 420 by 860 ends in
                // dark-420x860.
                const QString suffix = u"%1-%2x%3"_s.arg(theme).arg(size.width()).arg(size.height());
                PaymentSettingsView view(c());
                view.resize(size);
                view.show();
                // Waits for both branch cards, so that neither the check for unreadable texts nor
                // the picture catches a page still loading.
                QTRY_COMPARE(view.findChildren<QWidget *>(u"branchPaymentCard"_s).size(), 2);
                QVERIFY(TestSupport::unreadableTexts(&view).isEmpty());
                TestSupport::saveScreenshot(&view, u"payment-settings-"_s + suffix);
                QPointer<QWidget> dialog = openDialogFor(view, 0);
                QVERIFY(dialog);
                TestSupport::saveScreenshot(dialog->window(), u"payment-credentials-"_s + suffix);
                dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
                // The view lives for one round of the loop, so its dialog has to be closed before
                // the round ends.
                QTRY_VERIFY(AdminTest::closed(dialog));
            }
        }
        // The theme belongs to the whole application and init does not set it, so it is put back
        // to the light one that initTestCase chose.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

BRIVANTA_TEST_MAIN(TestPaymentSettings)
#include "tst_payment_settings.moc"
