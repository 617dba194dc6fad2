// First paint and search keystrokes of the menu grid on a large menu.
//
//   bench_menu-grid [runs] [--dir PATH]     (default 15)
//
// The menu holds 5,000 items. "first paint" builds the menu screen with the
// menu already loaded, shows it in a 849 x 800 window (the cart then sits in
// its sheet, so only the grid is measured) and renders the window once.
// "keystroke" types a 6-character query one character at a time and renders
// the grid after each character. Both run beside a bare QListView over the
// same 5,000 names filtered by a QSortFilterProxyModel, interleaved, after a
// warm-up; the figures are the median and the 99th percentile. Aims: at most
// twice the bare view, and under 16 ms per keystroke. The offline store the
// screen opens lives in the working folder (bench support's rule). Only an
// optimised build gives meaningful figures.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QVBoxLayout>

#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/views/menu_grid_view.h"
#include "support/bench_support.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

constexpr int ItemCount = 5000;
const QString Query = u"masala"_s;

const QStringList Adjectives{u"Smoky"_s, u"Crispy"_s, u"Spicy"_s, u"Creamy"_s, u"Tandoori"_s, u"Garlic"_s, u"Classic"_s, u"Masala"_s};
const QStringList Dishes{u"Paneer Tikka"_s, u"Chicken Wings"_s, u"Veg Biryani"_s, u"Margherita Pizza"_s, u"Butter Chicken"_s,
                         u"Mango Lassi"_s, u"Chocolate Brownie"_s, u"Tomato Soup"_s, u"Fish Curry"_s, u"Latte"_s, u"Dal Makhani"_s};

QList<MenuItem> bigMenu()
{
    QList<MenuItem> items;
    for (int i = 0; i < ItemCount; ++i) {
        MenuItem item;
        item.id = i + 1;
        item.name = u"%1 %2 %3"_s.arg(Adjectives.at(i % Adjectives.size()), Dishes.at(i % Dishes.size())).arg(i);
        item.price = 100 + i % 300;
        item.categoryId = 1 + i % 6;
        item.isAvailable = i % 17 != 0;
        if (i % 3 == 0) {
            item.hasVariations = true;
            item.variations = {MenuItemVariation{i * 10 + 1, u"Regular"_s, 150}, MenuItemVariation{i * 10 + 2, u"Large"_s, 190}};
        }
        items.append(item);
    }
    return items;
}

qint64 elapsedNs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed();
}

//! The application's screen over a container whose menu is already loaded.
class OurSide
{
public:
    OurSide(const QList<MenuItem> &menu, const QString &databases)
    {
        m_container.overrideWith(offlineOrderStoreProvider, Provider<std::shared_ptr<OfflineOrderStore>>{"offlineOrderStoreProvider", [databases](Ref &) {
                                                                                                             return std::make_shared<OfflineOrderStore>(databases);
                                                                                                         }});
        m_container.overrideWith(allMenuItemsProvider, FutureProvider<QList<MenuItem>>{"allMenuItemsProvider", [menu](Ref) -> QCoro::Task<QList<MenuItem>> {
                                                                                           co_return menu;
                                                                                       }});
        m_container.overrideWith(categoriesProvider, FutureProvider<QList<Category>>{"categoriesProvider", [](Ref) -> QCoro::Task<QList<Category>> {
                                                                                         co_return QList<Category>{};
                                                                                     }});
        // Settle the menu once so every run starts from loaded data.
        m_container.read(allMenuItemsProvider);
        while (!m_container.read(allMenuItemsProvider).data)
            QCoreApplication::processEvents();
    }

    qint64 firstPaint()
    {
        QElapsedTimer timer;
        timer.start();
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new MenuGridView(m_container);
        layout->addWidget(m_view);
        m_window->resize(849, 800);
        m_window->show();
        QCoreApplication::processEvents();
        m_window->grab();
        return elapsedNs(timer);
    }

    qint64 keystroke(const QString &text)
    {
        QElapsedTimer timer;
        timer.start();
        m_view->searchBox()->setText(text);
        m_view->grid()->viewport()->repaint();
        return elapsedNs(timer);
    }

