// The inventory pages offscreen against the in-process stand-in: tiles, low
// marking, stock value and card texts, a long name cut inside its card; the
// ingredient dialog's prefill, bodies, refusals (a typo in any number field)
// and silence on a blank name; restock rules; confirmation texts; every
// dialog's title and shared fields; recipe tiles, chips, the automatic name,
// valid lines and both messages, a recipe created once, the editor's one
// scroll and its amount field; the wastage card's money, dates, reporter and
// notes, the footer and a filter change starting at page 1, the dialog's
// message and body; and screenshots of each page and dialog, light and dark.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QUuid>
#include <QScrollArea>
#include <QScrollBar>

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/auth/providers/auth_providers.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/inventory/views/inventory_view.h"
#include "features/inventory/views/recipes_view.h"
#include "features/inventory/views/wastage_view.h"
#include "server/backend_server.h"
#include "server/store/database.h"
#include "server/store/inventory_repository.h"
#include "shared/widgets/action_menu.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/field_combo_box.h"
#include "shared/widgets/form_fields.h"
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

// Looks through the descendants of root, not root itself, and skips hidden ones, so a widget of
// the same name that is built but not shown does not count. Returns the first match or null. Pages
// may rebuild their rows, so call it again after a change and do not hold on to the result.
template<class T>
T *shownChild(QWidget *root, const QString &name)
{
    for (T *child : root->findChildren<T *>(name)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

// Gives the texts of the visible labels of that name in the order of the widget tree, which is
// what the order checks on cards compare. No match gives an empty list, so a comparison inside
// QTRY_COMPARE simply tries again.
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
    // The lambda assigns found on each try, so the wait ends with the pointer already in hand. The
    // wait covers the object tree of the page's window, where a dialog parented to it is found.
    QWidget *found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = shownChild<QWidget>(page->window(), name)) != nullptr; }, 5000);
    if (!found) {
        // Reached after the five seconds have run out: one pass over the visible top-level
        // windows, for a dialog that is not in the tree of the page's window.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && (found = shownChild<QWidget>(top, name)))
                break;
        }
    }
    return found;
}

// Goes up to the dialog's window and searches down from there, because the form may sit around the
// named body as well as inside it. A null body gives null.
ModalForm *formOf(QWidget *body)
{
    return body ? body->window()->findChild<ModalForm *>() : nullptr;
}

//! Presses the button once it is shown (rows built after a read show on the
//! next turn of the event loop).
void pressButton(QWidget *root, const QString &name)
{
    // QAbstractButton covers push buttons and tool buttons alike, so one helper serves both.
    QAbstractButton *button = nullptr;
    (void)QTest::qWaitFor([&] { return (button = shownChild<QAbstractButton>(root, name)) != nullptr; }, 5000);
    // A failed check here leaves this helper, not the slot that called it: the slot is marked as
    // failed but goes on. A disabled button gets past this check, and click() then does nothing.
    QVERIFY2(button, qPrintable(name));
    button->click();
}

// Replaces the whole text at once and does not go through a validator, so it can put "12 kg" or
// "abc" in a field that might not take them from the keyboard. Use key clicks where the typing
// itself is under check.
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
    // A prefix is enough and the first match wins, so an entry may carry more text than the caller
    // gives. With two entries that begin alike, give enough of the text to tell them apart.
    const int index = box->findText(text, Qt::MatchStartsWith);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    // Setting the index from code does not emit activated, which Qt sends for a user's choice, so
    // it is sent by hand for the pages that react to it.
    emit box->activated(index);
}

} // namespace

// The real pages and dialogs run against a backend started inside the process. A slot usually
// seeds the backend, shows a page, starts a dialog as a coroutine, fills it in and then checks the
// page, the recorded requests and the database. The started task must be finished before the slot
// ends: either the save closes the dialog or the slot dismisses the form, and then the task is
// awaited.
class TestInventoryPages : public QObject
{
    Q_OBJECT

private:
    // The app is built on the backend, so the backend is declared first: members are destroyed in
    // reverse order, which keeps it alive for as long as the app needs it.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;

    ProviderContainer &c() { return m_app->container(); }
    BackendServer &server() { return m_backend->server(); }
    // Reads a single value straight from the backend's database, past the app and the API, so it
    // shows what was really stored and adds nothing to the recorded requests.
    QVariant serverValue(const QString &sql, const QVariantList &values = {}) { return server().database().scalar(sql, values); }

