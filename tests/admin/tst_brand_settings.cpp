// The guest-menu brand settings: reading a reply, the request bodies, the
// good-reply rule, the logo removal and the receipt branding.

#include <algorithm>
#include <limits>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/network/api_client.h"
#include "core/printer/printer_service.h"
#include "features/admin/models/brand_settings.h"
#include "features/admin/providers/brand_customization_provider.h"
#include "features/admin/views/brand_rules.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using TestSupport::await;

// Tests how brand settings are read from JSON, turned into save bodies and carried through the
// notifier to the printer. The first tests call the settings type and the brand rules directly
// with table rows. The later ones sign a terminal in to a real test backend, sometimes with one
// forced reply, and compare the provider's state and the printer's state after each call. Those
// tests load the provider or fetch the printer notifier before they change anything, so there is a
// known state to compare with.
class TestBrandSettings : public QObject
{
    Q_OBJECT

private:
    // QTest runs init() and cleanup() around each test function and each data row, so a theme
    // saved by one row is gone before the next. A terminal made inside a test is a local of that
    // function and is destroyed before cleanup() drops the backend it was built on.
    std::unique_ptr<TestBackend> m_backend;
    BackendServer &server() { return m_backend->server(); }

    // Queues one canned answer for the theme address. The pattern is anchored at both ends, so
    // longer paths do not match, and the method keeps a forced POST from being used up by a GET.
    // With times at 1 the answer serves a single request, and the backend replies normally after
    // it.
    void forceReply(const QString &method, int status, const QByteArray &body)
    {
        FaultRule rule;
        rule.method = method;
        rule.path = QRegularExpression(u"^/api/settings/theme$"_s);
        rule.status = status;
        rule.body = body;
        rule.times = 1;
        server().addFault(rule);
    }

    // Lists the keys in the map's own iteration order. The expected lists are not alphabetical, so
    // comparing against them checks the order in which the body was filled as well as which keys
    // it has.
    static QStringList keysOf(const JsonMap &map)
    {
        QStringList keys;
        for (auto it = map.begin(); it != map.end(); ++it)
            keys << it.key().toString();
        return keys;
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    // Rows with reads set to false carry filler in the remaining columns; reading() returns before
    // it compares them.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("images");
        QTest::newRow("defaults") << QByteArray("{}") << true << 12.0 << "gradient" << "sticky" << true;
        // An unknown style does not fail the reading: it gives the same result as a missing key,
        // gradient and sticky.
        QTest::newRow("unknown styles") << QByteArray(R"({"banner_style":"hero","category_style":"grid"})") << true << 12.0 << "gradient" << "sticky" << true;
        QTest::newRow("known styles") << QByteArray(R"({"banner_style":"image","category_style":"sidebar"})") << true << 12.0 << "image" << "sidebar" << true;
        QTest::newRow("radius number") << QByteArray(R"({"corner_radius":16})") << true << 16.0 << "gradient" << "sticky" << true;
        QTest::newRow("radius text") << QByteArray(R"({"corner_radius":"16.5"})") << true << 16.5 << "gradient" << "sticky" << true;
        // Radius is the lenient field: text that is no number, or null, falls back to 12, while
        // the text "16.5" in the row above is converted.
        QTest::newRow("radius not a number") << QByteArray(R"({"corner_radius":"abc"})") << true << 12.0 << "gradient" << "sticky" << true;
        QTest::newRow("radius null") << QByteArray(R"({"corner_radius":null})") << true << 12.0 << "gradient" << "sticky" << true;
        QTest::newRow("images off") << QByteArray(R"({"show_images":false})") << true << 12.0 << "gradient" << "sticky" << false;
        // Flags are strict where the radius is not: 1 is not taken for true, and the wrong type
        // rejects the whole reply instead of falling back to a default.
        QTest::newRow("images 1") << QByteArray(R"({"show_images":1})") << false << 0.0 << "" << "" << false;
        QTest::newRow("images text") << QByteArray(R"({"show_images":"1"})") << false << 0.0 << "" << "" << false;
        QTest::newRow("font a number") << QByteArray(R"({"font":3})") << false << 0.0 << "" << "" << false;
        QTest::newRow("style a number") << QByteArray(R"({"banner_style":2})") << false << 0.0 << "" << "" << false;
    }

