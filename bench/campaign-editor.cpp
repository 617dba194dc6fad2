// Opening the campaign editor on a large menu, and ticking an item in it.
//
//   bench_campaign-editor [runs]     (default 15)
//
// The menu holds 5,000 items. "open" builds the campaign editor for a new
// campaign over the menu (both item pickers filled), shows it and renders it
// once. "tick" ticks one more item in the eligible picker and repaints the
// picker. Both run beside a bare dialog holding two list views over the same
// 5,000 rows with tick boxes, interleaved, after two warm-up runs; the figures
// are the median and the 99th percentile. Aims: at most twice the bare dialog,
// and a tick under 16 ms. Only an optimised build gives meaningful figures.

#include <cstdio>

#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "features/promotions/views/campaign_editor.h"
#include "support/bench_support.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

constexpr int ItemCount = 5000;
constexpr int TicksPerRun = 10;

QList<MenuItem> bigMenu()
{
    QList<MenuItem> items;
    items.reserve(ItemCount);
    for (int i = 0; i < ItemCount; ++i) {
        MenuItem item;
        item.id = i + 1;
        item.name = u"Dish %1"_s.arg(i + 1);
        item.price = 100 + i % 300;
        items.append(item);
    }
    return items;
}

class OurSide
{
public:
    explicit OurSide(QList<MenuItem> menu)
        : m_menu(std::move(menu))
    {
    }

    void open()
    {
        // The editor's body as its modal form shows it, sized as the bare dialog.
        m_editor = std::make_unique<CampaignEditor>(m_container, std::nullopt, m_menu);
        m_editor->resize(760, 820);
        m_editor->show();
        QCoreApplication::processEvents();
        m_editor->grab();
    }

    void tick(qint64 id)
    {
        m_editor->eligiblePicker()->setTicked(id, true);
        m_editor->eligiblePicker()->list()->viewport()->repaint();
    }

    void close() { m_editor.reset(); }

private:
    QList<MenuItem> m_menu;
    ProviderContainer m_container;
    std::unique_ptr<CampaignEditor> m_editor;
};

class BareSide
{
public:
    explicit BareSide(QList<MenuItem> menu)
        : m_menu(std::move(menu))
    {
    }

    void open()
    {
        m_dialog = std::make_unique<QDialog>();
        auto *column = new QVBoxLayout(m_dialog.get());
        for (int list = 0; list < 2; ++list) {
            auto *model = new QStandardItemModel(m_dialog.get());
            QList<QStandardItem *> rows;
            rows.reserve(m_menu.size());
            for (const MenuItem &item : m_menu) {
                auto *row = new QStandardItem(item.name + u"\n₹"_s + QString::number(item.price, 'f', 2));
                row->setCheckable(true);
                row->setData(item.id, Qt::UserRole);
                rows.append(row);
            }
            model->invisibleRootItem()->appendRows(rows);
            auto *view = new QListView(m_dialog.get());
            view->setUniformItemSizes(true);
            view->setModel(model);
            view->setMaximumHeight(180);
            column->addWidget(view);
            if (list == 0) {
                m_model = model;
                m_view = view;
            }
        }
        m_dialog->resize(760, 820);
        m_dialog->show();
        QCoreApplication::processEvents();
        m_dialog->grab();
    }

    void tick(qint64 id)
    {
        m_model->item(int(id - 1))->setCheckState(Qt::Checked);
        m_view->viewport()->repaint();
    }

    void close() { m_dialog.reset(); }

private:
    QList<MenuItem> m_menu;
    std::unique_ptr<QDialog> m_dialog;
    QStandardItemModel *m_model = nullptr;
    QListView *m_view = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setProgramName("bench_campaign-editor");
    dropDebugLines();
    const int runs = std::max(3, countArgument(argc, argv, 15));
    const QList<MenuItem> menu = bigMenu();
    OurSide ours(menu);
    BareSide bare(menu);
    std::vector<qint64> ourOpen, bareOpen, ourTicks, bareTicks;
    for (int run = -2; run < runs; ++run) { // two warm-up runs
        const bool keep = run >= 0;
        qint64 b = 0;
        qint64 o = 0;
        inTurn(run, [&] { o = timed([&] { ours.open(); }); }, [&] { b = timed([&] { bare.open(); }); });
        if (keep) {
            bareOpen.push_back(b);
            ourOpen.push_back(o);
        }
        for (int t = 0; t < TicksPerRun; ++t) {
            const qint64 id = 1 + ((run + 2) * 397 + t * 487) % ItemCount;
            qint64 bt = 0;
            qint64 ot = 0;
            inTurn(run, [&] { ot = timed([&] { ours.tick(id); }); }, [&] { bt = timed([&] { bare.tick(id); }); });
            if (keep) {
                bareTicks.push_back(bt);
                ourTicks.push_back(ot);
            }
        }
        settle();
        bare.close();
        ours.close();
        settle();
    }
    std::printf("campaign editor: %d menu items in each picker, %d runs, %d ticks a run\n", ItemCount, runs, TicksPerRun);
    printComparisonHeader("ms");
    printComparison("open (both pickers filled)", statsOf(ourOpen, 1e6), statsOf(bareOpen, 1e6), 2.0);
    const Stats tick = statsOf(ourTicks, 1e6);
    printComparison("tick an item", tick, statsOf(bareTicks, 1e6), 2.0);
    std::printf("tick under 16 ms: median %.3f ms, p99 %.3f ms (%s)\n", tick.median, tick.p99, tick.p99 < 16 ? "met" : "missed");
    return 0;
}