    // Stores the row directly in the backend, with the tenant looked up from the main branch, and
    // returns its id. No request is recorded and an open page is not told: either add rows before
    // showing the page or invalidate the provider afterwards.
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
        // The body is parsed and written again, so the result has the project's own JSON layout,
        // which is the form the expected literals follow. No matching request gives an empty byte
        // array.
        const QRegularExpression path(pattern);
        const QList<RecordedRequest> requests = server().requests();
        // Runs from the newest request back. The index type is signed, so an empty list starts at
        // -1 and the loop is skipped.
        for (qsizetype i = requests.size() - 1; i >= 0; --i) {
            if (QString::fromLatin1(requests.at(i).method) == method && path.match(requests.at(i).path).hasMatch())
                return Json::write(Json::parseMap(requests.at(i).body));
        }
        return {};
    }

    // Counts matching requests since the backend of this run was started. The pattern is searched
    // for anywhere in the path, so "/restock$" matches under whichever id comes before it, while
    // "^/api/recipes$" leaves out the paths below it. Slots take the count before an action and
    // compare it afterwards.
    int requestsTo(const QString &method, const QString &pattern)
    {
        const QRegularExpression path(pattern);
        int count = 0;
        for (const RecordedRequest &request : server().requests())
            count += QString::fromLatin1(request.method) == method && path.match(request.path).hasMatch();
        return count;
    }

    // The page gets no parent, so the returned pointer owns it. It has to outlive a dialog opened
    // from it, whose task works on the page.
    template<class Page>
    std::unique_ptr<Page> showPage(QSize size = QSize(1366, 768))
    {
        auto page = std::make_unique<Page>(c());
        page->resize(size);
        page->show();
        return page;
    }

    //! "inventory", "recipes" or "wastage", shown.
    std::unique_ptr<QWidget> showPageNamed(const QString &page, QSize size = QSize(1366, 768))
    {
        // The early branches catch the first two names and everything else gives the wastage page,
        // so a misspelt name does not fail here.
        if (page == u"inventory"_s)
            return showPage<InventoryView>(size);
        if (page == u"recipes"_s)
            return showPage<RecipesView>(size);
        return showPage<WastageView>(size);
    }

    //! Opens the editor for a new recipe over the page's empty list; the
    //! editor once its form is built from the lists, or null.
    QWidget *newRecipeEditor(RecipesView *page, std::optional<QCoro::Task<>> &opening)
    {
        // Waiting for the empty state makes sure the recipes have been read before the editor
        // opens. It also limits this helper to a backend without recipes: with one present the
        // wait runs out and null is returned.
        if (!QTest::qWaitFor([page] { return shownChild<QWidget>(page, u"emptyState"_s) != nullptr; }, 5000))
            return nullptr;
        // The task goes into the caller's variable, because the editor is still open when this
        // helper returns and the caller has to await the task later, after a save or a dismissal.
        opening.emplace(page->openRecipeEditor());
        QWidget *editor = openedBody(page, u"recipeEditor"_s);
        // The body can be on screen before its lists have arrived. The amount field of the first
        // line is the sign that the form has been built.
        const bool built = editor && QTest::qWaitFor([editor] { return editor->findChild<QLineEdit *>(u"lineAmount"_s) != nullptr; }, 5000);
        return built ? editor : nullptr;
    }

    //! Opens the wastage dialog over the page; the dialog once its form is
    //! built from the ingredients, or null.
    QWidget *wastageDialog(WastageView *page, std::optional<QCoro::Task<>> &opening)
    {
        // As with the recipe editor, the task belongs to the caller. The ingredient drop-down is
        // the sign that the form is built. The page's own state is not waited for here, so slots
        // that need it settled check for the empty state first.
        opening.emplace(page->openWastageDialog());
        QWidget *dialog = openedBody(page, u"wastageDialog"_s);
        const bool built = dialog && QTest::qWaitFor([dialog] { return dialog->findChild<QComboBox *>(u"ingredientField"_s) != nullptr; }, 5000);
        return built ? dialog : nullptr;
    }

    //! Screenshots of the widget at both sizes in both modes.
    void shoot(QWidget *widget, const QString &name)
    {
        // Gives four pictures, for example "inventory-page-1366x768-light" and
        // "inventory-page-420x860-dark".
        for (const bool dark : {false, true}) {
            AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            AppTheme::apply(*qApp);
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                widget->window()->resize(size);
                // Lets the resize and the new theme reach the layout before the picture is taken.
                QCoreApplication::processEvents();
                TestSupport::saveScreenshot(widget->window(), u"%1-%2x%3-%4"_s.arg(name).arg(size.width()).arg(size.height()).arg(dark ? u"dark"_s : u"light"_s));
            }
        }
        // The theme belongs to the whole application, so light is put back for the checks that
        // follow. The size is not: the window stays at 420 × 860.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    // Qt Test calls this before each slot and each data row, so ids, request counts and stored
    // rows start afresh and nothing carries over between rows.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
        m_app->signIn(demo::AdminEmail);
    }
    // This runs after a failed slot too, so a slot that stopped in the dark theme does not colour
    // the next one. The app goes before the backend it talks to.
    void cleanup()
    {
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
        m_app.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------ ingredients

    void ingredientTilesAndCards()
    {
        auto page = showPage<InventoryView>();
        // The empty state appears once the read has come back, so the zeros below are those of a
        // loaded, empty list and not of a page still waiting.
        QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        QCOMPARE(tileValue(page.get(), u"totalItemsTile"_s), u"0"_s);
        QCOMPARE(tileValue(page.get(), u"lowStockTile"_s), u"0"_s);
        QCOMPARE(page->findChild<StatTile *>(u"lowStockTile"_s)->property("low").toBool(), false);
        QCOMPARE(tileValue(page.get(), u"inventoryValueTile"_s), u"₹0"_s);

        addIngredient(u"Flour"_s, u"kg"_s, 12.5, 2, 40);
        addIngredient(u"Eggs"_s, u"pcs"_s, 3, 1, std::nullopt);
        addIngredient(u"Milk"_s, u"l"_s, 5, 5, 10);
        // The rows were stored behind the app's back, so the cached list has to be dropped before
        // the open page reads them.
        c().invalidate(ingredientsProvider);
        QTRY_COMPARE(tileValue(page.get(), u"totalItemsTile"_s), u"3"_s);
        QCOMPARE(tileValue(page.get(), u"lowStockTile"_s), u"1"_s);
        QCOMPARE(page->findChild<StatTile *>(u"lowStockTile"_s)->property("low").toBool(), true);
        // 12.5 × 40 for the flour and 5 × 10 for the milk make 550; the eggs have no cost and add
        // nothing.
        QCOMPARE(tileValue(page.get(), u"inventoryValueTile"_s), u"₹550"_s);
        // The cards stand by name, not in the order added, which began with Flour. Milk at exactly
        // its threshold carries the low mark.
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

    // At a phone's width every page's list fits across: no sideways scroll
    // bar, even for a low ingredient with a long name and a long stock line,
    // a recipe of several lines or a wastage entry with notes.
    void listsFitPhoneWidth_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("ingredients") << u"inventory"_s;
        QTest::newRow("recipes") << u"recipes"_s;
        QTest::newRow("wastage") << u"wastage"_s;
    }

    void listsFitPhoneWidth()
    {
        QFETCH(QString, page);
        // 1250.75 against a threshold of 2000 is low, so the stock line also carries the low mark
        // and is as long as the check needs.
        const qint64 sheets = addIngredient(u"Spring Roll Sheets"_s, u"pcs"_s, 1250.75, 2000, 4);
        const qint64 vegetables = addIngredient(u"Mixed Vegetables"_s, u"kg"_s, 7, 2, 60);
        const qint64 branch = m_backend->mainBranchId();
        const qint64 tenant = serverValue(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {branch}).toLongLong();
        RecipeRecord recipe;
        recipe.name = u"Veg Spring Rolls Recipe"_s;
        server().inventory().createRecipe(tenant, branch, recipe, {{sheets, 2}, {vegetables, 0.125}}, QDateTime::currentDateTimeUtc());
        IngredientRecord wasted;
        // The wastage call takes the ingredient as a record, so the fields it needs are filled in
        // by hand around the id of the stored row. The cost handed over below fits them: 12.5 × 4
        // = 50.
        wasted.id = sheets;
        wasted.name = u"Spring Roll Sheets"_s;
        wasted.unit = u"pcs"_s;
        wasted.costPerUnit = 4;
        server().inventory().logWastage(tenant, branch, wasted, 12.5, 50, u"Damaged"_s, u"Torn in the delivery box"_s, 0,
                                        QDateTime::currentDateTimeUtc());
        std::unique_ptr<QWidget> shown = showPageNamed(page, QSize(420, 860));
        // The card's name follows the page. Waiting for it makes sure there is content to measure,
        // since an empty list would fit at any width.
        const QString card = page == u"inventory"_s ? u"ingredientCard"_s : page == u"recipes"_s ? u"recipeCard"_s : u"logCard"_s;
        QTRY_VERIFY(shownChild<QWidget>(shown.get(), card));
        auto *scroll = shown->findChild<QScrollArea *>(u"listScroll"_s);
        QVERIFY(scroll);
        // Before the first layout the sizes mean nothing, so wait until the content has a width.
        QTRY_VERIFY(scroll->widget()->width() > 0);
        // A scroll bar can be switched off while the content is still cut, so the width the
        // content needs is compared with the viewport as well as looking for the bar.
        QVERIFY2(scroll->widget()->minimumSizeHint().width() <= scroll->viewport()->width(),
                 qPrintable(u"%1 > %2"_s.arg(scroll->widget()->minimumSizeHint().width()).arg(scroll->viewport()->width())));
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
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
        // A blank name keeps the dialog open without a message, so the expected message is empty
        // and the proof lies in the dialog staying visible and the request count not moving.
        QTest::newRow("blank name: silence") << u"   "_s << QString() << u"1"_s << u"5"_s << QString() << QByteArray() << QString();
        QTest::newRow("stock with a unit refused") << u"Salt"_s << QString() << u"12 kg"_s << u"5"_s << QString() << QByteArray()
                                                   << u"Enter the stock quantity as a number, such as 12.5."_s;
        // The name is sent trimmed, a blank stock becomes 0 and a blank threshold 5, while a blank
        // SKU and a blank cost leave their keys out of the body.
        QTest::newRow("blanks take the defaults")
            << u" Salt "_s << u" "_s << QString() << QString() << u" "_s
            << QByteArray(R"({"name":"Salt","unit":"pcs","stock_quantity":0.0,"low_stock_threshold":5.0})") << QString();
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
        // A successful save may delete the dialog, so the later check goes through a guarded
        // pointer and counts a deleted dialog as closed.
        QPointer<QWidget> shown(dialog);
        const int before = requestsTo(u"POST"_s, u"^/api/ingredients$"_s);
        pressButton(dialog, u"saveButton"_s);
        // An expected refusal ends here. The dialog is still open, so it has to be dismissed
        // before awaiting its task, which would otherwise keep waiting for an answer.
        if (body.isEmpty()) {
            QTRY_COMPARE(formOf(dialog)->message(), message);
            QVERIFY(dialog->isVisible());
            QCOMPARE(requestsTo(u"POST"_s, u"^/api/ingredients$"_s), before);
            formOf(dialog)->dismiss();
            await(std::move(opening));
            return;
        }
        // The task ends when the dialog has finished its save, so the request is on record by the
        // next line.
        await(std::move(opening));
        QCOMPARE(lastBody(u"POST"_s, u"^/api/ingredients$"_s), body);
        QTRY_VERIFY(!shown || !shown->isVisible());
        // The card shows that the page read its list again by itself: this slot does not
        // invalidate the provider.
        QTRY_COMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
    }

    // Each number field of the ingredient dialog typed on its own, the others
    // as a new ingredient starts: a number is sent as it reads (blanks around
    // it allowed), a blank takes its default (stock 0, threshold 5, no cost),
    // and a typo (a unit after the number, two decimal points) or a value
    // below 0 keeps the dialog open with that field marked and a line saying
    // what to type, sending nothing. Refused on an edit, a cost typo leaves
    // the stored cost as it was.
    void ingredientDialogNumbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("sent"); // undefined: the key is left out
        QTest::addColumn<QString>("refusal"); // set: nothing is sent
        QTest::addColumn<bool>("editing");
        const QString stockTypo = u"Enter the stock quantity as a number, such as 12.5."_s;
        const QString thresholdTypo = u"Enter the low stock threshold as a number, such as 5."_s;
        const QString costTypo = u"Enter the cost per unit as a number, such as 40."_s;
        // Reading an absent key from a QJsonObject gives an undefined value, so this stands for
        // "the key is left out". In the refusal rows it is just a filler, since the slot returns
        // before comparing.
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("stock 2.5") << u"stockField"_s << u" 2.5 "_s << u"stock_quantity"_s << QJsonValue(2.5) << QString() << false;
        QTest::newRow("stock blank") << u"stockField"_s << QString() << u"stock_quantity"_s << QJsonValue(0.0) << QString() << false;
        QTest::newRow("stock 10 kg") << u"stockField"_s << u"10 kg"_s << QString() << none << stockTypo << false;
        QTest::newRow("stock 0.251.5") << u"stockField"_s << u"0.251.5"_s << QString() << none << stockTypo << false;
        QTest::newRow("stock -3") << u"stockField"_s << u"-3"_s << QString() << none << u"The stock quantity cannot be negative."_s << false;
        QTest::newRow("threshold 10") << u"thresholdField"_s << u"10"_s << u"low_stock_threshold"_s << QJsonValue(10.0) << QString() << false;
        QTest::newRow("threshold blank") << u"thresholdField"_s << QString() << u"low_stock_threshold"_s << QJsonValue(5.0) << QString() << false;
        QTest::newRow("threshold 10 kg") << u"thresholdField"_s << u"10 kg"_s << QString() << none << thresholdTypo << false;
        QTest::newRow("threshold 0.251.5") << u"thresholdField"_s << u"0.251.5"_s << QString() << none << thresholdTypo << false;
        QTest::newRow("threshold -1") << u"thresholdField"_s << u"-1"_s << QString() << none << u"The low stock threshold cannot be negative."_s
                                      << false;
        QTest::newRow("cost 40") << u"costField"_s << u"40"_s << u"cost_per_unit"_s << QJsonValue(40.0) << QString() << false;
        // A blank cost differs from the other two blanks: there is no default number, so the key
        // itself is missing from the body.
        QTest::newRow("cost blank") << u"costField"_s << u"  "_s << u"cost_per_unit"_s << none << QString() << false;
        QTest::newRow("cost 40/kg") << u"costField"_s << u"40/kg"_s << QString() << none << costTypo << false;
        QTest::newRow("cost 0.251.5") << u"costField"_s << u"0.251.5"_s << QString() << none << costTypo << false;
        QTest::newRow("cost -5") << u"costField"_s << u"-5"_s << QString() << none << u"The cost per unit cannot be negative."_s << false;
        QTest::newRow("cost 40/kg on an edit") << u"costField"_s << u"40/kg"_s << QString() << none << costTypo << true;
    }

    void ingredientDialogNumbers()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QJsonValue, sent);
        QFETCH(QString, refusal);
        QFETCH(bool, editing);
        std::optional<Ingredient> existing;
        if (editing)
            addIngredient(u"Flour"_s, u"kg"_s, 12, 2, 40);
        auto page = showPage<InventoryView>();
        if (editing) {
            // The card must be there before the ingredient is fetched for the dialog. Passing that
            // ingredient is what turns the dialog into an edit and the request into a PUT.
            QTRY_COMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
            existing = await(c().read(inventoryServiceProvider)->getIngredients()).first();
        } else {
            QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        }
        QCoro::Task<> opening = page->showIngredientDialog(existing);
        QWidget *dialog = openedBody(page.get(), u"ingredientDialog"_s);
        QVERIFY(dialog);
        // A new ingredient needs a name to get past the blank-name check, and the stock gets a
        // valid number so that just the field under check can be at fault. An edit comes
        // prefilled.
        if (!editing) {
            typeInto(dialog, u"nameField"_s, u"Salt"_s);
            typeInto(dialog, u"stockField"_s, u"1"_s);
        }
        // Typed last, so it also replaces the "1" entered above when the stock field is the one
        // under check.
        typeInto(dialog, field, typed);
        const QString method = editing ? u"PUT"_s : u"POST"_s;
        const QString path = editing ? u"^/api/ingredients/\\d+$"_s : u"^/api/ingredients$"_s;
        const int before = requestsTo(method, path);
        // The form may be deleted if the save goes through by mistake; the guarded pointer then
        // makes the check below report "<closed>" and not crash.
        QPointer<ModalForm> form = formOf(dialog);
        pressButton(dialog, u"saveButton"_s);
        if (!refusal.isEmpty()) {
            QTRY_COMPARE(form ? form->message() : u"<closed>"_s, refusal);
            QVERIFY(dialog->isVisible());
            QCOMPARE(requestsTo(method, path), before);
            // The field at fault is marked, the others not.
            for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
                auto *box = qobject_cast<FilledField *>(edit->parentWidget());
                QVERIFY2(box, qPrintable(edit->objectName()));
                QCOMPARE(box->property("invalid").toBool(), edit->objectName() == field);
            }
            if (editing)
                QCOMPARE(serverValue(u"SELECT cost_per_unit FROM ingredients"_s).toDouble(), 40.0);
            // The refused dialog is still waiting for input, so it is closed by hand to let its
            // task end.
            form->dismiss();
            await(std::move(opening));
            return;
        }
        await(std::move(opening));
        const QJsonObject body = QJsonDocument::fromJson(lastBody(method, path)).object();
        // A missing request gives an empty object, whose keys read as undefined. Without this
        // check the rows that expect a key to be left out would pass even if nothing had been
        // sent.
        QVERIFY2(!body.isEmpty(), "nothing was sent");
        QCOMPARE(body.value(key), sent);
    }

    // Sales and wastage may take an ingredient below zero; its editor still
    // saves it with the stock as shown (a rename, a new cost), while a stock
    // typed below zero is refused as on any other ingredient.
    void anIngredientBelowZeroStaysEditable_data()
    {
        // The rule in the rows is that a stock below zero goes through when it equals the stored
        // -1.5, whether left alone or typed again. Raising it to 3 is a normal edit, and -2 is
        // refused even though the stock was negative already.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QJsonValue>("stockSent"); // undefined: nothing is sent
        QTest::newRow("the cost changed, the stock as shown") << u"costField"_s << u"41"_s << QJsonValue(-1.5);
        QTest::newRow("the stock typed as shown") << u"stockField"_s << u"-1.5"_s << QJsonValue(-1.5);
        QTest::newRow("the stock raised") << u"stockField"_s << u"3"_s << QJsonValue(3.0);
        QTest::newRow("the stock lowered further") << u"stockField"_s << u"-2"_s << QJsonValue(QJsonValue::Undefined);
    }

    void anIngredientBelowZeroStaysEditable()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QJsonValue, stockSent);
        addIngredient(u"Flour"_s, u"kg"_s, -1.5, 2, 40);
        auto page = showPage<InventoryView>();
        QTRY_COMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
        // Fetched through the app's service, so the dialog gets the same negative stock and id
        // that the page works with.
        const Ingredient existing = await(c().read(inventoryServiceProvider)->getIngredients()).first();
        QCoro::Task<> opening = page->showIngredientDialog(existing);
        QWidget *dialog = openedBody(page.get(), u"ingredientDialog"_s);
        QVERIFY(dialog);
        typeInto(dialog, field, typed);
        const QString path = u"^/api/ingredients/\\d+$"_s;
        const int before = requestsTo(u"PUT"_s, path);
        QPointer<ModalForm> form = formOf(dialog);
        pressButton(dialog, u"saveButton"_s);
        // An undefined expectation marks the refused row: the message appears, no PUT is added and
        // the open dialog is dismissed.
        if (stockSent.isUndefined()) {
            QTRY_COMPARE(form ? form->message() : u"<closed>"_s, u"The stock quantity cannot be negative."_s);
            QCOMPARE(requestsTo(u"PUT"_s, path), before);
            form->dismiss();
            await(std::move(opening));
            return;
        }
        await(std::move(opening));
        // The stock is checked in the request and again in the database, so a value that was sent
        // but clamped or ignored by the backend would show.
        QCOMPARE(QJsonDocument::fromJson(lastBody(u"PUT"_s, path)).object().value(u"stock_quantity"_s), stockSent);
        QCOMPARE(serverValue(u"SELECT stock_quantity FROM ingredients"_s).toDouble(), stockSent.toDouble());
    }

    // Every inventory dialog is titled for what it does and is built of the
    // shared rounded fields: each one-line text box sits in a FilledField and
    // each drop-down is a FieldComboBox; opened over a phone-wide window, the
    // dialog asks for no more than the window's width.
    void dialogsUseTheSharedFields_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        // The number of drop-downs also tells when the form is complete: the recipe editor has the
        // menu item and the ingredient of its one line, wastage the ingredient and the reason, and
        // restock none.
        QTest::addColumn<int>("combos");
        QTest::newRow("add ingredient") << u"add ingredient"_s << u"ingredientDialog"_s << u"Add Ingredient"_s << 1;
        QTest::newRow("edit ingredient") << u"edit ingredient"_s << u"ingredientDialog"_s << u"Edit Ingredient"_s << 1;
        QTest::newRow("restock") << u"restock"_s << u"restockDialog"_s << u"Restock Onion"_s << 0;
        QTest::newRow("new recipe") << u"new recipe"_s << u"recipeEditor"_s << u"New Recipe"_s << 2;
        QTest::newRow("edit recipe") << u"edit recipe"_s << u"recipeEditor"_s << u"Edit Recipe"_s << 2;
        QTest::newRow("log wastage") << u"log wastage"_s << u"wastageDialog"_s << u"Log Wastage"_s << 2;
    }

    void dialogsUseTheSharedFields()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, body);
        QFETCH(QString, title);
        QFETCH(int, combos);
        const qint64 onion = addIngredient(u"Onion"_s, u"pcs"_s, 30, 5, 4);
        // A long name in a drop-down widens no dialog.
        addIngredient(u"Spring Roll Sheets, the large square ones from the wholesale market"_s, u"pcs"_s, 100, 10, 2);
        RecipeRecord recipe;
        recipe.name = u"Onion Rings"_s;
        const qint64 tenant = serverValue(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {m_backend->mainBranchId()}).toLongLong();
        server().inventory().createRecipe(tenant, m_backend->mainBranchId(), recipe, {{onion, 2}}, QDateTime::currentDateTimeUtc());
        const QSize phone(420, 860);
        std::unique_ptr<QWidget> page;
        // The dialogs are opened in different branches but closed in one place, so the task is
        // held here, outside them.
        std::optional<QCoro::Task<>> opening;
        if (dialog.contains(u"ingredient"_s) || dialog == u"restock"_s) {
            auto view = showPage<InventoryView>(phone);
            QTRY_COMPARE(view->findChildren<QWidget *>(u"ingredientCard"_s).size(), 2);
            const QList<Ingredient> rows = await(c().read(inventoryServiceProvider)->getIngredients());
            // Picked by id, because the list holds two ingredients and the restock title is
            // expected to name the onion. The result is used without an end check, which relies on
            // the row stored above being in the list.
            const Ingredient first = *std::find_if(rows.begin(), rows.end(), [onion](const Ingredient &i) { return i.id == onion; });
            if (dialog == u"restock"_s)
                opening.emplace(view->showRestockDialog(first));
            else
                opening.emplace(view->showIngredientDialog(dialog == u"edit ingredient"_s ? std::optional<Ingredient>(first) : std::nullopt));
            // The view moves to the outer pointer so that it lives past this block; destroyed
            // here, it would be gone while its dialog is still open.
            page = std::move(view);
        } else if (dialog.contains(u"recipe"_s)) {
            auto view = showPage<RecipesView>(phone);
            QTRY_COMPARE(view->findChildren<QWidget *>(u"recipeCard"_s).size(), 1);
            const Recipe first = await(c().read(inventoryServiceProvider)->getRecipes()).first();
            opening.emplace(view->openRecipeEditor(dialog == u"edit recipe"_s ? std::optional<Recipe>(first) : std::nullopt));
            page = std::move(view);
        } else {
            auto view = showPage<WastageView>(phone);
            QTRY_VERIFY(shownChild<QWidget>(view.get(), u"emptyState"_s));
            opening.emplace(view->openWastageDialog());
            page = std::move(view);
        }
        QWidget *shown = openedBody(page.get(), body);
        QVERIFY(shown);
        // The lists the recipe and wastage forms are built from arrive later.
        QTRY_COMPARE(shown->findChildren<QComboBox *>().size(), combos);
        QTRY_VERIFY(shown->window()->isVisible());
        QCOMPARE(shown->window()->windowTitle(), title);
        // The edits are gathered after the drop-down count has settled, so the fields of a form
        // built late are included. The empty check matters because a loop over no fields would
        // prove nothing.
        const QList<QLineEdit *> edits = shown->findChildren<QLineEdit *>();
        QVERIFY(!edits.isEmpty());
        for (QLineEdit *edit : edits)
            QVERIFY2(qobject_cast<FilledField *>(edit->parentWidget()), qPrintable(edit->objectName() + u" is a bare line edit"_s));
        for (QComboBox *box : shown->findChildren<QComboBox *>())
            QVERIFY2(qobject_cast<FieldComboBox *>(box), qPrintable(box->objectName() + u" is a bare combo box"_s));
        // At a 420 px window the limit is 388 px. The width the dialog needs and the width it has
        // are checked separately, since a window can be made narrower than its content asks for.
        QVERIFY2(shown->window()->minimumSizeHint().width() <= phone.width() - 32,
                 qPrintable(QString::number(shown->window()->minimumSizeHint().width())));
        QVERIFY(shown->window()->width() <= phone.width() - 32);
        formOf(shown)->dismiss();
        await(std::move(*opening));
    }

    // At a phone's width a 200-character name is cut with "…" inside its
    // card, and the card with its restock and menu buttons fits across the
    // list without a sideways scroll; hovered, the restock button says what
    // it does.
    void longIngredientNameFitsItsCard()
    {
        // The phrase has 36 characters, so six copies give 216 and the cut at 200 falls inside
        // "pressed". The name therefore does not end in a blank that trimming could remove.
        const QString longName = QString(u"Extra virgin cold pressed olive oil "_s).repeated(6).left(200);
        QCOMPARE(longName.size(), 200);
        addIngredient(longName, u"l"_s, 2, 5, 900);
        auto page = showPage<InventoryView>(QSize(420, 860));
        QWidget *card = nullptr;
        // The assignment sits inside the condition, so the pointer is set on the try that
        // succeeds.
        QTRY_VERIFY((card = shownChild<QWidget>(page.get(), u"ingredientCard"_s)) != nullptr);
        auto *scroll = page->findChild<QScrollArea *>(u"listScroll"_s);
        QVERIFY(scroll);
        QTRY_VERIFY(card->width() > 0);
        auto *restock = card->findChild<QToolButton *>(u"restockButton"_s);
        // The tooltip event is sent by hand with the button's centre in local and global
        // coordinates, which avoids depending on a real pointer and the hover delay.
        QHelpEvent hover(QEvent::ToolTip, QPoint(restock->width() / 2, restock->height() / 2),
                         restock->mapToGlobal(QPoint(restock->width() / 2, restock->height() / 2)));
        QCoreApplication::sendEvent(restock, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), u"Restock"_s);
        // The tooltip is shared by the whole application and would otherwise stay up during the
        // later checks and the picture.
        QToolTip::hideText();
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        const QRect viewport = scroll->viewport()->rect();
        // Maps the inner widget's rectangle into the outer one's coordinates and asks for it to
        // lie wholly inside. The outer widget must be an ancestor, as mapTo requires.
        const auto inside = [](QWidget *outer, QWidget *inner) {
            return outer->rect().contains(QRect(inner->mapTo(outer, QPoint(0, 0)), inner->size()));
        };
        QVERIFY2(viewport.contains(QRect(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size())),
                 qPrintable(u"card %1 px wide in a %2 px list"_s.arg(card->width()).arg(viewport.width())));
        auto *name = card->findChild<ElidedLabel *>(u"ingredientName"_s);
        QVERIFY(name);
        // The label keeps the full name as its text and tooltip; just the text it paints is
        // shortened, so nothing that reads the label gets the cut form.
        QCOMPARE(name->text(), longName);
        QCOMPARE(name->toolTip(), longName);
        QVERIFY2(name->shownText().endsWith(u'…'), qPrintable(name->shownText()));
        QVERIFY(inside(card, name));
        for (const QString &button : {u"restockButton"_s, u"menuButton"_s}) {
            QWidget *shownButton = card->findChild<QWidget *>(button);
            QVERIFY2(shownButton && shownButton->isVisible() && inside(card, shownButton), qPrintable(button));
        }
        auto *stock = card->findChild<QLabel *>(u"ingredientStock"_s);
        QVERIFY(stock && inside(card, stock));
        TestSupport::saveScreenshot(page.get(), u"inventory-long-name-420x860"_s);

    }

    void editPrefillsAndDropsSku()
    {
        const qint64 flour = addIngredient(u"Flour"_s, u"kg"_s, 12, 2, std::nullopt);
        // The SKU is set by SQL because addIngredient does not take one, and before the page is
        // shown, so the first read already has it.
        server().database().exec(u"UPDATE ingredients SET sku = 'F-1' WHERE id = ?"_s, {flour});
        auto page = showPage<InventoryView>();
        QTRY_COMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
        Ingredient existing = await(c().read(inventoryServiceProvider)->getIngredients()).first();
        QCoro::Task<> opening = page->showIngredientDialog(existing);
        QWidget *dialog = openedBody(page.get(), u"ingredientDialog"_s);
        QVERIFY(dialog);
        // The stock is prefilled in the quantity form, "12.0", and a missing cost as a blank
        // field, not as 0. A prefilled 0 would turn "no cost" into a cost of zero on the next
        // save.
        QCOMPARE(dialog->findChild<QLineEdit *>(u"stockField"_s)->text(), u"12.0"_s);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"skuField"_s)->text(), u"F-1"_s);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"costField"_s)->text(), QString());
        QCOMPARE(dialog->findChild<QComboBox *>(u"unitField"_s)->currentText(), u"kg"_s);
        shoot(dialog, u"ingredient-dialog"_s);
        typeInto(dialog, u"skuField"_s, QString());
        pressButton(dialog, u"saveButton"_s);
        await(std::move(opening));
        // The cleared SKU and the blank cost are both left out of the body, while the untouched
        // fields are sent again with their old values.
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
        // Zero, a negative number and letters must each leave the dialog open.
        for (const QString &refused : {u"0"_s, u"-2"_s, u"abc"_s}) {
            typeInto(dialog, u"quantityField"_s, refused);
            pressButton(dialog, u"saveButton"_s);
            // One turn of the event loop, so that a dialog closing by mistake would have begun to
            // do so before the check.
            QTest::qWait(0);
            QVERIFY(dialog->isVisible());
        }
        // Checked once after the three presses: a single request from one of them would already
        // make the count wrong.
        QCOMPARE(requestsTo(u"POST"_s, u"/restock$"_s), 0);
        shoot(dialog, u"restock-dialog"_s);
        QPointer<QWidget> shown(dialog);
        typeInto(dialog, u"quantityField"_s, u"3"_s);
        pressButton(dialog, u"saveButton"_s);
        QTRY_VERIFY(!shown || !shown->isVisible());
        QCOMPARE(lastBody(u"POST"_s, u"/restock$"_s), QByteArray(R"({"quantity":3.0})"));
        // 5 + 3 = 8 is above the threshold of 5, so the line also loses its low mark. The page
        // refreshes by itself after the restock.
        QTRY_COMPARE(shownTexts(page.get(), u"ingredientStock"_s), QStringList{u"8.0 l"_s});
        QCOMPARE(serverValue(u"SELECT stock_quantity FROM ingredients WHERE id = ?"_s, {milk}).toDouble(), 8.0);
    }

    void deleteAsksAndShowsFailures()
    {
        addIngredient(u"Milk"_s, u"l"_s, 5, 5, 10);
        auto page = showPage<InventoryView>();
        QTRY_COMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
        const Ingredient milk = await(c().read(inventoryServiceProvider)->getIngredients()).first();
        // The rule is built in a lambda called on the spot. It answers one DELETE with 422 and a
        // message of its own, and after that the backend works normally again.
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
        // The message is the one from the server's reply, passed on to the user as it came.
        QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Used by a recipe"_s);
        // A refused delete must not take the card off the page.
        QCOMPARE(page->findChildren<QWidget *>(u"ingredientCard"_s).size(), 1);
    }

    // Each page's add button is the back office's filled accent button with a
    // label, and a card's menu reads "Delete" in the danger red, "Edit" not,
    // in both themes.
    void addButtonsAndRedDeleteEntries_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("addButton");
        QTest::addColumn<QString>("addText");
        QTest::addColumn<QString>("card"); // empty: its cards have no menu
        QTest::addColumn<bool>("dark");
        // Two themes by three pages give six rows, named like "recipes dark" so that a failure
        // says which theme it came from.
        for (const bool dark : {false, true}) {
            const char *mode = dark ? "dark" : "light";
            QTest::addRow("ingredients %s", mode) << u"inventory"_s << u"addIngredientButton"_s << u"Add Ingredient"_s << u"ingredientCard"_s << dark;
            QTest::addRow("recipes %s", mode) << u"recipes"_s << u"newRecipeButton"_s << u"New Recipe"_s << u"recipeCard"_s << dark;
            QTest::addRow("wastage %s", mode) << u"wastage"_s << u"logWastageButton"_s << u"Log Wastage"_s << QString() << dark;
        }
    }

    void addButtonsAndRedDeleteEntries()
    {
        QFETCH(QString, page);
        QFETCH(QString, addButton);
        QFETCH(QString, addText);
        QFETCH(QString, card);
        QFETCH(bool, dark);
        // The theme is applied before the page is built, so the colours are checked on widgets
        // made under it. cleanup() puts light back.
        AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        AppTheme::apply(*qApp);
        // The ingredient and the recipe that uses it are stored for every row, so the ingredient
        // and recipe pages have a card whose menu can be examined.
        const qint64 onion = addIngredient(u"Onion"_s, u"pcs"_s, 30, 5, 4);
        RecipeRecord recipe;
        recipe.name = u"Onion Rings"_s;
        const qint64 tenant = serverValue(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {m_backend->mainBranchId()}).toLongLong();
        server().inventory().createRecipe(tenant, m_backend->mainBranchId(), recipe, {{onion, 2}}, QDateTime::currentDateTimeUtc());
        std::unique_ptr<QWidget> shown = showPageNamed(page);
        // The cast gives null both for a missing button and for one of another class, and the next
        // line catches either.
        auto *add = qobject_cast<ToneButton *>(shownChild<QWidget>(shown.get(), addButton));
        QVERIFY(add);
        QCOMPARE(add->text(), addText);
        QCOMPARE(add->look(), ToneButton::Look::Filled);
        QCOMPARE(add->tone(), StatusTone::Accent);
        if (!card.isEmpty()) {
            QWidget *first = nullptr;
            QTRY_VERIFY((first = shownChild<QWidget>(shown.get(), card)) != nullptr);
            auto *menu = first->findChild<ActionMenu *>();
            QVERIFY(menu);
            // The "More" button shows its glyph alone, without a drop-down arrow.
            QCOMPARE(AppTheme::surfaceOf(qobject_cast<QWidget *>(menu->parent())), Surface::IconButton);
            QStringList entries;
            for (QAction *action : menu->actions()) {
                entries << action->text();
                // The colour is compared with the label in both directions: "Delete" has to be
                // red, and another entry in red fails too.
                const bool red = menu->textColorOf(action) == toneColor(StatusTone::Danger);
                QCOMPARE(red, action->text() == u"Delete"_s);
            }
            QCOMPARE(entries, (QStringList{u"Edit"_s, u"Delete"_s}));
        }
    }

    // A sale at a terminal takes its recipe amounts off the stock on the
    // backend; the order's event (or a reconnect that may have missed some)
    // makes the open ingredients page show the lower stock and the low mark.
    // A status change of an order moves no stock and reads nothing again.
    void orderEventsRefreshTheStockShown_data()
    {
        QTest::addColumn<OrderEventKind>("kind");
        QTest::addColumn<QString>("shown");
        // Three in stock less two portions of one each leaves 1, which equals the threshold and so
        // is marked low.
        QTest::newRow("new order") << OrderEventKind::Created << u"1.0 pcs · LOW STOCK"_s;
        QTest::newRow("reconnected") << OrderEventKind::Resubscribed << u"1.0 pcs · LOW STOCK"_s;
        // The page goes on showing 3.0 although the backend already holds 1.0, which proves that
        // this kind of event does not trigger a read.
        QTest::newRow("status change") << OrderEventKind::Updated << u"3.0 pcs"_s;
    }

    void orderEventsRefreshTheStockShown()
    {
        QFETCH(OrderEventKind, kind);
        QFETCH(QString, shown);
        const qint64 saffron = addIngredient(u"Saffron"_s, u"pcs"_s, 3, 1, 200);
        const qint64 branch = m_backend->mainBranchId();
        const qint64 dish = serverValue(u"SELECT id FROM menu_items WHERE name = 'Gulab Jamun' AND branch_id = ?"_s, {branch}).toLongLong();
        RecipeRecord recipe;
        recipe.menuItemId = dish;
        recipe.name = u"Gulab Jamun Recipe"_s;
        // Recipes the dish may already have are removed first, so the order takes off the saffron
        // line alone and the expected stock is exact.
        server().database().exec(u"DELETE FROM recipes WHERE menu_item_id = ?"_s, {dish});
        server().inventory().createRecipe(serverValue(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {branch}).toLongLong(), branch, recipe,
                                          {{saffron, 1}}, QDateTime::currentDateTimeUtc());
        auto page = showPage<InventoryView>();
        QTRY_COMPARE(shownTexts(page.get(), u"ingredientStock"_s), QStringList{u"3.0 pcs"_s});
        JsonMap order;
        order.insert(u"client_order_uuid"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
        order.insert(u"order_type"_s, u"Takeaway"_s);
        order.insert(u"items"_s, JsonList{SyncTest::map({{u"id"_s, dish}, {u"quantity"_s, qint64(2)}})});
        // The order goes in through the real endpoint, so the backend does the stock arithmetic
        // itself. The next line checks the result before the page is involved.
        QVERIFY(await(c().read(ApiClient::provider)->post(u"/orders"_s, JsonValue(order))).isSuccess());
        QCOMPARE(serverValue(u"SELECT stock_quantity FROM ingredients WHERE id = ?"_s, {saffron}).toDouble(), 1.0);
        // Taken before the event is raised, so the reads of the first load do not count.
        const int reads = requestsTo(u"GET"_s, u"^/api/ingredients$"_s);
        c().read(appRegistriesProvider)->notifyOrderEvent(c(), kind);
        // A new read would also show in the label, but checking the count first tells "not read"
        // apart from "read and unchanged".
        if (kind == OrderEventKind::Updated) {
            QCoreApplication::processEvents();
            QCOMPARE(requestsTo(u"GET"_s, u"^/api/ingredients$"_s), reads);
        }
        QTRY_COMPARE(shownTexts(page.get(), u"ingredientStock"_s), QStringList{shown});
        QCOMPARE(tileValue(page.get(), u"lowStockTile"_s), kind == OrderEventKind::Updated ? u"0"_s : u"1"_s);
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
        // The dish is found by name in the menu the backend starts with, so no id is written into
        // the check.
        const qint64 tikka = serverValue(u"SELECT id FROM menu_items WHERE name = 'Paneer Tikka' AND branch_id = ?"_s, {m_backend->mainBranchId()}).toLongLong();
        // The description is blanks, which the page must treat as none: further down, its label is
        // expected not to exist at all.
        const Recipe made = await(service->createRecipe(
            SyncTest::map({{u"menu_item_id"_s, tikka}, {u"name"_s, u"Tikka"_s}, {u"description"_s, u"  "_s}})));
        // The lines go in with a second call, after the recipe has an id. The editor saves in the
        // same two steps, which matters when the second one fails.
        await(service->syncRecipeIngredients(made.id, {SyncTest::map({{u"id"_s, onion}, {u"amount"_s, 2.0}}),
                                                       SyncTest::map({{u"id"_s, paneer}, {u"amount"_s, 0.25}})}));
        c().invalidate(recipesProvider);
        QTRY_COMPARE(tileValue(page.get(), u"totalRecipesTile"_s), u"1"_s);
        QCOMPARE(tileValue(page.get(), u"assignedTile"_s), u"1"_s);
        QCOMPARE(tileValue(page.get(), u"linksTile"_s), u"2"_s);
        QStringList chips;
        for (QLabel *chip : page->findChildren<QLabel *>(u"lineChip"_s))
            chips << chip->text();
        // A chip joins the ingredient's name, the amount in the quantity form and the unit. The
        // amounts are 2.0 and 0.25, so a whole number keeps one decimal and a fraction its own.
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
        // A single line cannot be removed, so the form keeps at least one; with a second line the
        // button is enabled.
        QCOMPARE(editor->findChild<QToolButton *>(u"removeLineButton"_s)->isEnabled(), false);
        // The checks come in order: the menu item and the name are asked for first, and the
        // missing ingredient is reported once those are filled in.
        pressButton(editor, u"saveButton"_s);
        QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Select a menu item and enter a name."_s);
        // Choosing a menu item fills the blank name. The second choice below finds a name already
        // there and leaves it, so a name once set is not overwritten.
        chooseIn(editor, u"menuItemField"_s, u"Paneer Tikka"_s);
        QTRY_COMPARE(editor->findChild<QLineEdit *>(u"recipeNameField"_s)->text(), u"Paneer Tikka Recipe"_s);
        chooseIn(editor, u"menuItemField"_s, u"Tomato Soup"_s);
        QTRY_VERIFY(editor->findChild<QComboBox *>(u"menuItemField"_s)->currentText() == u"Tomato Soup");
        QCOMPARE(editor->findChild<QLineEdit *>(u"recipeNameField"_s)->text(), u"Paneer Tikka Recipe"_s);
        pressButton(editor, u"saveButton"_s);
        QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Add at least one ingredient."_s);
        // The second line stays without an ingredient to the end, and the body checked below holds
        // one entry: incomplete lines are dropped quietly while at least one is valid.
        pressButton(editor, u"addLineButton"_s);
        QTRY_COMPARE(editor->findChildren<QToolButton *>(u"removeLineButton"_s).size(), 2);
        QVERIFY(editor->findChildren<QToolButton *>(u"removeLineButton"_s).at(0)->isEnabled());
        // findChild returns the first match, so the pick and the amount both land on the first
        // line.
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
        // The new label shows that the editor now holds the created recipe. Without that, the
        // second press would post the recipe again and leave two.
        QTRY_COMPARE(editor->findChild<QPushButton *>(u"saveButton"_s)->text(), u"Update Recipe"_s);
        QVERIFY(editor->isVisible());
        QPointer<QWidget> shown(editor);
        pressButton(editor, u"saveButton"_s);
        await(std::move(opening));
        QTRY_VERIFY(!shown || !shown->isVisible());
        // One POST and no PUT over both presses: the retry does not send the recipe's own fields
        // again, since they have not changed.
        QCOMPARE(requestsTo(u"POST"_s, u"^/api/recipes$"_s), 1);
        QCOMPARE(requestsTo(u"PUT"_s, u"^/api/recipes/\\d+$"_s), 0);
        QCOMPARE(lastBody(u"POST"_s, u"/sync-ingredients$"_s), QByteArray(u"{\"ingredients\":[{\"id\":%1,\"amount\":1.5}]}"_s.arg(onion).toUtf8()));
        // The message still says created, although the button already read "Update Recipe": for
        // the user the recipe is new.
        QCOMPARE(SnackBar::currentMessage(page.get()), u"Recipe created successfully."_s);
        QTRY_COMPARE(page->findChildren<QWidget *>(u"recipeCard"_s).size(), 1);
    }

    // The editor's form scrolls as one, as tall as the window leaves it: a
    // form that fits shows whole, every line added is scrolled into sight,
    // and picking a line's ingredient leaves the form where it was.
    void recipeEditorShowsNewLinesAndKeepsItsPlace()
    {
        addIngredient(u"Onion"_s, u"pcs"_s, 30, 5, 4);
        addIngredient(u"Paneer"_s, u"kg"_s, 3, 1, 300);
        auto page = showPage<RecipesView>();
        std::optional<QCoro::Task<>> opening;
        QWidget *editor = newRecipeEditor(page.get(), opening);
        QVERIFY(editor);
        QTRY_VERIFY(editor->window()->isVisible());
        const QList<QScrollArea *> scrolls = editor->findChildren<QScrollArea *>();
        // Exactly one scroll area, because a second one nested around the lines would scroll apart
        // from the rest of the form.
        QCOMPARE(scrolls.size(), 1);
        QScrollArea *scroll = scrolls.first();
        QScrollBar *bar = scroll->verticalScrollBar();
        // Searched again on each call, since adding a line may rebuild the rows. isVisibleTo
        // leaves out hidden rows but keeps those merely scrolled out of view, so the count does
        // not depend on the scroll position.
        const auto lines = [editor] {
            QList<QComboBox *> shown;
            for (QComboBox *box : editor->findChildren<QComboBox *>(u"lineIngredient"_s)) {
                if (box->isVisibleTo(editor))
                    shown << box;
            }
            return shown;
        };
        // The whole widget has to lie inside the viewport, so a line showing by half is not in
        // sight.
        const auto inSight = [scroll](QWidget *widget) {
            return widget && scroll->viewport()->rect().contains(QRect(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size()));
        };
        // Two lines fit a 768 px window whole.
        pressButton(editor, u"addLineButton"_s);
        QTRY_COMPARE(lines().size(), 2);
        QTRY_VERIFY(inSight(lines().last()));
        // A maximum of 0 means there is nothing to scroll, so the form got the full height it
        // asked for.
        QTRY_COMPARE(bar->maximum(), 0);
        // Checked after every added line, not just at the end, so a line that was added but not
        // scrolled to is caught at its own number.
        for (int count = 3; count <= 12; ++count) {
            pressButton(editor, u"addLineButton"_s);
            QTRY_COMPARE(lines().size(), count);
            QTRY_VERIFY2(inSight(lines().last()), qPrintable(u"line %1 out of sight at %2 of %3"_s.arg(count).arg(bar->value()).arg(bar->maximum())));
        }
        // Twelve lines must overflow the window. If they fitted, the scroll checks above and below
        // would hold without proving anything.
        QVERIFY(bar->maximum() > 0);
        // Grown with its lines, the dialog stays in the window: "Cancel" and
        // "Create Recipe" are in sight below the lines.
        const QRect window(page->mapToGlobal(QPoint(0, 0)), page->size());
        for (const QString &name : {u"cancelButton"_s, u"saveButton"_s}) {
            auto *button = editor->findChild<QPushButton *>(name);
            QVERIFY(button && button->isVisible());
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            QVERIFY2(window.contains(at), qPrintable(u"%1 at %2,%3, the window ends at %4"_s.arg(name).arg(at.x()).arg(at.y()).arg(window.bottom())));
        }

        // Scrolled to the middle, a pick on the line in sight keeps the place.
        bar->setValue(bar->maximum() / 2);
        // The place must be off the top, or a form that jumps back to the top after a pick would
        // go unnoticed.
        const int kept = bar->value();
        QVERIFY(kept > 0);
        QComboBox *picked = nullptr;
        // Ends with the last line in sight, as later matches overwrite earlier ones.
        for (QComboBox *box : lines()) {
            if (inSight(box))
                picked = box;
        }
        QVERIFY(picked);
        // The row number is kept because the pick may rebuild the drop-downs; the later checks
        // find the line again by its position and not through this pointer.
        const int row = int(lines().indexOf(picked));
        const int paneer = picked->findText(u"Paneer (kg)"_s);
        QVERIFY(paneer >= 0);
        picked->setCurrentIndex(paneer);
        emit picked->activated(paneer);
        // The line's amount now hints at the chosen unit.
        QTRY_COMPARE(editor->findChildren<QLineEdit *>(u"lineAmount"_s).at(row)->placeholderText(), u"kg"_s);
        // Lets a scroll that was put off to the event loop happen now, so that it would show in
        // the comparison.
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), kept);
        QCOMPARE(lines().at(row)->currentText(), u"Paneer (kg)"_s);
        formOf(editor)->dismiss();
        await(std::move(*opening));
    }

    // A line's amount takes only a number as it is typed: a second point,
    // a unit, letters and a minus sign do not go in.
    void recipeAmountTakesOnlyANumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("two points") << u"0.251.5"_s << u"0.2515"_s;
        // The second point is dropped but the 5 after it still goes in, so the field ends as
        // 0.2515 and not 0.251.
        QTest::newRow("a unit after") << u"1.5kg"_s << u"1.5"_s;
        QTest::newRow("letters") << u"abc"_s << QString();
        // Just the minus sign is refused and the digit stays, so the amount becomes positive
        // instead of blank.
        QTest::newRow("minus") << u"-1"_s << u"1"_s;
        QTest::newRow("a fraction") << u".25"_s << u".25"_s;
    }

    void recipeAmountTakesOnlyANumber()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        addIngredient(u"Onion"_s, u"pcs"_s, 30, 5, 4);
        auto page = showPage<RecipesView>();
        std::optional<QCoro::Task<>> opening;
        QWidget *editor = newRecipeEditor(page.get(), opening);
        QVERIFY(editor);
        auto *amount = editor->findChild<QLineEdit *>(u"lineAmount"_s);
        // Real key events go through the field's own input check one character at a time, which
        // the setText in typeInto would bypass.
        QTest::keyClicks(amount, typed);
        QCOMPARE(amount->text(), kept);
        formOf(editor)->dismiss();
        await(std::move(*opening));
    }

    // ------------------------------------------------------------ wastage

    void wastageCardsFooterAndFilter()
    {
        const qint64 milk = addIngredient(u"Milk"_s, u"l"_s, 50, 5, 10.5);
        auto service = c().read(inventoryServiceProvider);
        // Sixteen entries fill one page of 15 and leave one for the next. The first is the only
        // theft, for the filter, and the last is the only one with real notes, which makes it easy
        // to find in the SQL below.
        for (int i = 0; i < 16; ++i) {
            await(service->logWastage(SyncTest::map({{u"ingredient_id"_s, milk}, {u"quantity"_s, 2.0},
                                                            {u"reason"_s, i == 0 ? u"Theft"_s : u"Expired"_s}, {u"notes"_s, i == 15 ? u"Left out"_s : u"  "_s}})));
        }
        // The other fifteen lose their reporter so that "N/A" can be seen. The NULL test is needed
        // because in SQL a comparison with NULL is not true, and those rows would be passed over.
        server().database().exec(u"UPDATE wastage_logs SET reported_by = NULL WHERE notes IS NULL OR notes <> 'Left out'"_s);
        // The newest entry, dated by its own fields.
        const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(60);
        // A minute ahead of the rest, so this entry sorts first and the .first() checks below mean
        // this one.
        server().database().exec(u"UPDATE wastage_logs SET created_at = ? WHERE notes = 'Left out'"_s, {newest.toString(Qt::ISODate)});
        // Taken from the shifted time, so a run just before midnight expects the right day. The C
        // locale gives English month names on every machine.
        const QString newestDate = QLocale::c().toString(newest.date(), u"dd MMM yyyy"_s);
        auto page = showPage<WastageView>();
        QTRY_VERIFY(page->findChild<QLabel *>(u"footerText"_s));
        // 16 entries × 2 l × 10.5 = 336, shown without decimals here and with two in the list of
        // top items.
        QCOMPARE(page->findChild<QLabel *>(u"monthlyLoss"_s)->text(), u"₹336"_s);
        QTRY_COMPARE(shownTexts(page.get(), u"topItemName"_s), QStringList{u"Milk"_s});
        QCOMPARE(shownTexts(page.get(), u"topItemCost"_s), QStringList{u"₹336.00"_s});
        QCOMPARE(page->findChild<QLabel *>(u"footerText"_s)->text(), u"Showing 1-15 of 16"_s);
        QVERIFY(!page->findChild<QPushButton *>(u"previousButton"_s)->isEnabled());
        QVERIFY(page->findChild<QPushButton *>(u"nextButton"_s)->isEnabled());
        const QStringList reasons = shownTexts(page.get(), u"logReason"_s);
        QCOMPARE(reasons.first(), u"Expired • "_s + newestDate);
        // One entry costs 2 × 10.5 = 21, in the form with two decimals.
        QCOMPARE(shownTexts(page.get(), u"logCost"_s).first(), u"₹21.00"_s);
        QCOMPARE(shownTexts(page.get(), u"logQuantity"_s).first(), u"2.0 l"_s);
        QVERIFY(shownTexts(page.get(), u"logReporter"_s).contains(u"N/A"_s));
        // A single label for fifteen cards: notes made of blanks get no line of their own.
        QCOMPARE(shownTexts(page.get(), u"logNotes"_s), QStringList{u"Left out"_s});
        shoot(page.get(), u"wastage-page"_s);

        pressButton(page.get(), u"nextButton"_s);
        QTRY_COMPARE(page->findChild<QLabel *>(u"footerText"_s)->text(), u"Showing 16-16 of 16"_s);
        // The next button changes the page number in the query and leaves the reason unset.
        QCOMPARE(page->query(), (WastageQuery{std::nullopt, 2}));
        QVERIFY(!page->findChild<QPushButton *>(u"nextButton"_s)->isEnabled());
        page->toggleFilters();
        QVERIFY(page->findChild<QWidget *>(u"filtersCard"_s)->isVisible());
        chooseIn(page.get(), u"reasonFilter"_s, u"Theft"_s);
        // Page 1 again, although page 2 was open. Kept at 2, the filter would ask for a page that
        // its single theft does not reach.
        QCOMPARE(page->query(), (WastageQuery{u"Theft"_s, 1}));
        QTRY_COMPARE(page->findChild<QLabel *>(u"footerText"_s)->text(), u"Showing 1-1 of 1"_s);
        // Closing the filter card just hides it; the reason chosen there stays in force.
        page->toggleFilters();
        QCOMPARE(page->query(), (WastageQuery{u"Theft"_s, 1}));
    }

    // A dialog too short for its form scrolls with a bar in the theme's
    // colours: the wastage form in the dark theme over a low window.
    void shortDialogScrollsInTheThemeColours()
    {
        addIngredient(u"Milk"_s, u"l"_s, 5, 1, 10);
        AppTheme::setThemeMode(ThemeMode::Dark);
        AppTheme::apply(*qApp);
        // At 360 px high the window is too low for the wastage form, so the dialog has to scroll.
        auto page = showPage<WastageView>(QSize(420, 360));
        QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        std::optional<QCoro::Task<>> opening;
        QWidget *dialog = wastageDialog(page.get(), opening);
        QVERIFY(dialog);
        // A bar counts when it is visible and has a range. Without this wait the colour check
        // could pass because no bar was there to look at.
        const auto scrolling = [dialog] {
            for (const QScrollBar *bar : dialog->window()->findChildren<QScrollBar *>()) {
                if (bar->isVisible() && bar->maximum() > bar->minimum())
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(scrolling());
        // The helper returns one text per scroll bar that is off the theme's colours, so the
        // joined list tells on failure which ones they are.
        const QStringList off = TestSupport::offThemeScrollBars(dialog->window());
        QVERIFY2(off.isEmpty(), qPrintable(off.join(u'\n')));
        formOf(dialog)->dismiss();
        await(std::move(*opening));
    }

    void wastageDialogChecksAndSends()
    {
        const qint64 milk = addIngredient(u"Milk"_s, u"l"_s, 5, 1, 10);
        auto page = showPage<WastageView>();
        QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        // An empty list reads "0-0 of 0", not "1-0 of 0": the first number must not be computed
        // from the page alone.
        QCOMPARE(page->findChild<QLabel *>(u"footerText"_s)->text(), u"Showing 0-0 of 0"_s);
        QCOMPARE(page->findChild<QLabel *>(u"monthlyLoss"_s)->text(), u"₹0"_s);
        QVERIFY(!page->findChild<QLabel *>(u"topItemsHeading"_s));
        std::optional<QCoro::Task<>> opening;
        QWidget *dialog = wastageDialog(page.get(), opening);
        QVERIFY(dialog);
        // No ingredient has been picked in this loop yet, and one message covers both missing
        // parts, so the user is told the same thing whichever is missing.
        for (const QString &quantity : {u"0"_s, u"-2"_s, u"abc"_s, QString()}) {
            typeInto(dialog, u"quantityField"_s, quantity);
            pressButton(dialog, u"saveButton"_s);
            QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Select an ingredient and enter a quantity."_s);
            QVERIFY(dialog->isVisible());
        }
        QCOMPARE(requestsTo(u"POST"_s, u"^/api/wastage$"_s), 0);
        // The entry shows the stock after the name, and choosing it makes the quantity field hint
        // at the ingredient's unit.
        chooseIn(dialog, u"ingredientField"_s, u"Milk (5.0 l)"_s);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"quantityField"_s)->placeholderText(), u"l"_s);
        typeInto(dialog, u"quantityField"_s, u" 1.5 "_s);
        shoot(dialog, u"wastage-dialog"_s);
        pressButton(dialog, u"saveButton"_s);
        await(std::move(*opening));
        // The quantity is trimmed and sent as a number. The reason was not touched, so "Spoilage"
        // is the preset one, and empty notes are sent as an empty text, unlike the optional
        // ingredient fields, which are left out.
        QCOMPARE(lastBody(u"POST"_s, u"^/api/wastage$"_s),
                 QByteArray(u"{\"ingredient_id\":%1,\"quantity\":1.5,\"reason\":\"Spoilage\",\"notes\":\"\"}"_s.arg(milk).toUtf8()));
        QCOMPARE(SnackBar::currentMessage(page.get()), u"Wastage logged successfully."_s);
        // 1.5 × 10 = 15, read again by the page after the save.
        QTRY_COMPARE(page->findChild<QLabel *>(u"monthlyLoss"_s)->text(), u"₹15"_s);

        // Deleting asks, puts the stock back and says so.
        const WastageLog logged = await(c().read(inventoryServiceProvider)->getWastageLogs()).logs.first();
        // The entry comes from the service, so it carries the id the backend gave it, which the
        // delete needs.
        QCoro::Task<> deleting = page->confirmDelete(logged);
        QWidget *confirm = openedBody(page.get(), u"confirm"_s);
        QVERIFY(confirm);
        QCOMPARE(confirm->findChild<QLabel *>(u"confirmMessage"_s)->text(), u"Delete the wastage log for Milk? Stock will be restored."_s);
        pressButton(confirm, u"confirmButton"_s);
        await(std::move(deleting));
        QCOMPARE(SnackBar::currentMessage(page.get()), u"Wastage log deleted and stock restored."_s);
        // Logging took the stock from 5 to 3.5 and deleting puts the 1.5 back. The value is read
        // from the database, so it is the backend that restored it.
        QCOMPARE(serverValue(u"SELECT stock_quantity FROM ingredients WHERE id = ?"_s, {milk}).toDouble(), 5.0);
    }

    // An entry logged offline shows on its card what the backend's entry
    // will: who reported it (the signed-in user) and its cost from the
    // ingredient's unit cost.
    void wastageLoggedOfflineShowsReporterAndCost()
    {
        addIngredient(u"Milk"_s, u"l"_s, 5, 1, 10);
        auto page = showPage<WastageView>();
        QTRY_VERIFY(shownChild<QWidget>(page.get(), u"emptyState"_s));
        std::optional<QCoro::Task<>> opening;
        QWidget *dialog = wastageDialog(page.get(), opening);
        QVERIFY(dialog);
        // The backend stops after the dialog is built, because the form needs the ingredient list.
        // From here on the save has no server to reach.
        server().stop();
        chooseIn(dialog, u"ingredientField"_s, u"Milk (5.0 l)"_s);
        typeInto(dialog, u"quantityField"_s, u"1.5"_s);
        pressButton(dialog, u"saveButton"_s);
        await(std::move(*opening));
        // The same message as online: the user is not asked to treat an offline entry differently.
        QCOMPARE(SnackBar::currentMessage(page.get()), u"Wastage logged successfully."_s);
        // 1.5 × 10 is worked out in the app here, since the backend that would otherwise give the
        // cost is stopped.
        QTRY_COMPARE(shownTexts(page.get(), u"logCost"_s), QStringList{u"₹15.00"_s});
        // The name is read from the sign-in state and not written out, so the check follows
        // whichever account init() signs in.
        QCOMPARE(shownTexts(page.get(), u"logReporter"_s), QStringList{c().read(authStateProvider)->name});
    }
};

BRIVANTA_TEST_MAIN(TestInventoryPages)
#include "tst_inventory_pages.moc"