    void reading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(double, radius);
        QFETCH(QString, banner);
        QFETCH(QString, category);
        QFETCH(bool, images);
        if (!reads) {
            // The parse runs inside the checked expression too, so a row for this branch needs
            // valid JSON; otherwise the error might not come from fromJson at all.
            QVERIFY_THROWS_EXCEPTION(JsonError, BrandSettings::fromJson(Json::parseMap(json)));
            return;
        }
        const BrandSettings settings = BrandSettings::fromJson(Json::parseMap(json));
        QCOMPARE(settings.cornerRadius, radius);
        QCOMPARE(settings.bannerStyle, banner);
        QCOMPARE(settings.categoryStyle, category);
        QCOMPARE(settings.showImages, images);
    }

    void saveBodies()
    {
        BrandSettings settings;
        // 16.9 tells cutting from rounding: the body must hold 16, where rounding would give 17.
        settings.cornerRadius = 16.9;
        // Set directly, this value skips the fallback in fromJson, so it shows that saveBody
        // replaces unknown styles by itself.
        settings.bannerStyle = u"hero"_s;
        settings.showPrices = false;
        JsonMap body = settings.saveBody();
        // Unset texts are left out, never sent as null.
        QCOMPARE(keysOf(body), QStringList({"corner_radius", "banner_style", "show_images", "show_prices", "category_style"}));
        QCOMPARE(body.value(u"corner_radius"_s), JsonValue(16));
        QCOMPARE(body.value(u"banner_style"_s).toString(), u"gradient"_s);
        QVERIFY(body.value(u"show_prices"_s).isFalse());

        // With the three optional texts set, they come first in the body and the other five keys
        // keep their order.
        settings.primaryColor = u"#FF5722"_s;
        settings.font = u"Lato"_s;
        settings.templateName = u"grid"_s;
        body = settings.saveBody();
        QCOMPARE(keysOf(body), QStringList({"primary_color", "font", "template", "corner_radius", "banner_style", "show_images", "show_prices",
                                            "category_style"}));
        // Nothing creates this file, so the form has to be built from the path alone. The blank in
        // the name becomes an underscore.
        const MultipartBody form = settings.multipartBody(u"/tmp/x/my logo.png"_s);
        QCOMPARE(form.files.size(), 1);
        QCOMPARE(form.files.first().field, u"logo"_s);
        QCOMPARE(form.files.first().fileName, u"my_logo.png"_s);
        // Form values are all text, so the flags travel as "1" and "0" where the JSON body holds
        // real booleans. The list comparison fixes the order of the fields too.
        QList<QPair<QString, QString>> expected = {{u"primary_color"_s, u"#FF5722"_s}, {u"font"_s, u"Lato"_s}, {u"template"_s, u"grid"_s},
                                                   {u"corner_radius"_s, u"16"_s},     {u"banner_style"_s, u"gradient"_s}, {u"show_images"_s, u"1"_s},
                                                   {u"show_prices"_s, u"0"_s},        {u"category_style"_s, u"sticky"_s}};
        QCOMPARE(form.fields, expected);
    }

    // A radius that is no finite number reads as 12; a finite one past the
    // 64-bit range is kept, and every whole-pixel form of it (the saved
    // integer, the form text, the pill, the px label) is held at the range's
    // end rather than cast.
    void radiusPastTheRange_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("radius");
        QTest::addColumn<qint64>("saved");
        QTest::addColumn<int>("step");
        const qint64 largest = std::numeric_limits<qint64>::max();
        const qint64 smallest = std::numeric_limits<qint64>::min();
        // The steps in these rows fit 4 px each: 12 gives 3 and 16.9 gives 4. Values beyond the
        // scale are held at its ends, 0 and 6.
        QTest::newRow("ordinary") << QByteArray(R"({"corner_radius":16.9})") << 16.9 << qint64(16) << 4;
        QTest::newRow("1e308") << QByteArray(R"({"corner_radius":1e308})") << 1e308 << largest << 6;
        QTest::newRow("-1e308") << QByteArray(R"({"corner_radius":-1e308})") << -1e308 << smallest << 0;
        QTest::newRow("text 1e308") << QByteArray(R"({"corner_radius":"1e308"})") << 1e308 << largest << 6;
        // As text this passes the JSON parser as an ordinary string, and only the conversion to a
        // double fails. It therefore ends at the default 12, unlike 1e308, which a double can
        // still hold.
        QTest::newRow("text too large for a double") << QByteArray(R"({"corner_radius":"1e400"})") << 12.0 << qint64(12) << 3;
        QTest::newRow("text nan") << QByteArray(R"({"corner_radius":"nan"})") << 12.0 << qint64(12) << 3;
        QTest::newRow("text inf") << QByteArray(R"({"corner_radius":"-inf"})") << 12.0 << qint64(12) << 3;
    }
    void radiusPastTheRange()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, radius);
        QFETCH(qint64, saved);
        QFETCH(int, step);
        const BrandSettings settings = BrandSettings::fromJson(Json::parseMap(json));
        QCOMPARE(settings.cornerRadius, radius);
        QCOMPARE(settings.saveBody().value(u"corner_radius"_s), JsonValue(saved));
        const MultipartBody form = settings.multipartBody(u"/tmp/logo.png"_s);
        // The form keeps its fields as a list of pairs, so the radius is searched for by name. The
        // check against cend() must come before the dereference below.
        const auto field = std::find_if(form.fields.cbegin(), form.fields.cend(), [](const auto &f) { return f.first == u"corner_radius"; });
        QVERIFY(field != form.fields.cend());
        QCOMPARE(field->second, QString::number(saved));
        QCOMPARE(BrandRules::radiusText(settings.cornerRadius), QString::number(saved) + u"px"_s);
        QCOMPARE(BrandRules::cornersPill(settings.cornerRadius), QString::number(saved) + u"px corners"_s);
        QCOMPARE(BrandRules::radiusStep(settings.cornerRadius), step);
    }

    void uploadNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain") << "/a/logo.png" << "logo.png";
        // Each unsafe character becomes one underscore. The quote, semicolon and blank after x
        // give three, the equals sign and quote after name give two, and the carriage return and
        // line feed after evil give two more. Left as they are, these characters could end the
        // quoted file name in the form header.
        QTest::newRow("quotes and breaks") << "/a/x\"; name=\"evil\r\n.png" << "x___name__evil__.png";
        // When the stem has no safe character left it becomes "logo" rather than a run of
        // underscores, and the extension stays.
        QTest::newRow("nothing safe") << "/a/日本.jpg" << "logo.jpg";
        QTest::newRow("no extension") << "/a/ロゴ" << "logo";
        QTest::newRow("dots kept") << "/a/brand.v2.webp" << "brand.v2.webp";
    }

    void uploadNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, sent);
        QCOMPARE(BrandSettings::uploadFileName(path), sent);
    }

    // All rows answer with status 200, so the refusal has to come from the reply's shape. The text
    // column is only a part of the message to look for.
    void refusedReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("success without data") << 200 << QByteArray(R"({"success":true,"message":"Saved"})") << "Exception: Saved";
        QTest::newRow("data not an object") << 200 << QByteArray(R"({"success":true,"data":[1]})") << "Exception";
        QTest::newRow("success false") << 200 << QByteArray(R"({"success":false,"message":"Nope"})") << "Exception: Nope";
        // With no object there is no message to quote, so the fixed text is expected.
        QTest::newRow("not an object") << 200 << QByteArray("\"saved\"") << "Exception: Failed to save brand settings";
    }

    void refusedReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        // Loading comes before the forced reply, so the provider holds settings that a refused
        // save could wrongly overwrite.
        const BrandSettings loaded = await(admin.c().future(brandCustomizationProvider));
        forceReply(u"POST"_s, status, reply);
        BrandCustomizationNotifier notifier(admin.c());
        BrandSettings edited = loaded;
        edited.primaryColor = u"#112233"_s;
        // Stays empty if nothing is thrown, and then the check below fails, so a refused reply
        // that is accepted cannot pass unnoticed.
        QString shown;
        try {
            await(notifier.saveSettings(edited, std::nullopt));
        } catch (const std::exception &error) {
            shown = QString::fromUtf8(error.what());
        }
        QVERIFY2(shown.contains(text), qPrintable(shown));
        // The state is as it was.
        QCOMPARE(admin.c().read(brandCustomizationProvider).data->primaryColor, loaded.primaryColor);
    }

    void logoSaveAndRemovalReachThePrinter()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        await(admin.c().future(brandCustomizationProvider));
        // The directory and the picture in it are deleted when this goes out of scope, so it has
        // to outlive the upload.
        QTemporaryDir dir;
        const QString logo = dir.filePath(u"brand logo.png"_s);
        QImage image(24, 24, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QVERIFY(image.save(logo));
        BrandSettings edited;
        edited.primaryColor = u"#AA3300"_s;
        edited.font = u"Lato"_s;
        edited.cornerRadius = 20;
        edited.categoryStyle = u"tabs"_s;
        BrandCustomizationNotifier notifier(admin.c());
        // Drops the requests made while signing in and loading. The check on last() also requires
        // that the upload is the final request recorded when the save completes.
        server().clearRequests();
        await(notifier.saveSettings(edited, logo));
        QVERIFY(server().requests().last().body.contains("filename=\"brand_logo.png\""));
        const BrandSettings saved = *admin.c().read(brandCustomizationProvider).data;
        QVERIFY(saved.logoUrl && !saved.logoUrl->isEmpty());
        auto printer = admin.c().notifier(printerServiceProvider);
        // The backend names the file relative to itself; the printer reads any
        // address not starting with http as a local file, so it gets an absolute one.
        QVERIFY(saved.logoUrl->startsWith(u'/'));
        // Resolving a path that starts with a slash keeps the scheme, host and port of the base
        // and replaces its path.
        const QUrl base = admin.c().read(apiClientOptionsProvider).baseUrl;
        QCOMPARE(printer->state().restaurantLogoPath, std::optional<QString>(base.resolved(QUrl(*saved.logoUrl)).toString()));
        QVERIFY(printer->state().restaurantLogoPath->startsWith(u"http://127.0.0.1:"_s));

        // Removal must clear the logo alone. The colour, font, radius and category style saved
        // above differ from the defaults, so a reset would show. The printer has to lose its logo
        // in the same call, as no separate sync follows.
        await(notifier.removeLogo());
        const BrandSettings cleared = *admin.c().read(brandCustomizationProvider).data;
        QVERIFY(!cleared.logoUrl);
        QCOMPARE(cleared.primaryColor, std::optional<QString>(u"#AA3300"_s));
        QCOMPARE(cleared.font, std::optional<QString>(u"Lato"_s));
        QCOMPARE(cleared.cornerRadius, 20.0);
        QCOMPARE(cleared.categoryStyle, u"tabs"_s);
        QCOMPARE(printer->state().restaurantLogoPath, std::optional<QString>());
    }

    void syncKeepsTheNameWhenLoadingFails()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto printer = admin.c().notifier(printerServiceProvider);
        forceReply(u"GET"_s, 500, R"({"success":false})");
        bool failed = false;
        try {
            // The name has to be stored before the theme is loaded: the load fails here and the
            // call throws, yet the printer must already carry the name.
            await(syncPrinterBrandingFromTheme(admin.c(), true, u"Riverside"_s));
        } catch (...) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(printer->state().restaurantName, std::optional<QString>(u"Riverside"_s));

        // Loaded afterwards: the logo address reaches the printer without its blanks.
        forceReply(u"GET"_s, 200, "{\"success\":true,\"data\":{\"logo_url\":\"  https:" "//cdn.example/logo.png  \"}}");
        // Called without a name, the sync must leave the earlier one in place instead of clearing
        // it.
        await(syncPrinterBrandingFromTheme(admin.c(), true));
        QCOMPARE(printer->state().restaurantLogoPath, std::optional<QString>(u"https://cdn.example/logo.png"_s));
        QCOMPARE(printer->state().restaurantName, std::optional<QString>(u"Riverside"_s));
        // An address of blanks counts as no logo. The printer still holds the address from the
        // previous sync, so this also proves that the old one is cleared and not just left unset.
        forceReply(u"GET"_s, 200, R"({"success":true,"data":{"logo_url":"   "}})");
        await(syncPrinterBrandingFromTheme(admin.c(), true));
        QCOMPARE(printer->state().restaurantLogoPath, std::optional<QString>());
    }
};

// No widget is created in these tests, and QImage can be filled and saved without a GUI
// application.
BRIVANTA_TEST_GUILESS_MAIN(TestBrandSettings)
#include "tst_brand_settings.moc"
