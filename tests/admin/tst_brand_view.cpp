// The brand editor: the colour picker's apply, the hex field's rules, the
// option tiles and the preview, the save order and its messages, the load
// failure's "Retry"; screenshots light and dark.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/providers/brand_customization_provider.h"
#include "features/admin/views/brand_color_picker.h"
#include "features/admin/views/brand_customization_view.h"
#include "features/admin/views/brand_rules.h"
#include "server/store/database.h"
#include "shared/widgets/logo_picker_widget.h"
#include "support/test_environment.h"
#include "support/theme_check.h"
#include "sync/sync_test_support.h"
#include "admin_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using TestSupport::await;

namespace {

QPushButton *brandTestTile(QWidget *root, const QString &name, const QString &value)
{
    for (QPushButton *tile : root->findChildren<QPushButton *>(name)) {
        if (tile->property("value").toString() == value)
            return tile;
    }
    return nullptr;
}

} // namespace

class TestBrandView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<SyncTest::Terminal> m_admin;

    ProviderContainer &c() { return m_admin->c(); }
    BackendServer &server() { return m_backend->server(); }

    bool showEditor(BrandCustomizationView &view, QSize size = {1366, 768})
    {
        view.resize(size);
        view.show();
        return QTest::qWaitFor([&] { return view.findChild<QStackedWidget *>()->currentIndex() == 2; }, 5000);
    }

    QList<RecordedRequest> themeWrites()
    {
        QList<RecordedRequest> writes;
        for (const RecordedRequest &request : server().requests()) {
            if (request.method == "POST" && request.path == u"/api/settings/theme"_s)
                writes << request;
        }
        return writes;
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
    }

    void cleanup()
    {
        m_admin.reset();
        m_backend.reset();
    }

    void colourRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::newRow("with hash") << "#ff5722" << "#FF5722";
        QTest::newRow("without hash") << "0f172a" << "#0F172A";
        QTest::newRow("two hashes") << "##123456" << "#123456";
        QTest::newRow("five digits") << "#12345" << "#607D8B";
        QTest::newRow("not hex") << "#GG0000" << "#607D8B";
        QTest::newRow("empty") << "" << "#607D8B";
    }

    void colourRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QCOMPARE(BrandRules::hexOf(BrandRules::parseColor(text)), hex);
    }

    void pickerPresentation_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("720") << 720 << true;
        QTest::newRow("719") << 719 << false;
    }

    void pickerPresentation()
    {
        QFETCH(int, width);
        QFETCH(bool, dialog);
        QCOMPARE(BrandCustomizationView::pickerAsDialog(width), dialog);
        BrandCustomizationView view(c());
        QVERIFY(showEditor(view, QSize(width, 800)));
        view.findChild<QPushButton *>(u"colorPickerButton"_s)->click();
        QPointer<QWidget> content = AdminTest::openWidget(u"colorPickerContent"_s);
        QVERIFY(content);
        // A dialog is a window of its own; the sheet lies over the page's window.
        QCOMPARE(content->window() != view.window(), dialog);
        auto *picker = content->findChild<BrandColorPicker *>();
        picker->setColor(QColor::fromRgb(0x12, 0xab, 0xef));
        content->findChild<QPushButton *>(u"applyColorButton"_s)->click();
        QTRY_COMPARE(view.findChild<QLineEdit *>(u"hexField"_s)->text(), u"12ABEF"_s);
        QCOMPARE(view.editState().accent, u"#12ABEF"_s);
        QCOMPARE(view.findChild<QLabel *>(u"accentText"_s)->text(), u"#12ABEF"_s);
    }

    void hexFieldKeepsEditsAndRefusesHalfColours()
    {
        BrandCustomizationView view(c());
        QVERIFY(showEditor(view));
        auto *hex = view.findChild<QLineEdit *>(u"hexField"_s);
        // The field shows the loaded accent without its "#".
        const QString loaded = c().read(brandCustomizationProvider).data->primaryColor.value_or(BrandRules::defaultAccentText());
        QTRY_COMPARE(hex->text(), loaded.mid(1));
        view.findChild<QCheckBox *>(u"showPricesSwitch"_s)->click();
        brandTestTile(&view, u"bannerTile"_s, u"solid"_s)->click();
        hex->selectAll();
        QTest::keyClick(hex, Qt::Key_Backspace);
        QCOMPARE(hex->text(), QString());
        // Emptying the field gives nothing back from the loaded settings.
        view.findChild<QCheckBox *>(u"showImagesSwitch"_s)->click();
        QCOMPARE(view.editState().showPrices, false);
        QCOMPARE(view.editState().showImages, false);
        QCOMPARE(view.editState().bannerStyle, u"solid"_s);
        QCOMPARE(hex->text(), QString());
        // Letters outside hex are refused as typed.
        QTest::keyClicks(hex, u"12zab"_s);
        QCOMPARE(hex->text(), u"12ab"_s);
        server().clearRequests();
        view.findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Enter all 6 hex digits of the color before saving."_s);
        QVERIFY(themeWrites().isEmpty());
        QTest::keyClicks(hex, u"C0"_s);
        QCOMPARE(view.editState().accent, u"#12abC0"_s);
        view.findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Brand settings saved!"_s);
        const JsonMap sent = Json::parseMap(themeWrites().last().body);
        QCOMPARE(sent.value(u"primary_color"_s).toString(), u"#12abC0"_s);
        QCOMPARE(sent.value(u"banner_style"_s).toString(), u"solid"_s);
        QVERIFY(sent.value(u"show_prices"_s).isFalse());
        QCOMPARE(sent.value(u"template"_s).toString(), u"grid"_s);
    }

    void tilesDrivePreviewPills()
    {
        BrandCustomizationView view(c());
        QVERIFY(showEditor(view));
        auto *preview = view.findChild<BrandPreview *>();
        QCOMPARE(preview->pillTexts(), QStringList({"Gradient header", "Sticky categories", "12px corners"}));
        brandTestTile(&view, u"bannerTile"_s, u"image"_s)->click();
        brandTestTile(&view, u"categoryTile"_s, u"sidebar"_s)->click();
        QTest::keyClick(view.findChild<QSlider *>(u"radiusSlider"_s), Qt::Key_End);
        QCOMPARE(preview->pillTexts(), QStringList({"Image header", "Sidebar categories", "24px corners"}));
        QVERIFY(brandTestTile(&view, u"categoryTile"_s, u"sidebar"_s)->property("selected").toBool());
        QVERIFY(!brandTestTile(&view, u"categoryTile"_s, u"sticky"_s)->property("selected").toBool());
        QCOMPARE(view.findChild<QLabel *>(u"radiusText"_s)->text(), u"24px"_s);
    }

    void removalIsSentBeforeTheSettings()
    {
        // A loaded logo to remove.
        QTemporaryDir dir;
        const QString logo = dir.filePath(u"logo.png"_s);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QVERIFY(image.save(logo));
        await(c().future(brandCustomizationProvider));
        BrandCustomizationNotifier notifier(c());
        await(notifier.saveSettings(*c().read(brandCustomizationProvider).data, logo));

        BrandCustomizationView view(c());
        QVERIFY(showEditor(view));
        // The loaded settings reach the logo field a turn after the editor shows.
        QTRY_VERIFY(view.findChild<LogoPickerWidget *>(u"brandLogoPicker"_s)->removeButton());
        view.findChild<LogoPickerWidget *>(u"brandLogoPicker"_s)->removeButton()->click();
        QTRY_VERIFY(!view.findChild<LogoPickerWidget *>(u"brandLogoPicker"_s)->removeButton());

        // The save fails: the mark stays for the next one.
        FaultRule down;
        down.method = u"POST"_s;
        down.path = QRegularExpression(u"^/api/settings/theme$"_s);
        down.status = 500;
        down.body = R"({"success":false})";
        down.times = 1;
        server().addFault(down);
        server().clearRequests();
        view.findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Error: Server error. Please try again later."_s);
        QVERIFY(view.editState().removeLogo);

        server().clearRequests();
        view.findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Brand settings saved!"_s);
        const QList<RecordedRequest> writes = themeWrites();
        QCOMPARE(writes.size(), 2);
        QCOMPARE(Json::parseMap(writes.at(0).body), SyncTest::map({{u"remove_logo"_s, true}}));
        QVERIFY(Json::parseMap(writes.at(1).body).contains(u"primary_color"_s));
        QVERIFY(!view.editState().removeLogo);
        QVERIFY(!c().read(brandCustomizationProvider).data->logoUrl);
    }

    void loadFailureOffersRetry()
    {
        FaultRule down;
        down.method = u"GET"_s;
        down.path = QRegularExpression(u"^/api/settings/theme$"_s);
        down.status = 200;
        down.body = R"({"success":false,"message":"Theme store offline"})";
        down.times = 1;
        server().addFault(down);
        BrandCustomizationView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.findChild<QLabel *>(u"errorText"_s)->text(), u"Failed to load: Exception: Theme store offline"_s);
        QVERIFY(view.findChild<QPushButton *>(u"retryButton"_s)->isVisible());
        view.findChild<QPushButton *>(u"retryButton"_s)->click();
        QTRY_COMPARE(view.findChild<QStackedWidget *>()->currentIndex(), 2);
    }

    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("BRIVANTA_SCREENSHOT_DIR"))
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            const QString theme = mode == ThemeMode::Dark ? u"dark"_s : u"light"_s;
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                const QString suffix = u"%1-%2x%3"_s.arg(theme).arg(size.width()).arg(size.height());
                BrandCustomizationView view(c());
                QVERIFY(showEditor(view, size));
                // The loaded settings rebuild the logo field a turn later; the
                // picture waits for the replaced field to go and the layout to settle.
                QTRY_COMPARE(view.findChildren<LogoPickerWidget *>(u"brandLogoPicker"_s).size(), 1);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QVERIFY(TestSupport::unreadableTexts(&view).isEmpty());
                TestSupport::saveScreenshot(&view, u"branding-"_s + suffix);
                view.findChild<QPushButton *>(u"colorPickerButton"_s)->click();
                QPointer<QWidget> content = AdminTest::openWidget(u"colorPickerContent"_s);
                QVERIFY(content);
                TestSupport::saveScreenshot(content->window(), u"branding-color-picker-"_s + suffix);
                QTest::keyClick(content, Qt::Key_Escape);
                QTRY_VERIFY(AdminTest::closed(content));
            }
        }
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

BRIVANTA_TEST_MAIN(TestBrandView)
#include "tst_brand_view.moc"