    int hits() const { return m_view->model()->rowCount(); }
    void close() { m_window.reset(); }

private:
    ProviderContainer m_container;
    std::unique_ptr<QWidget> m_window;
    MenuGridView *m_view = nullptr;
};

//! A bare list over the same names, filtered by a proxy model.
class BareSide
{
public:
    explicit BareSide(const QList<MenuItem> &menu)
    {
        for (const MenuItem &item : menu)
            m_names.append(item.name);
    }

    qint64 firstPaint()
    {
        QElapsedTimer timer;
        timer.start();
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_search = new QLineEdit;
        layout->addWidget(m_search);
        m_view = new QListView;
        m_source = new QStringListModel(m_names, m_view);
        m_proxy = new QSortFilterProxyModel(m_view);
        m_proxy->setSourceModel(m_source);
        m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        m_view->setModel(m_proxy);
        m_view->setUniformItemSizes(true);
        layout->addWidget(m_view);
        QObject::connect(m_search, &QLineEdit::textChanged, m_proxy, &QSortFilterProxyModel::setFilterFixedString);
        m_window->resize(849, 800);
        m_window->show();
        QCoreApplication::processEvents();
        m_window->grab();
        return elapsedNs(timer);
    }

    qint64 keystroke(const QString &text)
    {
        QElapsedTimer timer;
        timer.start();
        m_search->setText(text);
        m_view->viewport()->repaint();
        return elapsedNs(timer);
    }

    int hits() const { return m_proxy->rowCount(); }
    void close() { m_window.reset(); }

private:
    QStringList m_names;
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_search = nullptr;
    QListView *m_view = nullptr;
    QStringListModel *m_source = nullptr;
    QSortFilterProxyModel *m_proxy = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setProgramName("bench_menu-grid");
    dropDebugLines();
    const int runs = std::max(3, countArgument(argc, argv, 15));
    WorkFolder folder("menu-grid", dirArgument(argc, argv));
    const QList<MenuItem> menu = bigMenu();
    OurSide ours(menu, folder.filePath(u"databases"_s));
    BareSide bare(menu);

    std::vector<qint64> ourPaint, barePaint, ourKeys, bareKeys;
    int ourHits = 0;
    int bareHits = 0;
    for (int run = -2; run < runs; ++run) { // two warm-up runs
        const bool keep = run >= 0;
        const qint64 b = bare.firstPaint();
        const qint64 o = ours.firstPaint();
        if (keep) {
            barePaint.push_back(b);
            ourPaint.push_back(o);
        }
        for (int n = 1; n <= Query.size(); ++n) {
            const qint64 bk = bare.keystroke(Query.left(n));
            const qint64 ok = ours.keystroke(Query.left(n));
            if (keep) {
                bareKeys.push_back(bk);
                ourKeys.push_back(ok);
            }
        }
        ourHits = ours.hits();
        bareHits = bare.hits();
        bare.close();
        ours.close();
    }
    if (ourHits != bareHits)
        die(u"the grid shows %1 items for the query, the bare list %2"_s.arg(ourHits).arg(bareHits));

    const Stats keys = statsOf(ourKeys, 1e6);
    std::printf("bench_menu-grid: %d items, %d runs, query \"%s\" (%d hits), folder %s\n", ItemCount, runs, qPrintable(Query),
                ourHits, qPrintable(folder.path()));
    printComparisonHeader("ms");
    bool within = printComparison("first paint", statsOf(ourPaint, 1e6), statsOf(barePaint, 1e6), 2.0);
    within = printComparison("per keystroke", keys, statsOf(bareKeys, 1e6), 2.0) && within;
    std::printf("per keystroke: median %.2f ms, p99 %.2f ms (aim < 16 ms%s)\n", keys.median, keys.p99, keys.median < 16 ? "" : ", ABOVE");
    within = within && keys.median < 16;
    std::printf("%s\n", within ? "all within their aims" : "SOME ABOVE THEIR AIMS");
    return 0;
}
