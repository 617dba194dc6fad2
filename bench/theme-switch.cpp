// Cost of a theme switch: from the toggle to the whole window painted again.
//
//   bench_theme-switch [runs] [--dir PATH]     (default 20 runs)
//
// The stand-in runs in this process on its own thread with the demo data; an
// admin's shell (1366x768, offscreen) shows a page after its lists arrived.
// Each run switches the theme once and paints the whole window (a grab):
//
//   ours   the application's switch (the theme toggle, the palette and the
//          restyle of every themed widget as the application window does it)
//          on the shell showing the page.
//   bare   a window of as many plain labels as the shell holds widgets: a
//          palette set on the application, then the same paint.
//
// Pages measured: Offers and Reservations (the heaviest) and the orders page.
// Aim: under 100 ms median on every page (the bare side shows what the same
// number of widgets costs at least). Runs alternate which side goes first,
// after a warm-up run; medians and 99th percentiles.

#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/feature_registration.h"
#include "app/admin_drawer_items.h"
#include "app/role_shells.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "server/seed/demo_seeder.h"
#include "support/bench_support.h"
#include "support/bench_terminal.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

//! Lets the page load: events for a while (its lists come from the stand-in).
void runEventsFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    setProgramName("bench_theme-switch");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    dropDebugLines();
    const int runs = countArgument(argc, argv, 20);
    WorkFolder work("theme-switch", dirArgument(argc, argv));
    QDir(work.path()).mkpath(u"store"_s);

    Terminal terminal(work.filePath(u"store"_s), {}, server::demo::AdminEmail);
    ProviderContainer &c = terminal.container();
    registerFeatures(c);
    AppTheme::setThemeMode(ThemeMode::Light);
    AppTheme::apply(app);
    // What the application window does on every switch.
    c.watch(themeModeProvider, &app, [&app](ThemeMode mode) {
        AppTheme::setThemeMode(mode);
        AppTheme::apply(app);
    });

    AdminShell shell(c);
    shell.resize(1366, 768);
    shell.show();
    runEventsFor(500);

    std::printf("Theme switch to the window painted again (ms), admin shell 1366x768 offscreen, %d runs after a warm-up\n", runs);
    bool allWithinAim = true;
    for (const QString &pageId : {u"offers"_s, u"reservations"_s, u"orders"_s}) {
        int position = -1;
        for (int i = 0; i < shell.visibleItems().size(); ++i) {
            if (shell.visibleItems().at(i).id == pageId)
                position = i;
        }
        if (position < 0)
            die(u"no page \"%1\" for the admin"_s.arg(pageId));
        c.set(adminShellIndexProvider, position);
        runEventsFor(1500);
        settle();

        const int widgets = int(shell.findChildren<QWidget *>().size());
        QWidget bareWindow;
        bareWindow.resize(1366, 768);
        auto *column = new QVBoxLayout(&bareWindow);
        for (int i = 0; i < widgets; ++i)
            column->addWidget(new QLabel(u"Label %1"_s.arg(i), &bareWindow));
        bareWindow.show();
        QCoreApplication::processEvents();
        const QPalette palettes[2] = {AppTheme::lightPalette(), AppTheme::darkPalette()};
        int bareTurn = 0;

        std::vector<qint64> ours;
        std::vector<qint64> bare;
        for (int run = 0; run <= runs; ++run) {
            const auto ourSwitch = [&] {
                return timed([&] {
                    toggleThemeMode(c);
                    (void)shell.grab();
                });
            };
            const auto bareSwitch = [&] {
                return timed([&] {
                    bareTurn = 1 - bareTurn;
                    QApplication::setPalette(palettes[bareTurn]);
                    (void)bareWindow.grab();
                });
            };
            qint64 a = 0;
            qint64 b = 0;
            if (run % 2 == 0) {
                a = ourSwitch();
                settle();
                b = bareSwitch();
            } else {
                b = bareSwitch();
                settle();
                a = ourSwitch();
            }
            settle();
            if (run > 0) {
                ours.push_back(a);
                bare.push_back(b);
            }
        }
        // The application's palette again before the next page.
        AppTheme::apply(app);
        const Stats mine = statsOf(ours, 1e6);
        const Stats least = statsOf(bare, 1e6);
        std::printf("  %-13s %5d widgets   ours median %7.1f  p99 %7.1f   bare median %7.1f  p99 %7.1f   ratio %5.2f   (aim: ours median under 100 ms)\n",
                    qPrintable(pageId), widgets, mine.median, mine.p99, least.median, least.p99, least.median > 0 ? mine.median / least.median : 0.0);
        allWithinAim = allWithinAim && mine.median < 100.0;
    }
    std::printf("every page under 100 ms median: %s\n", allWithinAim ? "yes" : "no");
    return 0;
}
