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
#include "support/layout_check.h"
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

//! How many pixels of the widget's picture have the colour's hue (within 12
//! degrees, clearly coloured), and how many the application's own accent's.
QPair<int, int> brandHueCounts(QWidget *widget, const QColor &colour)
{
    const QImage picture = widget->grab().toImage();
    const auto near = [](const QColor &pixel, const QColor &wanted) {
        if (pixel.alpha() < 128 || pixel.hsvSaturationF() < 0.3 || pixel.valueF() < 0.3)
            return false;
        const int apart = std::abs(pixel.hsvHue() - wanted.hsvHue());
        return std::min(apart, 360 - apart) <= 12;
    };
    const QColor appAccent = AppTheme::accent();
    QPair<int, int> counts{0, 0};
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            counts.first += near(pixel, colour) ? 1 : 0;
            counts.second += near(pixel, appAccent) ? 1 : 0;
        }
    }
    return counts;
}

//! White pixels (the text painted in white) inside `area` of the widget's picture.
int brandWhitePixels(QWidget *widget, const QRect &area)
{
    const QImage picture = widget->grab().toImage();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            count += pixel.red() >= 245 && pixel.green() >= 245 && pixel.blue() >= 245 ? 1 : 0;
        }
    }
    return count;
}

//! Rows from the top of the button to its outline one pixel in from its
//! left edge: a few for a rounded rectangle, most of its half height for a
//! pill, all of them for a square (its corner is no background).
int brandOutlineDepth(QPushButton *button)
{
    const QImage picture = button->grab().toImage();
    const QColor corner = picture.pixelColor(0, 0);
    for (int y = 0; y < picture.height(); ++y) {
        const QColor pixel = picture.pixelColor(1, y);
        if (std::abs(pixel.red() - corner.red()) + std::abs(pixel.green() - corner.green()) + std::abs(pixel.blue() - corner.blue()) > 24)
            return y;
    }
    return picture.height();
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

    //! The editor shown, once the loaded accent is in, with `digits` typed
    //! into the hex field in its place.
    bool showEditorWithAccent(BrandCustomizationView &view, const QString &digits)
    {
        if (!showEditor(view))
            return false;
        auto *hex = view.findChild<QLineEdit *>(u"hexField"_s);
        if (!QTest::qWaitFor([&] { return !hex->text().isEmpty(); }))
            return false;
        hex->clear();
        QTest::keyClicks(hex, digits);
        return view.editState().accent == u"#"_s + digits;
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
        if (AppTheme::themeMode() != ThemeMode::Light) {
            AppTheme::setThemeMode(ThemeMode::Light);
            AppTheme::apply(*qApp);
        }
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

    // The controls that stand for the guest menu are drawn in the accent
    // being chosen, not in the application's own.
    void switchesAndSliderTakeTheBrandAccent()
    {
        BrandCustomizationView view(c());
        QVERIFY(showEditorWithAccent(view, u"E91E63"_s));
        const QColor pink = QColor::fromRgb(0xE9, 0x1E, 0x63);
        for (const char *name : {"showImagesSwitch", "showPricesSwitch", "radiusSlider"}) {
            auto *control = view.findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(control, name);
            if (auto *toggle = qobject_cast<QCheckBox *>(control))
                QVERIFY(toggle->isChecked());
            const auto [brand, app] = brandHueCounts(control, pink);
            QVERIFY2(brand > 20 && app == 0, qPrintable(u"%1: %2 pixels of the brand accent, %3 of the application's"_s.arg(QLatin1String(name)).arg(brand).arg(app)));
        }
    }

    // On the accent, the preview's logo letter and its selected category
    // read in white, whatever the accent (a light one here), as on the
    // guest menu. Dark theme: nothing else around them is white.
    void previewLetterAndSelectedPillAreWhite()
    {
        AppTheme::setThemeMode(ThemeMode::Dark);
        AppTheme::apply(*qApp);
        BrandCustomizationView view(c());
        QVERIFY(showEditorWithAccent(view, u"FFEB3B"_s));
        auto *preview = view.findChild<BrandPreview *>();
        // The seeded brand has no logo: the letter stands in for it.
        QVERIFY(!view.editState().pickedLogo);
        const int letter = brandWhitePixels(preview, QRect(18, 18, 44, 44));
        // The first pill of the row under the 150 px header.
        const int pill = brandWhitePixels(preview, QRect(14, 164, 40, 28));
        QVERIFY2(letter > 10, qPrintable(u"%1 white pixels in the logo box"_s.arg(letter)));
        QVERIFY2(pill > 10, qPrintable(u"%1 white pixels in the \"All\" pill"_s.arg(pill)));
    }

    // A chosen option tile or font chip has the shape of the others.
    void optionsShareOneShape_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("header style") << u"bannerTile"_s;
        QTest::newRow("category navigation") << u"categoryTile"_s;
        QTest::newRow("font") << u"fontChip"_s;
    }

    void optionsShareOneShape()
    {
        QFETCH(QString, name);
        BrandCustomizationView view(c());
        QVERIFY(showEditor(view));
        const QList<QPushButton *> options = view.findChildren<QPushButton *>(name);
        QVERIFY(options.size() >= 3);
        QStringList depths;
        int least = INT_MAX;
        int most = 0;
        int selected = 0;
        for (QPushButton *option : options) {
            selected += option->property("selected").toBool() ? 1 : 0;
            const int depth = brandOutlineDepth(option);
            depths << u"%1%2: %3"_s.arg(option->property("value").toString(), option->property("selected").toBool() ? u" (chosen)"_s : QString()).arg(depth);
            least = std::min(least, depth);
            most = std::max(most, depth);
        }
        QCOMPARE(selected, 1);
        // Outlines of different colours may differ by their antialiased edge.
        QVERIFY2(most - least <= 2, qPrintable(depths.join(u", "_s)));
    }

    // In two columns the panels flow in rows, each card as tall as its own
    // content: the short ones do not stretch beside the tall ones.
    void panelCardsKeepTheirOwnHeight()
    {
        BrandCustomizationView view(c());
        QVERIFY(showEditor(view));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const char *name : {"identityCard", "accentCard", "layoutCard", "guestCard"}) {
            auto *card = view.findChild<QWidget *>(QLatin1String(name));
            const int own = card->hasHeightForWidth() ? card->heightForWidth(card->width()) : card->sizeHint().height();
            QVERIFY2(card->height() <= own + 1, qPrintable(u"%1 is %2 px tall for %3 px of content"_s.arg(QLatin1String(name)).arg(card->height()).arg(own)));
        }
        // Two of them share a row.
        QCOMPARE(view.findChild<QWidget *>(u"identityCard"_s)->y(), view.findChild<QWidget *>(u"accentCard"_s)->y());
    }

    // The editor in a window of its own, as wide as each layout it has:
    // nothing drawn over anything, no text cut, nothing scrolling sideways.
    void editorLayoutHolds_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("phone") << QSize(420, 860);
        QTest::newRow("tablet") << QSize(850, 768);
        QTest::newRow("two columns") << QSize(1366, 768);
    }

    void editorLayoutHolds()
    {
        QFETCH(QSize, size);
        BrandCustomizationView view(c());
        QVERIFY(showEditor(view, size));
        QTRY_COMPARE(view.findChildren<LogoPickerWidget *>(u"brandLogoPicker"_s).size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(view.size(), size);
        QStringList faults = TestSupport::layoutFaults(&view);
        // And its colour picker, a dialog or a sheet by the width.
        view.findChild<QPushButton *>(u"colorPickerButton"_s)->click();
        QPointer<QWidget> content = AdminTest::openWidget(u"colorPickerContent"_s);
        QVERIFY(content);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const QString &fault : TestSupport::layoutFaults(content))
            faults.append(u"colour picker: "_s + fault);
        QTest::keyClick(content, Qt::Key_Escape);
        QTRY_VERIFY(AdminTest::closed(content));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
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
        // Nothing loaded, nothing to save: no "Save" that would do nothing.
        QVERIFY(!view.findChild<QPushButton *>(u"saveButton"_s)->isVisible());
        view.findChild<QPushButton *>(u"retryButton"_s)->click();
        QTRY_COMPARE(view.findChild<QStackedWidget *>()->currentIndex(), 2);
        QVERIFY(view.findChild<QPushButton *>(u"saveButton"_s)->isVisible());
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
