// The inventory pages offscreen against the in-process stand-in: tiles, low
// marking, stock value and card texts; the ingredient dialog's prefill, bodies,
// refusals and silence on a blank name; restock rules; confirmation texts;
// recipe tiles, chips, the automatic name, valid lines and both messages, and
// a recipe created once; the wastage card's money, dates, reporter and notes,
// the footer and a filter change starting at page 1, the dialog's message and
// body; and screenshots of each page and dialog, light and dark.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/inventory/views/inventory_view.h"
#include "features/inventory/views/recipes_view.h"
#include "features/inventory/views/wastage_view.h"
#include "server/backend_server.h"
#include "server/store/database.h"
#include "server/store/inventory_repository.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/stat_tile.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/theme_check.h"
#include "support/test_main.h"
#include "sync/sync_test_support.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::server;
using TestSupport::await;

namespace {

template<class T>
T *shownChild(QWidget *root, const QString &name)
{
    for (T *child : root->findChildren<T *>(name)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

QStringList shownTexts(QWidget *root, const QString &name)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>(name)) {
        if (label->isVisible())
            out << label->text();
    }
    return out;
}

QString tileValue(QWidget *root, const QString &name)
{
    auto *tile = root->findChild<StatTile *>(name);
    return tile ? tile->value() : u"<none>"_s;
}

//! The dialog body of that name once shown, or null.
QWidget *openedBody(QWidget *page, const QString &name)
{
    QWidget *found = nullptr;
    QTest::qWaitFor([&] { return (found = shownChild<QWidget>(page->window(), name)) != nullptr; }, 5000);
    if (!found) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && (found = shownChild<QWidget>(top, name)))
                break;
        }
    }
    return found;
}

ModalForm *formOf(QWidget *body)
{
    return body ? body->window()->findChild<ModalForm *>() : nullptr;
}

//! Presses the button once it is shown (rows built after a read show on the
//! next turn of the event loop).
void pressButton(QWidget *root, const QString &name)
{
    QAbstractButton *button = nullptr;
    QTest::qWaitFor([&] { return (button = shownChild<QAbstractButton>(root, name)) != nullptr; }, 5000);
    QVERIFY2(button, qPrintable(name));
    button->click();
}

void typeInto(QWidget *root, const QString &name, const QString &text)
{
    auto *field = root->findChild<QLineEdit *>(name);
    QVERIFY2(field, qPrintable(name));
    field->setText(text);
}

void chooseIn(QWidget *root, const QString &name, const QString &text)
{
    auto *box = root->findChild<QComboBox *>(name);
    QVERIFY2(box, qPrintable(name));
    const int index = box->findText(text, Qt::MatchStartsWith);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

} // namespace

