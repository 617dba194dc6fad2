// The catalogue services' pieces that need no backend: how replies and rows
// are read, the menu item's form and queued payload, typed numbers, photos on
// their way to the upload folder, and failure texts.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "core/network/http_client.h"
#include "core/storage/upload_folder.h"
#include "core/utils/user_facing_error.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_input.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_menu_item_draft.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "core/platform/photo_files.h"
#include "support/await.h"
#include "support/fake_photo_picker.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

// Builds a JSON value from literal text, so the expected replies below can be written as they
// would arrive on the wire.
JsonValue json(const char *text)
{
    return Json::parse(QByteArray(text));
}

// Reduces rows to their ids in the order given. Comparing the result therefore checks which rows
// were kept, how many there are and their order, but nothing else about their content.
QList<qint64> ids(const QList<JsonMap> &rows)
{
    QList<qint64> out;
    for (const JsonMap &row : rows)
        out.append(StoredRows::rowId(row));
    return out;
}

// Returns the first field with this name. A missing field gives the marker text instead of an
// empty string, so a test can tell "not sent" from "sent empty".
QString fieldValue(const MultipartBody &form, const QString &name)
{
    for (const auto &[field, value] : form.fields) {
        if (field == name)
            return value;
    }
    return u"<absent>"_s;
}

// Keeps the form's own order and any repeats, so comparing the list fails on a missing, extra,
// doubled or moved field.
QStringList fieldNames(const MultipartBody &form)
{
    QStringList names;
    for (const auto &[field, value] : form.fields)
        names.append(field);
    return names;
}

// The item shared by the draft tests. It sets neither an id nor hasVariations, so a test that
// depends on either sets it itself. The item's price (250) differs from its first variation's
// (180), which shows which of the two ends up in a form.
ManagedMenuItemDraft pizza()
{
    ManagedMenuItemDraft item;
    item.name = u"Margherita"_s;
    item.slug = u"margherita"_s;
    item.categoryId = 7;
    item.price = 250;
    item.description = u"Tomato and basil"_s;
    item.prepTimeMinutes = 20;
    item.variationTypeId = 3;
    // The first variation has no id yet, while the second is stored as 41. Their sort orders, 9
    // and 4, differ from their positions, 0 and 1, so a test can tell which of the two was written
    // out.
    item.variations = {MenuItemVariation{std::nullopt, u"Half"_s, 180, true, 9}, MenuItemVariation{41, u"Full"_s, 320.5, false, 4}};
    return item;
}

// Writes a dark red picture with a white corner and returns its path, so the call can be passed
// straight on as an argument. The format is given explicitly and does not depend on the suffix in
// the path.
QString writeImage(const QString &path, QSize size, const char *format, QImageIOHandler::Transformations transform = {},
                   bool transparent = false)
{
    // The transparent variant needs a format with an alpha channel. Its fill has alpha 100 of 255,
    // so the pixels really are see-through and not merely stored in a format that allows it.
    QImage image(size, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(transparent ? QColor(0, 128, 0, 100) : QColor(Qt::darkRed));
    // A marker in the top-left corner shows where the picture's top ends up.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            image.setPixelColor(x, y, Qt::white);
    QImageWriter writer(path, format);
    // The transformation is recorded as orientation metadata beside the pixels, as a camera does;
    // the pixels themselves stay in their stored layout. It has to be set before write().
    writer.setTransformation(transform);
    // A failed write ends the whole run, so no caller goes on with a path that has no picture
    // behind it.
    if (!writer.write(image))
        qFatal("could not write the test image: %s", qPrintable(writer.errorString()));
    return path;
}

} // namespace

