// First paint and search keystrokes of the menu grid on a large menu.
//
//   bench_menu-grid [runs] [--dir PATH]     (default 15)
//
// The menu holds 5,000 items with photos: web addresses whose downloaded
// copies sit in the terminal's menu image cache (48 JPEG photos of 640 x 480
// written there first, as the POS cache would have fetched them), so the
// cards take the application's real photo path; a first visit, untimed,
// leaves them decoded in the screens' image cache. "first paint" builds the menu
// screen with the menu already loaded, shows it in a 849 x 800 window (the
// cart then sits in its sheet, so only the grid is measured) and renders the
// window once. "keystroke" types a 6-character query one character at a time;
// each character is timed through the grid's layout and a paint of the
// window. Both run beside a bare QListView in the same grid over the same
// 5,000 names and photos (decoded once, drawn scaled by the view), filtered by
// a QSortFilterProxyModel. Both sides wear the application's theme. Each run alternates which side goes first, after
// two warm-up runs; the figures are the median and the 99th percentile. Aims:
// at most twice the bare view, and a keystroke's 99th percentile under 16 ms.
// The offline store and the photos live in the working folder (bench
// support's rule). Only an optimised build gives meaningful figures.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QVBoxLayout>

#include "core/storage/offline_order_store.h"
#include "core/theme/app_theme.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/widgets/image_cache.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "features/pos/views/menu_grid_view.h"
#include "support/bench_support.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

constexpr int ItemCount = 5000;
constexpr int PhotoCount = 48;
const QSize GridCell(203, 254);
const QString Query = u"masala"_s;

const QStringList Adjectives{u"Smoky"_s, u"Crispy"_s, u"Spicy"_s, u"Creamy"_s, u"Tandoori"_s, u"Garlic"_s, u"Classic"_s, u"Masala"_s};
const QStringList Dishes{u"Paneer Tikka"_s, u"Chicken Wings"_s, u"Veg Biryani"_s, u"Margherita Pizza"_s, u"Butter Chicken"_s,
                         u"Mango Lassi"_s, u"Chocolate Brownie"_s, u"Tomato Soup"_s, u"Fish Curry"_s, u"Latte"_s, u"Dal Makhani"_s};

QString photoAddress(int item)
{
    return u"https://photos.example.test/menu/%1.jpg"_s.arg(item % PhotoCount);
}

//! A photo as a camera would give it: large, with detail a scaler must read.
QImage fixturePhoto(int n)
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 640, 480);
    fill.setColorAt(0, QColor::fromHsv((n * 37) % 360, 160, 220));
    fill.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), fill);
    p.setPen(QPen(Qt::white, 6));
    for (int k = 0; k < 12; ++k)
        p.drawEllipse(QPoint(60 + k * 47, 240 + (k % 3) * 40), 30 + k * 3, 20 + n % 30);
    return image;
}

//! The photos as the POS cache keeps its downloads: one file per address,
//! named by the cache, in its folder.
void writePhotoFixture(const QString &folder)
{
    if (!QDir().mkpath(folder))
        die(u"cannot make the photo folder %1"_s.arg(folder));
    for (int n = 0; n < PhotoCount; ++n) {
        const QString file = QDir(folder).filePath(OfflinePosCacheService::imageFileName(photoAddress(n)));
        if (!fixturePhoto(n).save(file, "JPG", 85))
            die(u"cannot write the photo %1"_s.arg(file));
    }
}

//! What one keystroke costs on screen: the text set, the view's items laid
//! out (the layout it would run from its timer), the window painted.
qint64 typeAndPaint(QLineEdit *search, QAbstractItemView *view, QWidget *window, const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    search->setText(text);
    view->doItemsLayout();
    window->repaint();
    return timer.nsecsElapsed();
}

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
        item.imagePath = photoAddress(i);
        if (i % 3 == 0) {
            item.hasVariations = true;
            item.variations = {MenuItemVariation{i * 10 + 1, u"Regular"_s, 150}, MenuItemVariation{i * 10 + 2, u"Large"_s, 190}};
        }
        items.append(item);
    }
    return items;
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
        // The photos the downloads would have left, decoded into the screens'
        // image cache by a first visit: the screen shown and painted until
        // every photo it asked for is in.
        writePhotoFixture(m_container.read(offlinePosCacheServiceProvider)->imageCacheDirectory());
        for (int n = 0; n < PhotoCount; ++n) {
            if (QImage(photoFile(n)).isNull())
                die(u"a fixture photo did not decode"_s);
        }
        auto images = m_container.read(imageCacheProvider);
        firstPaint();
        QElapsedTimer waited;
        waited.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            m_window->grab();
            if (waited.elapsed() > 60000)
                die(u"the first visit's photos did not decode"_s);
        } while (images->pendingLoads() > 0);
        close();
    }

    QString photoFile(int n) { return *menuImageSource(m_container, photoAddress(n)).localFile; }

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
        return timer.nsecsElapsed();
    }

    qint64 keystroke(const QString &text) { return typeAndPaint(m_view->searchBox(), m_view->grid(), m_window.get(), text); }

    int hits() const { return m_view->model()->rowCount(); }
    void close() { m_window.reset(); }