class TestInventoryPages : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;

    ProviderContainer &c() { return m_app->container(); }
    BackendServer &server() { return m_backend->server(); }
    QVariant serverValue(const QString &sql, const QVariantList &values = {}) { return server().database().scalar(sql, values); }

    qint64 addIngredient(const QString &name, const QString &unit, double stock, double threshold, std::optional<double> cost)
    {
        IngredientRecord record;
        record.tenantId = serverValue(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {m_backend->mainBranchId()}).toLongLong();
        record.branchId = m_backend->mainBranchId();
        record.name = name;
        record.unit = unit;
        record.stockQuantity = stock;
        record.lowStockThreshold = threshold;
        record.costPerUnit = cost;
        return server().inventory().createIngredient(record, QDateTime::currentDateTimeUtc());
    }

    //! The JSON text of the last request with that method to the path.
    QByteArray lastBody(const QString &method, const QString &pattern)
    {
        const QRegularExpression path(pattern);
        const QList<RecordedRequest> requests = server().requests();
        for (qsizetype i = requests.size() - 1; i >= 0; --i) {
            if (QString::fromLatin1(requests.at(i).method) == method && path.match(requests.at(i).path).hasMatch())
                return Json::write(Json::parseMap(requests.at(i).body));
        }
        return {};
    }

    int requestsTo(const QString &method, const QString &pattern)
    {
        const QRegularExpression path(pattern);
        int count = 0;
        for (const RecordedRequest &request : server().requests())
            count += QString::fromLatin1(request.method) == method && path.match(request.path).hasMatch();
        return count;
    }

    template<class Page>
    std::unique_ptr<Page> showPage(QSize size = QSize(1366, 768))
    {
        auto page = std::make_unique<Page>(c());
        page->resize(size);
        page->show();
        return page;
    }

    //! Screenshots of the widget at both sizes in both modes.
    void shoot(QWidget *widget, const QString &name)
    {
        for (const bool dark : {false, true}) {
            AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            AppTheme::apply(*qApp);
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                widget->window()->resize(size);
                QCoreApplication::processEvents();
                TestSupport::saveScreenshot(widget->window(), u"%1-%2x%3-%4"_s.arg(name).arg(size.width()).arg(size.height()).arg(dark ? u"dark"_s : u"light"_s));
            }
        }
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
        m_app->signIn(demo::AdminEmail);
    }
    void cleanup()
    {
        m_app.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------ ingredients

    void ingredientTilesAndCards()
    {
        auto page = showPage<InventoryView>();
        QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        QCOMPARE(tileValue(page.get(), u"totalItemsTile"_s), u"0"_s);
        QCOMPARE(tileValue(page.get(), u"lowStockTile"_s), u"0"_s);
        QCOMPARE(page->findChild<StatTile *>(u"lowStockTile"_s)->property("low").toBool(), false);
        QCOMPARE(tileValue(page.get(), u"inventoryValueTile"_s), u"₹0"_s);

        addIngredient(u"Flour"_s, u"kg"_s, 12.5, 2, 40);
        addIngredient(u"Eggs"_s, u"pcs"_s, 3, 1, std::nullopt);
        addIngredient(u"Milk"_s, u"l"_s, 5, 5, 10);
        c().invalidate(ingredientsProvider);
        QTRY_COMPARE(tileValue(page.get(), u"totalItemsTile"_s), u"3"_s);
        QCOMPARE(tileValue(page.get(), u"lowStockTile"_s), u"1"_s);
        QCOMPARE(page->findChild<StatTile *>(u"lowStockTile"_s)->property("low").toBool(), true);
        QCOMPARE(tileValue(page.get(), u"inventoryValueTile"_s), u"₹550"_s);
        QTRY_COMPARE(shownTexts(page.get(), u"ingredientStock"_s), (QStringList{u"3.0 pcs"_s, u"12.5 kg"_s, u"5.0 l · LOW STOCK"_s}));
        QStringList lows;
        for (QWidget *card : page->findChildren<QWidget *>(u"ingredientCard"_s))
            lows << (card->property("low").toBool() ? u"low"_s : u"-"_s);
        QCOMPARE(lows, (QStringList{u"-"_s, u"-"_s, u"low"_s}));
        shoot(page.get(), u"inventory-page"_s);
        // Kept behind in the shell, the page still fits a phone-wide window.
        for (QWidget *other : {static_cast<QWidget *>(page.get()), static_cast<QWidget *>(new RecipesView(c(), page.get())),
                               static_cast<QWidget *>(new WastageView(c(), page.get()))})
            QVERIFY2(other->minimumSizeHint().width() <= 420, qPrintable(other->objectName()));
    }

    void ingredientDialogBodies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("threshold");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QByteArray>("body"); // empty: nothing is sent
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name: silence") << u"   "_s << QString() << u"1"_s << u"5"_s << QString() << QByteArray() << QString();
        QTest::newRow("stock with a unit refused") << u"Salt"_s << QString() << u"12 kg"_s << u"5"_s << QString() << QByteArray()
                                                   << u"Enter the stock quantity as a number, such as 12.5."_s;
        QTest::newRow("empty stock is 0, letters fall back")
            << u" Salt "_s << u" "_s << QString() << u"abc"_s << u"abc"_s
            << QByteArray(R"({"name":"Salt","unit":"pcs","stock_quantity":0.0,"low_stock_threshold":5.0,"cost_per_unit":null})") << QString();
        QTest::newRow("every field") << u"Salt"_s << u"S-1"_s << u" 2.5 "_s << u"1"_s << u"18"_s
                                     << QByteArray(R"({"name":"Salt","sku":"S-1","unit":"pcs","stock_quantity":2.5,"low_stock_threshold":1.0,"cost_per_unit":18.0})")
                                     << QString();
    }

    void ingredientDialogBodies()
    {
        QFETCH(QString, name);
        QFETCH(QString, sku);
        QFETCH(QString, stock);
        QFETCH(QString, threshold);
        QFETCH(QString, cost);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        auto page = showPage<InventoryView>();
        QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        QCoro::Task<> opening = page->showIngredientDialog();
        QWidget *dialog = openedBody(page.get(), u"ingredientDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"thresholdField"_s)->text(), u"5"_s);
        QCOMPARE(dialog->findChild<QComboBox *>(u"unitField"_s)->currentText(), u"pcs"_s);
        typeInto(dialog, u"nameField"_s, name);
        typeInto(dialog, u"skuField"_s, sku);
        typeInto(dialog, u"stockField"_s, stock);
        typeInto(dialog, u"thresholdField"_s, threshold);
        typeInto(dialog, u"costField"_s, cost);
        QPointer<QWidget> shown(dialog);
        const int before = requestsTo(u"POST"_s, u"^/api/ingredients$"_s);
        pressButton(dialog, u"saveButton"_s);
        if (body.isEmpty()) {
            QTRY_COMPARE(formOf(dialog)->message(), message);
            QVERIFY(dialog->isVisible());
            QCOMPARE(requestsTo(u"POST"_s, u"^/api/ingredients$"_s), before);
            formOf(dialog)->dismiss();
            await(std::move(opening));
            return;
        }
        await(std::move(opening));
        QCOMPARE(lastBody(u"POST"_s, u"^/api/ingredients$"_s), body);
        QTRY_VERIFY(!shown || !shown->isVisible());
        QTRY_COMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
    }

    void editPrefillsAndDropsSku()
    {
        const qint64 flour = addIngredient(u"Flour"_s, u"kg"_s, 12, 2, std::nullopt);
        server().database().exec(u"UPDATE ingredients SET sku = 'F-1' WHERE id = ?"_s, {flour});
        auto page = showPage<InventoryView>();
        QTRY_COMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
        Ingredient existing = await(c().read(inventoryServiceProvider)->getIngredients()).first();
        QCoro::Task<> opening = page->showIngredientDialog(existing);
        QWidget *dialog = openedBody(page.get(), u"ingredientDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"stockField"_s)->text(), u"12.0"_s);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"skuField"_s)->text(), u"F-1"_s);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"costField"_s)->text(), QString());
        QCOMPARE(dialog->findChild<QComboBox *>(u"unitField"_s)->currentText(), u"kg"_s);
        shoot(dialog, u"ingredient-dialog"_s);
        typeInto(dialog, u"skuField"_s, QString());
        pressButton(dialog, u"saveButton"_s);
        await(std::move(opening));
        QCOMPARE(lastBody(u"PUT"_s, u"^/api/ingredients/\\d+$"_s),
                 QByteArray(R"({"name":"Flour","unit":"kg","stock_quantity":12.0,"low_stock_threshold":2.0})"));
    }

    void restockRules()
    {
        const qint64 milk = addIngredient(u"Milk"_s, u"l"_s, 5, 5, 10);
        auto page = showPage<InventoryView>();
        QTRY_COMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
        pressButton(page.get(), u"restockButton"_s);
        QWidget *dialog = openedBody(page.get(), u"restockDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(u"dialogTitle"_s)->text(), u"Restock Milk"_s);
        QCOMPARE(dialog->findChild<QLabel *>(u"currentStock"_s)->text(), u"Current: 5.0 l"_s);
        for (const QString &refused : {u"0"_s, u"-2"_s, u"abc"_s}) {
            typeInto(dialog, u"quantityField"_s, refused);
            pressButton(dialog, u"saveButton"_s);
            QTest::qWait(0);
            QVERIFY(dialog->isVisible());
        }
        QCOMPARE(requestsTo(u"POST"_s, u"/restock$"_s), 0);
        shoot(dialog, u"restock-dialog"_s);
        QPointer<QWidget> shown(dialog);
        typeInto(dialog, u"quantityField"_s, u"3"_s);
        pressButton(dialog, u"saveButton"_s);
        QTRY_VERIFY(!shown || !shown->isVisible());
        QCOMPARE(lastBody(u"POST"_s, u"/restock$"_s), QByteArray(R"({"quantity":3.0})"));
        QTRY_COMPARE(shownTexts(page.get(), u"ingredientStock"_s), QStringList{u"8.0 l"_s});
        QCOMPARE(serverValue(u"SELECT stock_quantity FROM ingredients WHERE id = ?"_s, {milk}).toDouble(), 8.0);
    }

    void deleteAsksAndShowsFailures()
    {
        addIngredient(u"Milk"_s, u"l"_s, 5, 5, 10);
        auto page = showPage<InventoryView>();
        QTRY_COMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
        const Ingredient milk = await(c().read(inventoryServiceProvider)->getIngredients()).first();
        server().addFault([] {
            FaultRule rule;
            rule.method = u"DELETE"_s;
            rule.path = QRegularExpression(u"^/api/ingredients/\\d+$"_s);
            rule.status = 422;
            rule.body = R"({"success":false,"message":"Used by a recipe"})";
            rule.times = 1;
            return rule;
        }());
        QCoro::Task<> deleting = page->confirmDelete(milk);
        QWidget *confirm = openedBody(page.get(), u"confirm"_s);
        QVERIFY(confirm);
        QCOMPARE(confirm->findChild<QLabel *>(u"confirmTitle"_s)->text(), u"Delete Ingredient"_s);
        QCOMPARE(confirm->findChild<QLabel *>(u"confirmMessage"_s)->text(), u"Remove \"Milk\"?"_s);
        pressButton(confirm, u"confirmButton"_s);
        await(std::move(deleting));
        QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Used by a recipe"_s);
        QCOMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
    }

    // ------------------------------------------------------------ recipes

    void recipeTilesAndCards()
    {
        auto page = showPage<RecipesView>();
        QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        QCOMPARE(tileValue(page.get(), u"totalRecipesTile"_s), u"0"_s);
        QCOMPARE(tileValue(page.get(), u"assignedTile"_s), u"0"_s);
        QCOMPARE(tileValue(page.get(), u"linksTile"_s), u"0"_s);
        const qint64 onion = addIngredient(u"Onion"_s, u"pcs"_s, 30, 5, 4);
        const qint64 paneer = addIngredient(u"Paneer"_s, u"kg"_s, 3, 1, 300);
        auto service = c().read(inventoryServiceProvider);
        const qint64 tikka = serverValue(u"SELECT id FROM menu_items WHERE name = 'Paneer Tikka' AND branch_id = ?"_s, {m_backend->mainBranchId()}).toLongLong();
        const Recipe made = await(service->createRecipe(
            SyncTest::map({{u"menu_item_id"_s, tikka}, {u"name"_s, u"Tikka"_s}, {u"description"_s, u"  "_s}})));
        await(service->syncRecipeIngredients(made.id, {SyncTest::map({{u"id"_s, onion}, {u"amount"_s, 2.0}}),
                                                       SyncTest::map({{u"id"_s, paneer}, {u"amount"_s, 0.25}})}));
        c().invalidate(recipesProvider);
        QTRY_COMPARE(tileValue(page.get(), u"totalRecipesTile"_s), u"1"_s);
        QCOMPARE(tileValue(page.get(), u"assignedTile"_s), u"1"_s);
        QCOMPARE(tileValue(page.get(), u"linksTile"_s), u"2"_s);
        QStringList chips;
        for (QLabel *chip : page->findChildren<QLabel *>(u"lineChip"_s))
            chips << chip->text();
        QCOMPARE(chips, (QStringList{u"Onion: 2.0 pcs"_s, u"Paneer: 0.25 kg"_s}));
        QCOMPARE(page->findChild<QLabel *>(u"menuItemChip"_s)->text(), u"Paneer Tikka"_s);
        QCOMPARE(page->findChild<QLabel *>(u"ingredientsHeading"_s)->text(), u"Ingredients (2)"_s);
        QVERIFY(!page->findChild<QLabel *>(u"recipeDescription"_s));
        shoot(page.get(), u"recipes-page"_s);
    }

    void recipeEditorChecksAndCreatesOnce()
    {
        const qint64 onion = addIngredient(u"Onion"_s, u"pcs"_s, 30, 5, 4);
        auto page = showPage<RecipesView>();
        QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        QCoro::Task<> opening = page->openRecipeEditor();
        QWidget *editor = openedBody(page.get(), u"recipeEditor"_s);
        QVERIFY(editor);
        QTRY_VERIFY(editor->findChild<QComboBox *>(u"menuItemField"_s));
        QCOMPARE(editor->findChild<QToolButton *>(u"removeLineButton"_s)->isEnabled(), false);
        pressButton(editor, u"saveButton"_s);
        QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Select a menu item and enter a name."_s);
        chooseIn(editor, u"menuItemField"_s, u"Paneer Tikka"_s);
        QTRY_COMPARE(editor->findChild<QLineEdit *>(u"recipeNameField"_s)->text(), u"Paneer Tikka Recipe"_s);
        chooseIn(editor, u"menuItemField"_s, u"Tomato Soup"_s);
        QTRY_VERIFY(editor->findChild<QComboBox *>(u"menuItemField"_s)->currentText() == u"Tomato Soup");
        QCOMPARE(editor->findChild<QLineEdit *>(u"recipeNameField"_s)->text(), u"Paneer Tikka Recipe"_s);
        pressButton(editor, u"saveButton"_s);
        QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Add at least one ingredient."_s);
        pressButton(editor, u"addLineButton"_s);
        QTRY_COMPARE(editor->findChildren<QToolButton *>(u"removeLineButton"_s).size(), 2);
        QVERIFY(editor->findChildren<QToolButton *>(u"removeLineButton"_s).at(0)->isEnabled());
        chooseIn(editor, u"lineIngredient"_s, u"Onion (pcs)"_s);
        QTRY_COMPARE(editor->findChild<QLineEdit *>(u"lineAmount"_s)->placeholderText(), u"pcs"_s);
        typeInto(editor, u"lineAmount"_s, u" 1.5 "_s);
        shoot(editor, u"recipe-editor"_s);

        // The line sync fails after the recipe was made: the editor keeps it,
        // and the second press sends only the lines.
        server().addFault([] {
            FaultRule rule;
            rule.method = u"POST"_s;
            rule.path = QRegularExpression(u"/sync-ingredients$"_s);
            rule.status = 500;
            rule.body = "{}";
            rule.times = 1;
            return rule;
        }());
        pressButton(editor, u"saveButton"_s);
        QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Server error. Please try again later."_s);
        QTRY_COMPARE(editor->findChild<QPushButton *>(u"saveButton"_s)->text(), u"Update Recipe"_s);
        QVERIFY(editor->isVisible());
        QPointer<QWidget> shown(editor);
        pressButton(editor, u"saveButton"_s);
        await(std::move(opening));
        QTRY_VERIFY(!shown || !shown->isVisible());
        QCOMPARE(requestsTo(u"POST"_s, u"^/api/recipes$"_s), 1);
        QCOMPARE(requestsTo(u"PUT"_s, u"^/api/recipes/\\d+$"_s), 0);
        QCOMPARE(lastBody(u"POST"_s, u"/sync-ingredients$"_s), QByteArray(u"{\"ingredients\":[{\"id\":%1,\"amount\":1.5}]}"_s.arg(onion).toUtf8()));
        QCOMPARE(SnackBar::currentMessage(page.get()), u"Recipe created successfully."_s);
        QTRY_COMPARE(page->findChildren<QWidget *>(u"recipeCard"_s).size(), 1);
    }

    // ------------------------------------------------------------ wastage

    void wastageCardsFooterAndFilter()
    {
        const qint64 milk = addIngredient(u"Milk"_s, u"l"_s, 50, 5, 10.5);
        auto service = c().read(inventoryServiceProvider);
        for (int i = 0; i < 16; ++i) {
            await(service->logWastage(SyncTest::map({{u"ingredient_id"_s, milk}, {u"quantity"_s, 2.0},
                                                            {u"reason"_s, i == 0 ? u"Theft"_s : u"Expired"_s}, {u"notes"_s, i == 15 ? u"Left out"_s : u"  "_s}})));
        }
        server().database().exec(u"UPDATE wastage_logs SET reported_by = NULL WHERE notes IS NULL OR notes <> 'Left out'"_s);
        // The newest entry, dated by its own fields.
        const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(60);
        server().database().exec(u"UPDATE wastage_logs SET created_at = ? WHERE notes = 'Left out'"_s, {newest.toString(Qt::ISODate)});
        const QString newestDate = QLocale::c().toString(newest.date(), u"dd MMM yyyy"_s);
        auto page = showPage<WastageView>();
        QTRY_VERIFY(page->findChild<QLabel *>(u"footerText"_s));
        QCOMPARE(page->findChild<QLabel *>(u"monthlyLoss"_s)->text(), u"₹336"_s);
        QTRY_COMPARE(shownTexts(page.get(), u"topItemName"_s), QStringList{u"Milk"_s});
        QCOMPARE(shownTexts(page.get(), u"topItemCost"_s), QStringList{u"₹336.00"_s});
        QCOMPARE(page->findChild<QLabel *>(u"footerText"_s)->text(), u"Showing 1-15 of 16"_s);
        QVERIFY(!page->findChild<QPushButton *>(u"previousButton"_s)->isEnabled());
        QVERIFY(page->findChild<QPushButton *>(u"nextButton"_s)->isEnabled());
        const QStringList reasons = shownTexts(page.get(), u"logReason"_s);
        QCOMPARE(reasons.first(), u"Expired • "_s + newestDate);
        QCOMPARE(shownTexts(page.get(), u"logCost"_s).first(), u"₹21.00"_s);
        QCOMPARE(shownTexts(page.get(), u"logQuantity"_s).first(), u"2.0 l"_s);
        QVERIFY(shownTexts(page.get(), u"logReporter"_s).contains(u"N/A"_s));
        QCOMPARE(shownTexts(page.get(), u"logNotes"_s), QStringList{u"Left out"_s});
        shoot(page.get(), u"wastage-page"_s);

        pressButton(page.get(), u"nextButton"_s);
        QTRY_COMPARE(page->findChild<QLabel *>(u"footerText"_s)->text(), u"Showing 16-16 of 16"_s);
        QCOMPARE(page->query(), (WastageQuery{std::nullopt, 2}));
        QVERIFY(!page->findChild<QPushButton *>(u"nextButton"_s)->isEnabled());
        page->toggleFilters();
        QVERIFY(page->findChild<QWidget *>(u"filtersCard"_s)->isVisible());
        chooseIn(page.get(), u"reasonFilter"_s, u"Theft"_s);
        QCOMPARE(page->query(), (WastageQuery{u"Theft"_s, 1}));
        QTRY_COMPARE(page->findChild<QLabel *>(u"footerText"_s)->text(), u"Showing 1-1 of 1"_s);
        page->toggleFilters();
        QCOMPARE(page->query(), (WastageQuery{u"Theft"_s, 1}));
    }

    void wastageDialogChecksAndSends()
    {
        const qint64 milk = addIngredient(u"Milk"_s, u"l"_s, 5, 1, 10);
        auto page = showPage<WastageView>();
        QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        QCOMPARE(page->findChild<QLabel *>(u"footerText"_s)->text(), u"Showing 0-0 of 0"_s);
        QCOMPARE(page->findChild<QLabel *>(u"monthlyLoss"_s)->text(), u"₹0"_s);
        QVERIFY(!page->findChild<QLabel *>(u"topItemsHeading"_s));
        QCoro::Task<> opening = page->openWastageDialog();
        QWidget *dialog = openedBody(page.get(), u"wastageDialog"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QComboBox *>(u"ingredientField"_s));
        for (const QString &quantity : {u"0"_s, u"-2"_s, u"abc"_s, QString()}) {
            typeInto(dialog, u"quantityField"_s, quantity);
            pressButton(dialog, u"saveButton"_s);
            QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Select an ingredient and enter a quantity."_s);
            QVERIFY(dialog->isVisible());
        }
        QCOMPARE(requestsTo(u"POST"_s, u"^/api/wastage$"_s), 0);
        chooseIn(dialog, u"ingredientField"_s, u"Milk (5.0 l)"_s);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"quantityField"_s)->placeholderText(), u"l"_s);
        typeInto(dialog, u"quantityField"_s, u" 1.5 "_s);
        shoot(dialog, u"wastage-dialog"_s);
        pressButton(dialog, u"saveButton"_s);
        await(std::move(opening));
        QCOMPARE(lastBody(u"POST"_s, u"^/api/wastage$"_s),
                 QByteArray(u"{\"ingredient_id\":%1,\"quantity\":1.5,\"reason\":\"Spoilage\",\"notes\":\"\"}"_s.arg(milk).toUtf8()));
        QCOMPARE(SnackBar::currentMessage(page.get()), u"Wastage logged successfully."_s);
        QTRY_COMPARE(page->findChild<QLabel *>(u"monthlyLoss"_s)->text(), u"₹15"_s);

        // Deleting asks, puts the stock back and says so.
        const WastageLog logged = await(c().read(inventoryServiceProvider)->getWastageLogs()).logs.first();
        QCoro::Task<> deleting = page->confirmDelete(logged);
        QWidget *confirm = openedBody(page.get(), u"confirm"_s);
        QVERIFY(confirm);
        QCOMPARE(confirm->findChild<QLabel *>(u"confirmMessage"_s)->text(), u"Delete the wastage log for Milk? Stock will be restored."_s);
        pressButton(confirm, u"confirmButton"_s);
        await(std::move(deleting));
        QCOMPARE(SnackBar::currentMessage(page.get()), u"Wastage log deleted and stock restored."_s);
        QCOMPARE(serverValue(u"SELECT stock_quantity FROM ingredients WHERE id = ?"_s, {milk}).toDouble(), 5.0);
    }
};

BRIVANTA_TEST_MAIN(TestInventoryPages)
#include "tst_inventory_pages.moc"
