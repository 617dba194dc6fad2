// Changing the accent in the brand editor, each change repainting its
// controls and the live preview.
//
//   bench_brand [changes]     (default 500)
//
// The brand editor is shown offscreen at 1366 x 768 over loaded settings. One
// change applies a new colour from the colour picker (the picker's marker
// moves, the accent, the hex field, the dots, the chips, the tiles and the
// preview follow) and renders the page once. It runs beside rendering a bare
// widget of the same size, interleaved, sides alternating, after 20 warm-up
// changes; the figures are the median and the 99th percentile. Aims: a change
// under 8 ms at the median and under 16 ms at the 99th percentile.

#include <cstdio>

#include <QApplication>
#include <QColor>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/admin/providers/brand_customization_provider.h"
#include "features/admin/views/brand_color_picker.h"
#include "features/admin/views/brand_customization_view.h"
#include "support/bench_support.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

constexpr int WarmupChanges = 20;

//! A colour of its own for every change, walking round the hue circle.
QColor brandBenchColour(int change)
{
    return QColor::fromHsv((change * 37) % 360, 120 + (change * 13) % 136, 90 + (change * 29) % 166);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setProgramName("bench_brand");
    dropDebugLines();
    const int changes = std::max(10, countArgument(argc, argv, 500));

    ProviderContainer container;
    container.overrideWith(brandCustomizationProvider, FutureProvider<BrandSettings>{"brandCustomizationProvider", [](Ref) -> QCoro::Task<BrandSettings> {
                                                                                         BrandSettings settings;
                                                                                         settings.primaryColor = u"#3366CC"_s;
                                                                                         co_return settings;
                                                                                     }});
    BrandCustomizationView ours(container);
    ours.resize(1366, 768);
    ours.show();
    settle();
    BrandColorPicker picker(brandBenchColour(0), 0.5);
    picker.resize(300, 180);
    picker.show();
    QWidget bare;
    bare.resize(ours.size());
    bare.show();
    settle();

    std::vector<qint64> ourTimes, bareTimes;
    for (int change = -WarmupChanges; change < changes; ++change) {
        const QColor colour = brandBenchColour(change + WarmupChanges);
        auto ourChange = [&] {
            picker.setColor(colour);
            picker.grab();
            ours.applyPickedColor(picker.color());
            ours.grab();
        };
        auto bareChange = [&] { bare.grab(); };
        qint64 o = 0;
        qint64 b = 0;
        if (change % 2 == 0) {
            o = timed(ourChange);
            b = timed(bareChange);
        } else {
            b = timed(bareChange);
            o = timed(ourChange);
        }
        if (change >= 0) {
            ourTimes.push_back(o);
            bareTimes.push_back(b);
        }
    }
    std::printf("brand editor: %d colour changes at 1366 x 768, %d warm-up\n", changes, WarmupChanges);
    const Stats change = statsOf(ourTimes, 1e6);
    const Stats bareStats = statsOf(bareTimes, 1e6);
    std::printf("%-30s %11s %11s %11s %11s %8s\n", "ms", "ours med", "bare med", "ours p99", "bare p99", "ratio");
    std::printf("%-30s %11.3f %11.3f %11.3f %11.3f %7.2fx\n", "colour change and repaint", change.median, bareStats.median, change.p99,
                bareStats.p99, bareStats.median > 0 ? change.median / bareStats.median : 0.0);
    std::printf("aim: median under 8 ms (%.3f ms, %s), p99 under 16 ms (%.3f ms, %s)\n", change.median, change.median < 8 ? "met" : "missed",
                change.p99, change.p99 < 16 ? "met" : "missed");
    return 0;
}