// Each slot with a _data partner runs once per row of that table, and QFETCH looks columns up by
// name and type. Renaming a column or changing its type must be done in both functions.
class TestCatalogueLayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot once, before the first test, so the environment is in place for all
    // the tests that follow.
    void initTestCase() { TestEnvironment::init(); }

    // An empty failure text means the reply must be read and its ids must match rows. Otherwise
    // the reply must be refused with exactly that text, and rows is not looked at.
    void listReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("nestedKey");
        QTest::addColumn<QList<qint64>>("rows");
        QTest::addColumn<QString>("failure");

        const QList<qint64> one{5};
        QTest::newRow("nested list") << QByteArray("{\"success\":true,\"data\":{\"tables\":[{\"id\":5}]}}") << u"tables"_s << one << QString();
        QTest::newRow("nested page") << QByteArray("{\"success\":true,\"data\":{\"tables\":{\"data\":[{\"id\":5}]}}}") << u"tables"_s << one << QString();
        // The caller asks for "tables", but the page sits directly under data. The list is still
        // found, so a missing nested key is no error.
        QTest::newRow("page under data, nested key missing")
            << QByteArray("{\"success\":true,\"data\":{\"data\":[{\"id\":5}]}}") << u"tables"_s << one << QString();
        // The number, the text and the null are dropped without failing the reply, which leaves
        // just the row with id 5.
        QTest::newRow("only objects kept") << QByteArray("{\"success\":true,\"data\":[1,{\"id\":5},\"x\",null]}") << QString() << one << QString();
        // Null data, like an object that holds no list in the next row, counts as an empty list
        // and not as a failure.
        QTest::newRow("null data") << QByteArray("{\"success\":true,\"data\":null}") << QString() << QList<qint64>() << QString();
        QTest::newRow("object without a list") << QByteArray("{\"success\":true,\"data\":{\"count\":2}}") << QString() << QList<qint64>() << QString();
        // Only a JSON boolean true counts as success. The text "true" and the number 1 are refused
        // even though their data is a well-formed list.
        QTest::newRow("success as text") << QByteArray("{\"success\":\"true\",\"data\":[{\"id\":5}]}") << QString() << QList<qint64>()
                                         << u"Exception: Request failed."_s;
        QTest::newRow("success as number") << QByteArray("{\"success\":1,\"data\":[]}") << QString() << QList<qint64>()
                                           << u"Exception: Request failed."_s;
        QTest::newRow("refusal keeps its trimmed message")
            << QByteArray("{\"success\":false,\"message\":\"  Branch closed  \"}") << QString() << QList<qint64>() << u"Exception: Branch closed"_s;
        // A message that is blank after trimming falls back to the general text, as does one that
        // is not a string, such as 42 in the next row.
        QTest::newRow("blank message") << QByteArray("{\"success\":false,\"message\":\"   \"}") << QString() << QList<qint64>()
                                       << u"Exception: Request failed."_s;
        QTest::newRow("message not text") << QByteArray("{\"success\":false,\"message\":42}") << QString() << QList<qint64>()
                                          << u"Exception: Request failed."_s;
        // A bare array is refused although it holds a usable row: without an object around it
        // there is no success flag to read.
        QTest::newRow("not an object") << QByteArray("[{\"id\":5}]") << QString() << QList<qint64>() << u"Exception: Request failed."_s;
    }

    void listReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, nestedKey);
        QFETCH(QList<qint64>, rows);
        QFETCH(QString, failure);
        // Rows with no nested key pass nullopt, which asks for the list directly under data
        // instead of under a key with an empty name.
        const std::optional<QString> key = nestedKey.isEmpty() ? std::nullopt : std::optional(nestedKey);
        try {
            const QList<JsonMap> read = CatalogueReplies::extractListPayload(Json::parse(body), key);
            // Reached only when nothing was thrown, so a row that expects a refusal fails here
            // before its ids are compared.
            QVERIFY2(failure.isEmpty(), "the reply should have been refused");
            QCOMPARE(ids(read), rows);
        } catch (const CatalogueException &e) {
            // The exception's own text and the text shown for it must agree.
            // std::current_exception() refers to the caught exception only inside this handler. A
            // row that should have been read fails here too, since its expected failure is empty.
            QCOMPARE(QString::fromUtf8(e.what()), failure);
            QCOMPARE(catalogueFailureText(std::current_exception()), failure);
        }
    }

    // The value column holds JSON source, so "\"12\"" is the string 12 and plain 12 is the number.
    // Whatever cannot be read as an id becomes 0 instead of raising an error.
    void idsAsStored_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("id");
        QTest::newRow("integer") << QByteArray("12") << qint64(12);
        // Temporary ids are negative and far beyond 32 bits, so this row fails if the id passes
        // through an int. The magnitude is below 2^53, so it would also survive a double exactly.
        QTest::newRow("temporary id") << QByteArray("-1712345678901234") << qint64(-1712345678901234);
        QTest::newRow("fraction truncated") << QByteArray("12.9") << qint64(12);
        // Truncation goes towards zero: -3.7 gives -3, where rounding down would give -4.
        QTest::newRow("negative fraction") << QByteArray("-3.7") << qint64(-3);
        QTest::newRow("decimal text") << QByteArray("\"12\"") << qint64(12);
        QTest::newRow("negative text") << QByteArray("\"-1712345678901234\"") << qint64(-1712345678901234);
        // Text is not trimmed first: a single leading blank makes it unreadable as an id, so the
        // result is 0 and not 12.
        QTest::newRow("text with blanks") << QByteArray("\" 12\"") << qint64(0);
        QTest::newRow("not a number") << QByteArray("\"x\"") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("boolean") << QByteArray("true") << qint64(0);
    }

    void idsAsStored()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, id);
        QCOMPARE(StoredRows::asInt(Json::parse(value)), id);
    }

    // Checks the wording for four kinds of failure. The catalogue and user-facing errors gain an
    // "Exception: " prefix, while the unsupported operation and the server's validation message
    // are shown without it.
    void failureTexts()
    {
        QCOMPARE(catalogueFailureText(std::make_exception_ptr(CatalogueException(u"Failed to create tax."_s))), u"Exception: Failed to create tax."_s);
        QCOMPARE(catalogueFailureText(std::make_exception_ptr(UserFacingError(u"Select a branch before saving offline changes."_s))),
                 u"Exception: Select a branch before saving offline changes."_s);
        ProviderContainer container;
        ManagedMenuItemsService service(container, nullptr);
        try {
            service.importMenuItemsFromJson();
            // QFAIL records the failure and returns from the test, so an import that does not
            // throw is reported here and the checks below are skipped.
            QFAIL("the import should always fail");
        } catch (const UnsupportedOperationError &e) {
            QCOMPARE(e.text(), u"Unsupported operation: Menu JSON import is available in the offline desktop build only."_s);
            QCOMPARE(catalogueFailureText(std::current_exception()), e.text());
        }
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(u"http://127.0.0.1/api/taxes"_s);
        // The same message is in the response body and in the attached cause, so this checks the
        // resulting text but not which of the two it was taken from.
        HttpFailure refused(HttpFailureKind::BadResponse, request, HttpResponse{422, json("{\"message\":\"The rate is invalid.\"}")});
        refused.setCause(ApiException::validation(json("{\"message\":\"The rate is invalid.\"}")));
        QCOMPARE(catalogueFailureText(std::make_exception_ptr(refused)), u"The rate is invalid."_s);
    }

    // The names are listed in sending order and compared as a whole. The price column is the
    // form's top-level price: the first variation's 180 when there are variations, the item's own
    // 250 when there are none. Whole amounts keep one decimal, as in "180.0".
    void menuItemForm_data()
    {
        QTest::addColumn<bool>("hasVariations");
        QTest::addColumn<bool>("isUpdate");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("price");

        const QStringList base{u"name"_s, u"slug"_s, u"category_id"_s, u"price"_s, u"description"_s, u"is_available"_s,
                               u"is_addon"_s, u"has_variations"_s, u"prep_time_minutes"_s};
        // There is no variations[0][id], because the first variation has not been stored yet; the
        // second sends its id ahead of its other fields.
        const QStringList variations{u"variation_type_id"_s,          u"variations[0][name]"_s,         u"variations[0][price]"_s,
                                     u"variations[0][is_available]"_s, u"variations[0][sort_order]"_s,   u"variations[1][id]"_s,
                                     u"variations[1][name]"_s,         u"variations[1][price]"_s,        u"variations[1][is_available]"_s,
                                     u"variations[1][sort_order]"_s};
        QTest::newRow("create with variations") << true << false << base + variations << u"180.0"_s;
        // The _method field comes after the base fields and before the variations, so the expected
        // list is joined in that order.
        QTest::newRow("update with variations") << true << true << base + QStringList{u"_method"_s} + variations << u"180.0"_s;
        QTest::newRow("create without variations") << false << false << base << u"250.0"_s;
        QTest::newRow("update without variations") << false << true << base + QStringList{u"_method"_s} << u"250.0"_s;
    }

    void menuItemForm()
    {
        QFETCH(bool, hasVariations);
        QFETCH(bool, isUpdate);
        QFETCH(QStringList, names);
        QFETCH(QString, price);

        ManagedMenuItemDraft item = pizza();
        item.hasVariations = hasVariations;
        // An update carries the stored id 12 and no temporary id. A create has no stored id and
        // carries the temporary -99 instead.
        item.id = isUpdate ? std::optional<qint64>(12) : std::nullopt;
        const std::optional<qint64> temporaryId = isUpdate ? std::nullopt : std::optional<qint64>(-99);
        // The form is built from the queued payload and not from the draft, so one pass covers
        // both steps: draft to payload, then payload to form.
        const JsonMap payload = item.queuedPayload(isUpdate, temporaryId);
        QCOMPARE(payload.value(u"_offline_transport"_s).toString(), u"multipart_form_data"_s);
        QCOMPARE(payload.contains(u"_offline_temp_id"_s), !isUpdate);
        // The draft has no photo here, so the key for file paths must be missing altogether, not
        // present and empty.
        QVERIFY(!payload.contains(u"_offline_file_paths"_s));

        const MultipartBody form = ManagedMenuItemsService::buildMenuItemFormData(payload);
        // Since the full list is compared, this also shows that the payload's _offline_ entries do
        // not leak into the form.
        QCOMPARE(fieldNames(form), names);
        QVERIFY(form.files.isEmpty());
        QCOMPARE(fieldValue(form, u"price"_s), price);
        QCOMPARE(fieldValue(form, u"category_id"_s), u"7"_s);
        QCOMPARE(fieldValue(form, u"has_variations"_s), hasVariations ? u"1"_s : u"0"_s);
        QCOMPARE(fieldValue(form, u"is_available"_s), u"1"_s);
        QCOMPARE(fieldValue(form, u"prep_time_minutes"_s), u"20"_s);
        // An update names its real method, PUT, in a form field; a create must not send the field
        // at all.
        QCOMPARE(fieldValue(form, u"_method"_s), isUpdate ? u"PUT"_s : u"<absent>"_s);
        if (hasVariations) {
            QCOMPARE(fieldValue(form, u"variation_type_id"_s), u"3"_s);
            QCOMPARE(fieldValue(form, u"variations[1][id]"_s), u"41"_s);
            QCOMPARE(fieldValue(form, u"variations[1][price]"_s), u"320.5"_s);
            QCOMPARE(fieldValue(form, u"variations[1][is_available]"_s), u"0"_s);
            // Positions, not the variations' own sort orders.
            QCOMPARE(fieldValue(form, u"variations[0][sort_order]"_s), u"0"_s);
            QCOMPARE(fieldValue(form, u"variations[1][sort_order]"_s), u"1"_s);
        }
    }

    // Covers the row that stands in for an item before the server has answered: its keys, which
    // photo path and category name it takes, and that it can be read back as a menu item.
    void optimisticRow()
    {
        ManagedMenuItemDraft item = pizza();
        item.hasVariations = false;
        item.addons = {Json::asStringKeyedMap(json("{\"id\":9,\"name\":\"Cheese\",\"price\":30}"))};
        // Both a newly picked file and an older address are set, so the image_path check below
        // shows that the new file wins.
        item.imageFilePath = u"/data/uploads/a.jpg"_s;
        item.existingImagePath = u"https://cdn.example/old.jpg"_s;
        const JsonMap row = item.toOptimisticMap(-5, u"uuid-1"_s);
        QStringList keys;
        // The expected order is not alphabetical, so the comparison also pins the order in which
        // the row's keys are written.
        for (auto it = row.begin(); it != row.end(); ++it)
            keys.append(it.key().toString());
        QCOMPARE(keys, (QStringList{u"id"_s, u"name"_s, u"slug"_s, u"description"_s, u"price"_s, u"image_path"_s, u"category_id"_s,
                                    u"category"_s, u"is_available"_s, u"is_addon"_s, u"has_variations"_s, u"variation_type_id"_s,
                                    u"prep_time_minutes"_s, u"variations"_s, u"addons"_s, u"_offline_local_uuid"_s}));
        QCOMPARE(row.value(u"image_path"_s).toString(), u"/data/uploads/a.jpg"_s);
        // The draft has a category id but no category name, and the row fills in a placeholder
        // name.
        QCOMPARE(row.value(u"category"_s).toMap().value(u"name"_s).toString(), u"Uncategorized"_s);
        // The type is kept in the row even while the item has no variations.
        QCOMPARE(row.value(u"variation_type_id"_s).toInteger(), 3);
        // As in the form, sort_order is the position: the second variation gets 1, not its own 4.
        // The variations are written even though hasVariations is false.
        QCOMPARE(row.value(u"variations"_s).toArray().at(1).toMap().value(u"sort_order"_s).toInteger(), 1);
        QCOMPARE(row.value(u"addons"_s).toArray().size(), 1);
        // The POS reads the same row back as a menu item.
        const MenuItem read = MenuItem::fromJson(row);
        QCOMPARE(read.id, -5);
        QCOMPARE(read.price, 250.0);

        // With the new file gone, image_path falls back to the address already stored. The
        // category now has a name, which replaces the placeholder.
        item.imageFilePath.reset();
        item.categoryName = u"Pizza"_s;
        // Called without a local uuid, the row must lack that key entirely instead of holding an
        // empty value.
        const JsonMap kept = item.toOptimisticMap(12);
        QCOMPARE(kept.value(u"image_path"_s).toString(), u"https://cdn.example/old.jpg"_s);
        QCOMPARE(kept.value(u"category"_s).toMap().value(u"name"_s).toString(), u"Pizza"_s);
        QVERIFY(!kept.contains(u"_offline_local_uuid"_s));
    }

    // Each unsuitable character becomes one underscore. In my "best" pizza.jpg a blank and a quote
    // stand side by side twice, which gives my__best__pizza.jpg. The é counts as one character,
    // not as its two UTF-8 bytes, so café gives caf_.
    void photoFieldAndFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << u"/up/3f2a.jpg"_s << u"3f2a.jpg"_s;
        QTest::newRow("blanks around the path") << u"  /up/3f2a.jpg \n"_s << u"3f2a.jpg"_s;
        QTest::newRow("quote") << u"/up/my \"best\" pizza.jpg"_s << u"my__best__pizza.jpg"_s;
        QTest::newRow("line break and semicolon") << u"/up/a\r\nb;c.png"_s << u"a__b_c.png"_s;
        QTest::newRow("non-ASCII") << u"/up/café.jpg"_s << u"caf_.jpg"_s;
    }

    void photoFieldAndFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        ManagedMenuItemDraft item = pizza();
        item.imageFilePath = path;
        const MultipartBody form = ManagedMenuItemsService::buildMenuItemFormData(item.queuedPayload(false, -1));
        QCOMPARE(form.files.size(), 1);
        QCOMPARE(form.files.first().field, u"image"_s);
        // The path loses its surrounding blanks but keeps quotes and other odd characters, because
        // it must still name the file on disk. Just the name sent with the upload is rewritten.
        QCOMPARE(form.files.first().filePath, path.trimmed());
        QCOMPARE(form.files.first().fileName, fileName);
    }

    // Where a reads column is false, the number beside it is a filler that is not compared. The
    // same text goes through both parsers, since some input is a decimal but not a whole number.
    void typedNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decimalReads");
        QTest::addColumn<double>("decimal");
        QTest::addColumn<bool>("wholeReads");
        QTest::addColumn<qint64>("whole");
        QTest::newRow("whole") << u"15"_s << true << 15.0 << true << qint64(15);
        QTest::newRow("blanks") << u" 15 "_s << true << 15.0 << true << qint64(15);
        QTest::newRow("point") << u"12.5"_s << true << 12.5 << false << qint64(0);
        // A comma is taken as the decimal separator, so 12,5 reads as 12.5.
        QTest::newRow("decimal comma") << u"12,5"_s << true << 12.5 << false << qint64(0);
        QTest::newRow("trailing point") << u"12."_s << true << 12.0 << false << qint64(0);
        QTest::newRow("negative") << u"-4"_s << true << -4.0 << true << qint64(-4);
        QTest::newRow("empty") << QString() << false << 0.0 << false << qint64(0);
        QTest::newRow("letters") << u"12a"_s << false << 0.0 << false << qint64(0);
        // With both a comma and a point the meaning is ambiguous, so the text is refused instead
        // of being read as 1250.5.
        QTest::newRow("two separators") << u"1,250.50"_s << false << 0.0 << false << qint64(0);
        QTest::newRow("exponent") << u"1e3"_s << false << 0.0 << false << qint64(0);
        QTest::newRow("sign only") << u"-"_s << false << 0.0 << false << qint64(0);
    }

    void typedNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, decimalReads);
        QFETCH(double, decimal);
        QFETCH(bool, wholeReads);
        QFETCH(qint64, whole);
        const std::optional<double> d = CatalogueInput::parseDecimal(text);
        QCOMPARE(d.has_value(), decimalReads);
        // The value is compared only if there is one; reading an empty optional is undefined
        // behaviour.
        if (d)
            QCOMPARE(*d, decimal);
        const std::optional<qint64> w = CatalogueInput::parseWholeNumber(text);
        QCOMPARE(w.has_value(), wholeReads);
        if (w)
            QCOMPARE(*w, whole);
    }

    // Width is limited to 1200 and the height follows: 2400x1200 halves to 1200x600, and 1800x300
    // shrinks by two thirds to 1200x200. Smaller pictures are not enlarged.
    void photoPrepared_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("transform");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<QSize>("prepared");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("wide photo scaled to 1200") << QSize(2400, 1200) << int(QImageIOHandler::TransformationNone) << false
                                                   << QSize(1200, 600) << u"jpg"_s;
        QTest::newRow("narrow photo kept") << QSize(640, 480) << int(QImageIOHandler::TransformationNone) << false << QSize(640, 480)
                                           << u"jpg"_s;
        // The limit applies to the upright width. Stored as 1600x900 and turned, the picture is
        // 900 wide, so it keeps its full size although its stored width and its upright height
        // both exceed 1200.
        QTest::newRow("stored on its side") << QSize(1600, 900) << int(QImageIOHandler::TransformationRotate90) << false
                                            << QSize(900, 1600) << u"jpg"_s;
        QTest::newRow("transparent stays PNG") << QSize(1800, 300) << int(QImageIOHandler::TransformationNone) << true
                                               << QSize(1200, 200) << u"png"_s;
    }

    void photoPrepared()
    {
        QFETCH(QSize, size);
        QFETCH(int, transform);
        QFETCH(bool, transparent);
        QFETCH(QSize, prepared);
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString source = writeImage(dir.filePath(transparent ? u"in.png"_s : u"in.jpg"_s), size, transparent ? "png" : "jpeg",
                                          QImageIOHandler::Transformations(transform), transparent);

        FakePhotoPicker picker;
        picker.chooseFile(source);
        const std::optional<QString> path = TestSupport::await(picker.pickImage());
        QVERIFY(path);
        // The picker must hand back a file in the upload folder, not the chosen source, which lies
        // in a temporary directory that is removed when the test ends.
        QVERIFY(UploadFolder::contains(*path));
        QCOMPARE(QFileInfo(*path).suffix(), suffix);
        QImageReader reader(*path);
        // Shows the pixels as stored. If the reader applied an orientation itself, a picture still
        // lying on its side would look correct here.
        reader.setAutoTransform(false);
        const QImage image = reader.read();
        // Upright pixels, with no orientation left for a viewer to apply.
        QCOMPARE(image.size(), prepared);
        // The sample points lie 3 pixels in from the edges, inside the 10-pixel marker, which this
        // row does not scale. White has a grey value of 255 and dark red about 44, so the limits
        // of 200 and 120 leave room for JPEG losses.
        if (transform == QImageIOHandler::TransformationRotate90) {
            // The marker of the picture's top-left corner is now top-right.
            QVERIFY(qGray(image.pixel(image.width() - 3, 3)) > 200);
            QVERIFY(qGray(image.pixel(3, 3)) < 120);
        }
    }

    // Three outcomes must stay distinct: cancelling gives an empty result without an error, a
    // picker that cannot open throws a runtime_error, and a file that is no picture throws a
    // UserFacingError.
    void pickerCancelsAndFails()
    {
        QTemporaryDir dir;
        FakePhotoPicker picker;
        picker.cancel();
        QCOMPARE(TestSupport::await(picker.pickImage()), std::optional<QString>());
        picker.failToOpen();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TestSupport::await(picker.pickImage()));
        // The suffix says JPEG but the content is text, so the refusal has to come from reading
        // the file and not from its name.
        QFile notAnImage(dir.filePath(u"notes.jpg"_s));
        QVERIFY(notAnImage.open(QIODevice::WriteOnly));
        notAnImage.write("plain text");
        // Closing flushes the text to disk before the picker reads the file.
        notAnImage.close();
        picker.chooseFile(notAnImage.fileName());
        QVERIFY_THROWS_EXCEPTION(UserFacingError, TestSupport::await(picker.pickImage()));
        // The cancelled and failed attempts count as picks too.
        QCOMPARE(picker.pickCount(), 3);
    }

    // The marker <upload> stands for a path known only at run time: alone it means a staged photo,
    // within a longer path the upload folder. No row expects both a remote address and a local
    // file, and most expect neither, so nothing is shown for them.
    void photoShownFromTheNetworkOrTheUploadFolderOnly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("local");
        QTest::newRow("https") << u"https://cdn.example/a.jpg"_s << u"https://cdn.example/a.jpg"_s << false;
        QTest::newRow("scheme in capitals") << u"HTTP://127.0.0.1:8787/storage/files/x/a.png"_s << u"HTTP://127.0.0.1:8787/storage/files/x/a.png"_s << false;
        QTest::newRow("backend-relative") << u"/storage/files/x/a.png"_s << QString() << false;
        QTest::newRow("file address") << u"file:///etc/passwd"_s << QString() << false;
        QTest::newRow("other scheme") << u"ftp://cdn.example/a.jpg"_s << QString() << false;
        QTest::newRow("local file elsewhere") << u"/etc/hostname"_s << QString() << false;
        QTest::newRow("empty") << QString() << QString() << false;
        QTest::newRow("upload folder") << u"<upload>"_s << QString() << true;
        // The path begins with the upload folder's own path but climbs out of it, so comparing the
        // beginning of the text is not enough to accept it.
        QTest::newRow("out of the upload folder") << u"<upload>/../../../etc/hostname"_s << QString() << false;
    }

    void photoShownFromTheNetworkOrTheUploadFolderOnly()
    {
        QFETCH(QString, path);
        QFETCH(QString, remote);
        QFETCH(bool, local);
        QTemporaryDir dir;
        // A real photo is staged for each row, since the upload folder row needs an existing file
        // to point to.
        const QString staged = PhotoFiles::stageForUpload(writeImage(dir.filePath(u"p.jpg"_s), QSize(8, 8), "jpeg"));
        if (path == u"<upload>")
            path = staged;
        // Runs after the exact match above, so a lone marker has already become the staged file
        // and just the longer path is expanded to the folder.
        path.replace(u"<upload>"_s, UploadFolder::path());
        // A null string is passed as JSON null, the form a row without a photo would have.
        const PhotoFiles::ShownPhoto shown = PhotoFiles::shownPhoto(path.isNull() ? JsonValue(nullptr) : JsonValue(path));
        // Both sides go through QUrl, which writes the scheme in lower case; comparing the raw
        // text would fail for the row in capitals.
        QCOMPARE(shown.remote ? shown.remote->toString() : QString(), remote.isEmpty() ? QString() : QUrl(remote).toString());
        QCOMPARE(shown.localFile.has_value(), local);
        // The local path is expected in canonical form, with symbolic links resolved, so the
        // staged path is resolved the same way before comparing.
        if (local)
            QCOMPARE(*shown.localFile, QFileInfo(staged).canonicalFilePath());
    }

    void photoStagedUnderSafeName()
    {
        QTemporaryDir dir;
        // The quotes stand in the suffix as well as in the base name, so cleaning the base name
        // alone would not pass.
        const QString outside = writeImage(dir.filePath(u"my \"best\" pizza.jp\"g"_s), QSize(20, 20), "jpeg");
        // Blanks around the path are ignored, as they are when the form is built; otherwise the
        // source would not be found.
        const QString staged = PhotoFiles::stageForUpload(u"  "_s + outside + u" "_s);
        QVERIFY(UploadFolder::contains(staged));
        QVERIFY(!QFileInfo(staged).fileName().contains(u'"'));
        // A staged name is already fit for a form, so cleaning it again must change nothing.
        QCOMPARE(PhotoFiles::formFileName(staged), QFileInfo(staged).fileName());
        // A safe copy already in the folder is used as it is.
        QCOMPARE(PhotoFiles::stageForUpload(staged), staged);
        // A source that does not exist is reported as a UserFacingError and not as an empty path.
        QVERIFY_THROWS_EXCEPTION(UserFacingError, PhotoFiles::stageForUpload(dir.filePath(u"missing.jpg"_s)));
    }
};

// The class with Q_OBJECT is declared in this .cpp and not in a header, so its generated moc code
// has to be included below, after the class definition.
BRIVANTA_TEST_GUILESS_MAIN(TestCatalogueLayer)
#include "tst_catalogue_layer.moc"