private:
    ProviderContainer m_container;
    std::unique_ptr<QWidget> m_window;
    MenuGridView *m_view = nullptr;
};

//! The names with their photos, decoded once.
class BarePhotoModel : public QStringListModel
{
public:
    BarePhotoModel(const QStringList &names, const QList<QImage> &photos, QObject *parent)
        : QStringListModel(names, parent)
        , m_photos(photos)
    {
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DecorationRole && index.isValid())
            return m_photos.at(index.row() % m_photos.size());
        return QStringListModel::data(index, role);
    }

private:
    QList<QImage> m_photos;
};

//! A bare grid over the same names and photos, filtered by a proxy model.
class BareSide
{
public:
    BareSide(const QList<MenuItem> &menu, const std::function<QString(int)> &photoFile)
    {
        for (const MenuItem &item : menu)
            m_names.append(item.name);
        for (int n = 0; n < PhotoCount; ++n)
            m_photos.append(QImage(photoFile(n)));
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
        m_view->setViewMode(QListView::IconMode);
        m_view->setMovement(QListView::Static);
        m_view->setResizeMode(QListView::Adjust);
        m_view->setGridSize(GridCell);
        m_view->setIconSize(QSize(187, 142));
        m_source = new BarePhotoModel(m_names, m_photos, m_view);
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
        return timer.nsecsElapsed();
    }

    qint64 keystroke(const QString &text) { return typeAndPaint(m_search, m_view, m_window.get(), text); }

    int hits() const { return m_proxy->rowCount(); }
    void close() { m_window.reset(); }

private:
    QStringList m_names;
    QList<QImage> m_photos;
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
    // The application's look (style, palette, fonts), as the screen is shown.
    AppTheme::apply(app);
    dropDebugLines();
    const int runs = std::max(3, countArgument(argc, argv, 15));
    WorkFolder folder("menu-grid", dirArgument(argc, argv));
    const QList<MenuItem> menu = bigMenu();
    OurSide ours(menu, folder.filePath(u"databases"_s));
    BareSide bare(menu, [&ours](int n) { return ours.photoFile(n); });

    std::vector<qint64> ourPaint, barePaint, ourKeys, bareKeys;
    int ourHits = 0;
    int bareHits = 0;
    for (int run = -2; run < runs; ++run) { // two warm-up runs
        const bool keep = run >= 0;
        // Which side goes first alternates, so neither always meets the
        // caches and the disk the other warmed. The events a side leaves
        // behind (a repaint its view asked for after the frame) are run
        // before the other side is timed: the second side's own event
        // processing would otherwise paint the first side's window.
        qint64 b = 0;
        qint64 o = 0;
        inTurn(run + 2, [&] {
            o = ours.firstPaint();
            settle();
        }, [&] {
            b = bare.firstPaint();
            settle();
        });
        if (keep) {
            barePaint.push_back(b);
            ourPaint.push_back(o);
        }
        for (int n = 1; n <= Query.size(); ++n) {
            qint64 bk = 0;
            qint64 ok = 0;
            inTurn(run + 2, [&] {
                ok = ours.keystroke(Query.left(n));
                settle();
            }, [&] {
                bk = bare.keystroke(Query.left(n));
                settle();
            });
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
    std::printf("per keystroke: median %.2f ms, p99 %.2f ms (aim: p99 < 16 ms%s)\n", keys.median, keys.p99, keys.p99 < 16 ? "" : ", ABOVE");
    within = within && keys.p99 < 16;
    std::printf("%s\n", within ? "all within their aims" : "SOME ABOVE THEIR AIMS");
    return 0;
}
