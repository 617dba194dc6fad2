// Saves that are never queued (a new staff member, the brand settings, the
// payment credentials) pressed again by hand after their reply was lost: the
// form repeats the write it sent, under its key, and the backend answers it
// once; what the form sends changed is a write of its own.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

#include "core/network/write_attempt.h"
#include "core/network/api_exception.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "features/admin/providers/branches_provider.h"
#include "features/admin/providers/branches_service.h"
#include "features/admin/views/brand_customization_view.h"
#include "features/admin/views/payment_settings_view.h"
#include "features/admin/views/staff_management_view.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "admin_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;

namespace {

enum class FormKind { StaffCreate, BrandSettings, PaymentCredentials };

} // namespace

Q_DECLARE_METATYPE(FormKind)

class TestFormSaveRetries : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<SyncTest::Terminal> m_admin;
    std::unique_ptr<QWidget> m_page;

    ProviderContainer &c() { return m_admin->c(); }
    BackendServer &server() { return m_backend->server(); }

    static QString pathOf(FormKind kind, qint64 branchId)
    {
        switch (kind) {
        case FormKind::StaffCreate:
            return u"/api/users"_s;
        case FormKind::BrandSettings:
            return u"/api/settings/theme"_s;
        case FormKind::PaymentCredentials:
            break;
        }
        return u"/api/payment/onboarding/%1/credentials"_s.arg(branchId);
    }

    //! The page of the form, shown; its form opened (a dialog's content, or
    //! the page itself for the brand settings).
    QPointer<QWidget> openForm(FormKind kind)
    {
        if (!m_page) {
            QWidget *page = nullptr;
            if (kind == FormKind::StaffCreate)
                page = new StaffManagementView(c());
            else if (kind == FormKind::BrandSettings)
                page = new BrandCustomizationView(c());
            else
                page = new PaymentSettingsView(c());
            m_page.reset(page);
            m_page->resize(1366, 768);
            m_page->show();
        }
        if (kind == FormKind::StaffCreate) {
            auto *staff = static_cast<StaffManagementView *>(m_page.get());
            if (!QTest::qWaitFor([&] { return !staff->findChildren<QWidget *>(u"staffCard"_s).isEmpty(); }))
                return nullptr;
            staff->addButton()->click();
            return AdminTest::openWidget(u"staffEditor"_s);
        }
        if (kind == FormKind::BrandSettings) {
            auto *brand = static_cast<BrandCustomizationView *>(m_page.get());
            auto *hex = brand->findChild<QLineEdit *>(u"hexField"_s);
            if (!QTest::qWaitFor([&] { return brand->findChild<QStackedWidget *>()->currentIndex() == 2 && !hex->text().isEmpty(); }))
                return nullptr;
            return brand;
        }
        if (!QTest::qWaitFor([&] { return !m_page->findChildren<QPushButton *>(u"configureButton"_s).isEmpty(); }))
            return nullptr;
        m_page->findChildren<QPushButton *>(u"configureButton"_s).first()->click();
        return AdminTest::openWidget(u"credentialsDialog"_s);
    }

    //! Fills the form with the values of `variant`.
    static void fill(FormKind kind, QWidget *form, int variant)
    {
        const QString n = QString::number(variant);
        if (kind == FormKind::StaffCreate) {
            form->findChild<QLineEdit *>(u"staffNameField"_s)->setText(u"Lena Park"_s);
            form->findChild<QLineEdit *>(u"staffEmailField"_s)->setText(u"lena%1@brivanta.test"_s.arg(n));
            form->findChild<QLineEdit *>(u"staffPasswordField"_s)->setText(u"waiter-pass-1"_s);
        } else if (kind == FormKind::BrandSettings) {
            auto *hex = form->findChild<QLineEdit *>(u"hexField"_s);
            hex->clear();
            QTest::keyClicks(hex, QStringList{u"1E88E5"_s, u"43A047"_s, u"8E24AA"_s, u"F4511E"_s}.at(variant % 4));
        } else {
            form->findChild<QLineEdit *>(u"keyIdField"_s)->setText(u"rzp_live_"_s + n);
            form->findChild<QLineEdit *>(u"keySecretField"_s)->setText(u"secret-value-"_s + n);
        }
    }

    //! The keys of the requests sent to the path so far, in order.
    QList<QByteArray> keysSentTo(const QString &path)
    {
        QList<QByteArray> keys;
        for (const RecordedRequest &request : server().requests()) {
            if (request.method == "POST" && request.path == path)
                keys << request.header(IdempotencyKeyHeader);
        }
        return keys;
    }

    //! Writes the backend applied at the path: the replies it keeps by key.
    int writesApplied(const QString &path)
    {
        return server().database().scalar(u"SELECT COUNT(*) FROM idempotency_keys WHERE path = ?"_s, {path}).toInt();
    }

    //! The next two sends to the path (the first, and Qt's own re-send) are
    //! carried out and their replies lost with the connection.
    void loseTheNextReply(const QString &path)
    {
        FaultRule lost;
        lost.method = u"POST"_s;
        lost.path = QRegularExpression(u"^"_s + QRegularExpression::escape(path) + u"$"_s);
        lost.afterRoute = true;
        lost.dropConnection = true;
        lost.times = 2;
        server().addFault(lost);
    }

    QString shownMessage(const QPointer<QWidget> &form)
    {
        return SnackBar::currentMessage(m_page.get()) + (form ? u" | "_s + SnackBar::currentMessage(form) : QString());
    }

    //! Presses Save and waits for the save to end: true when it succeeded
    //! (the dialog closed; the page said so).
    bool save(FormKind kind, const QPointer<QWidget> &form, const QString &path)
    {
        const qsizetype sent = keysSentTo(path).size();
        auto *button = form->findChild<QPushButton *>(u"saveButton"_s);
        button->click();
        if (!QTest::qWaitFor([&] { return keysSentTo(path).size() > sent; }))
            return false;
        // Saving, the button is disabled (a dialog's) or hidden (the page's).
        if (!QTest::qWaitFor([&] { return AdminTest::closed(form) || (button->isVisible() && button->isEnabled()); }))
            return false;
        if (kind == FormKind::BrandSettings)
            return SnackBar::currentMessage(m_page.get()) == u"Brand settings saved!"_s;
        return AdminTest::closed(form);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_admin = std::make_unique<SyncTest::Terminal>(*m_backend, demo::AdminEmail);
        const auto branches = TestSupport::await(c().read(branchesServiceProvider)->getBranches());
        c().set(currentBranchProvider, branches.first());
    }

    void cleanup()
    {
        m_page.reset();
        m_admin.reset();
        m_backend.reset();
    }

    void saveAgainAfterALostReplyIsTheSameWrite_data()
    {
        QTest::addColumn<FormKind>("kind");
        QTest::newRow("staff create") << FormKind::StaffCreate;
        QTest::newRow("brand settings") << FormKind::BrandSettings;
        QTest::newRow("payment credentials") << FormKind::PaymentCredentials;
    }

    void saveAgainAfterALostReplyIsTheSameWrite()
    {
        QFETCH(FormKind, kind);
        const QString path = pathOf(kind, m_backend->mainBranchId());
        QPointer<QWidget> form = openForm(kind);
        QVERIFY(form);
        server().clearRequests();

        // Lost, then pressed again with the same fields: the backend answers
        // the write it carried out, and the form shows it saved.
        fill(kind, form, 1);
        loseTheNextReply(path);
        QVERIFY(!save(kind, form, path));
        QVERIFY(!AdminTest::closed(form));
        QCOMPARE(writesApplied(path), 1);
        QVERIFY2(save(kind, form, path), qPrintable(shownMessage(form)));
        QList<QByteArray> keys = keysSentTo(path);
        QVERIFY(keys.size() >= 2);
        QVERIFY(!keys.first().isEmpty());
        QCOMPARE(QSet<QByteArray>(keys.cbegin(), keys.cend()).size(), 1);
        QCOMPARE(writesApplied(path), 1);
        if (kind == FormKind::StaffCreate)
            QCOMPARE(server().database().scalar(u"SELECT COUNT(*) FROM users WHERE email = 'lena1@brivanta.test'"_s).toInt(), 1);

        // Lost, then changed before it is pressed again: a write of its own.
        if (kind != FormKind::BrandSettings) {
            form = openForm(kind);
            QVERIFY(form);
        }
        server().clearRequests();
        fill(kind, form, 2);
        loseTheNextReply(path);
        QVERIFY(!save(kind, form, path));
        const QByteArray lostKey = keysSentTo(path).constLast();
        fill(kind, form, 3);
        QVERIFY2(save(kind, form, path), qPrintable(shownMessage(form)));
        QVERIFY(keysSentTo(path).constLast() != lostKey);
        QCOMPARE(writesApplied(path), 3);
    }
};

BRIVANTA_TEST_MAIN(TestFormSaveRetries)
#include "tst_form_save_retries.moc"
