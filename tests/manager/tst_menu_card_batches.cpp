// The menu page over a long menu: cards are built a batch at a time as the
// list is scrolled, every row stays reachable, the cards of a replaced list
// are freed, and search and the category filter work on the whole list, not
// on the cards built so far.

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "core/widgets/tone_widgets.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/views/menu_item_management_view.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

//! Rows added to the demo menu: "Batch Dish 000" to "Batch Dish 299", the
//! even ones in "Even Plates", the odd ones in "Odd Plates".
constexpr int batchDishes = 300;

QString batchDishName(int n)
{
    return u"Batch Dish %1"_s.arg(n, 3, 10, QLatin1Char('0'));
}

} // namespace

class TestMenuCardBatches : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<Terminal> m_terminal;
    std::unique_ptr<QWidget> m_window;
    //! The demo menu's own names, before the batch dishes were added.
    QStringList m_demoNames;

    ProviderContainer &c() { return m_terminal->c(); }

    MenuItemManagementView *showPage(int width = 1366, int height = 768)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new MenuItemManagementView(c());
        layout->addWidget(page);
        m_window->resize(width, height);
        m_window->show();
        await(c().future(managedCategoriesProvider));
        await(c().future(managedMenuItemsProvider));
        return page;
    }

    static QScrollBar *listBar(MenuItemManagementView *page)
    {
        return page->findChild<QScrollArea *>(u"listArea"_s)->verticalScrollBar();
    }

    //! The names on the cards built so far.
    static QStringList cardNames(MenuItemManagementView *page)
    {
        QStringList out;
        for (QWidget *card : page->cards())
            out << card->findChild<QLabel *>(u"itemName"_s)->text();
        return out;
    }

    //! Scrolls to the end until every row has its card; each scroll near the
    //! end must build more.
    static void scrollToTheEnd(MenuItemManagementView *page)
    {
        QScrollBar *bar = listBar(page);
        while (page->cards().size() < page->cardCount()) {
            const qsizetype before = page->cards().size();
            bar->setValue(bar->maximum());
            QTRY_VERIFY2(page->cards().size() > before, qPrintable(u"stuck at %1 of %2"_s.arg(before).arg(page->cardCount())));
        }
    }

    //! The menu cards alive under the page once deferred deletes have run.
    static qsizetype aliveCards(MenuItemManagementView *page)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return page->findChildren<QWidget *>(u"menuItemCard"_s).size();
    }

    void chooseCategory(MenuItemManagementView *page, const QString &name)
    {
        for (ToneButton *chip : page->chips()) {
            if (chip->text() == name) {
                QTest::mouseClick(chip, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(u"no chip "_s + name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        m_backend = std::make_unique<TestBackend>();
        const Database &db = m_backend->server().database();
        const qint64 tenant = m_backend->seed().tenantId;
        const qint64 branch = m_backend->mainBranchId();
        QSqlQuery demo = db.exec(u"SELECT name FROM menu_items WHERE branch_id = ?"_s, {branch});
        while (demo.next())
            m_demoNames << demo.value(0).toString();
        QVERIFY(!m_demoNames.isEmpty());
        const qint64 even = db.insert(u"INSERT INTO categories (tenant_id, branch_id, name, slug, sort_order) VALUES (?, ?, 'Even Plates', 'even-plates', 90)"_s,
                                      {tenant, branch});
        const qint64 odd = db.insert(u"INSERT INTO categories (tenant_id, branch_id, name, slug, sort_order) VALUES (?, ?, 'Odd Plates', 'odd-plates', 91)"_s,
                                     {tenant, branch});
        for (int n = 0; n < batchDishes; ++n) {
            const QString name = batchDishName(n);
            db.exec(u"INSERT INTO menu_items (tenant_id, branch_id, category_id, name, slug, price, is_available, sort_order)"
                    " VALUES (?, ?, ?, ?, ?, ?, 1, ?)"_s,
                    {tenant, branch, n % 2 == 0 ? even : odd, name, name.toLower().replace(u' ', u'-'), 100 + n, 1000 + n});
        }
    }

    void init() { m_terminal = std::make_unique<Terminal>(*m_backend, demo::ManagerEmail); }

    void cleanup()
    {
        m_window.reset();
        m_terminal.reset();
    }

    void cleanupTestCase() { m_backend.reset(); }

    // A batch at once; each scroll near the end builds the next, until every
    // row of the menu has its card, in the list's order, each once.
    void cardsComeInBatchesUntilEveryRowIsReachable_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("grid 1366") << 1366 << 768;
        QTest::newRow("grid 850") << 850 << 900;
        QTest::newRow("list 420") << 420 << 860;
    }

    void cardsComeInBatchesUntilEveryRowIsReachable()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        auto *page = showPage(width, height);
        const QList<JsonMap> rows = await(c().future(managedMenuItemsProvider));
        QCOMPARE(rows.size(), m_demoNames.size() + batchDishes);
        QTRY_COMPARE(page->listState(), ListState::Data);
        QCOMPARE(page->cardCount(), rows.size());
        QCOMPARE(page->showsGrid(), width >= 850);
        // Let any queued build run: the first screen needs no more than a batch.
        QTest::qWait(0);
        QCOMPARE(page->cards().size(), CardPage::cardBatch);
        QCOMPARE(aliveCards(page), CardPage::cardBatch);

        scrollToTheEnd(page);
        QStringList expected;
        for (const JsonMap &row : rows)
            expected << row.value(u"name"_s).toString();
        QCOMPARE(cardNames(page), expected);
        QCOMPARE(aliveCards(page), rows.size());
        QCOMPARE(m_window->size(), QSize(width, height));
    }

    // Renders again and again (the list read again after each save, a new
    // search) free the cards they replace; a list read again keeps the cards
    // the user had reached and where the list was scrolled.
    void rendersFreeTheCardsTheyReplace()
    {
        auto *page = showPage();
        QTRY_COMPARE(page->listState(), ListState::Data);
        QScrollBar *bar = listBar(page);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(page->cards().size(), 2 * CardPage::cardBatch);
        const int reached = 2 * CardPage::cardBatch;
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(bar->value() > 0);
        const int scrolled = bar->value();

        for (int round = 0; round < 4; ++round) {
            c().invalidate(managedMenuItemsProvider);
            await(c().future(managedMenuItemsProvider));
            QTRY_COMPARE(aliveCards(page), reached);
            QCOMPARE(page->cards().size(), reached);
            QTRY_COMPARE(bar->value(), scrolled);
        }
        for (int round = 0; round < 4; ++round) {
            page->searchField()->setText(u"batch"_s);
            QCOMPARE(aliveCards(page), CardPage::cardBatch);
            QCOMPARE(bar->value(), 0);
            page->searchField()->clear();
            QCOMPARE(aliveCards(page), CardPage::cardBatch);
        }
    }

    // Search and the category chips narrow the whole list, cards built or
    // not: exactly the matching rows, in order, and nothing else.
    void searchAndCategoryShowExactlyTheMatches_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("expected");
        QStringList tens;
        QStringList evenHundreds;
        QStringList odd;
        QStringList all;
        for (int n = 0; n < batchDishes; ++n) {
            all << batchDishName(n);
            if (n >= 10 && n <= 19)
                tens << batchDishName(n);
            if (n >= 100 && n <= 199 && n % 2 == 0)
                evenHundreds << batchDishName(n);
            if (n % 2 == 1)
                odd << batchDishName(n);
        }
        QTest::newRow("search, any case") << u"dISH 01"_s << QString() << tens;
        QTest::newRow("search in a category") << u"Batch Dish 1"_s << u"Even Plates"_s << evenHundreds;
        QTest::newRow("category alone, past the first batches") << QString() << u"Odd Plates"_s << odd;
        QTest::newRow("every batch dish") << u"batch dish"_s << QString() << all;
        QTest::newRow("the last row only") << u"dish 299"_s << QString() << QStringList{batchDishName(299)};
        QTest::newRow("a name in another category") << u"batch dish 002"_s << u"Odd Plates"_s << QStringList();
        QTest::newRow("no such dish") << u"zzz no such dish"_s << QString() << QStringList();
    }

    void searchAndCategoryShowExactlyTheMatches()
    {
        QFETCH(QString, search);
        QFETCH(QString, category);
        QFETCH(QStringList, expected);
        auto *page = showPage();
        QTRY_COMPARE(page->listState(), ListState::Data);
        QTRY_VERIFY(!page->chips().isEmpty());
        chooseCategory(page, category.isEmpty() ? u"All"_s : category);
        page->searchField()->setText(search);
        if (expected.isEmpty()) {
            QCOMPARE(page->listState(), ListState::Empty);
            return;
        }
        QCOMPARE(page->cardCount(), expected.size());
        QVERIFY(page->cards().size() <= CardPage::cardBatch);
        scrollToTheEnd(page);
        QCOMPARE(cardNames(page), expected);
    }
};

BRIVANTA_TEST_MAIN(TestMenuCardBatches)
#include "tst_menu_card_batches.moc"
