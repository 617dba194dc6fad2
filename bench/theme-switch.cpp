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
//   bare   a plain copy of the shell's widget tree as it stands on the page:
//          as many widgets, nested the same way, at the same places and sizes,
//          hidden where the shell's are, the labels, buttons and fields with
//          their texts. A new palette set on that window, every widget of it
//          polished again by the application's style, then the same paint.
//
// Pages measured: Offers and Reservations (the heaviest) and the orders page.
// Aim: under 100 ms median on every page (the bare side shows what a tree of
// that size costs at least; the ratio is printed beside it). Runs alternate
// which side goes first, after a warm-up run; medians and 99th percentiles.

#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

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

//! A plain widget standing for `source` under `parent`, and the same for each
//! of its child widgets (windows of their own left out); counts what it made.
QWidget *plainCopyOf(const QWidget *source, QWidget *parent, int &made)
{
    QWidget *copy = nullptr;
    if (const auto *label = qobject_cast<const QLabel *>(source)) {
        auto *plain = new QLabel(label->text(), parent);
        plain->setWordWrap(label->wordWrap());
        plain->setAlignment(label->alignment());
        copy = plain;
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(source)) {
        copy = new QPushButton(button->text(), parent);
    } else if (const auto *field = qobject_cast<const QLineEdit *>(source)) {
        copy = new QLineEdit(field->text(), parent);
    } else {
        copy = new QWidget(parent);
    }
    ++made;
    copy->setGeometry(source->geometry());
    if (parent && source->isHidden())
        copy->hide();
    for (QObject *child : source->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow())
            plainCopyOf(widget, copy, made);
    }
    return copy;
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
    struct
    {
        QString page;
        int widgets = 0;
        double ours = 0;
        double bare = 0;
    } heaviest;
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

        int copied = 0;
        std::unique_ptr<QWidget> bareWindow(plainCopyOf(&shell, nullptr, copied));
        const int widgets = copied - 1; // the shell's widgets, beside its window
        bareWindow->show();
        settle();
        const QPalette palettes[2] = {AppTheme::lightPalette(), AppTheme::darkPalette()};
        const QList<QWidget *> bareTree = bareWindow->findChildren<QWidget *>() << bareWindow.get();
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
                    // Its own palette: the application's stays the shell's.
                    bareWindow->setPalette(palettes[bareTurn]);
                    QStyle *style = QApplication::style();
                    for (QWidget *w : bareTree) {
                        style->unpolish(w);
                        style->polish(w);
                    }
                    (void)bareWindow->grab();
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
        if (mine.median > heaviest.ours)
            heaviest = {pageId, widgets, mine.median, least.median};
    }
    // The page whose switch took longest is the one the aim is held to.
    std::printf("heaviest page: %s (%d widgets), ours median %.1f ms, bare median %.1f ms, ratio %.2f; aim under 100 ms median: %s\n",
                qPrintable(heaviest.page), heaviest.widgets, heaviest.ours, heaviest.bare, heaviest.bare > 0 ? heaviest.ours / heaviest.bare : 0.0,
                heaviest.ours < 100.0 ? "met" : "missed");
    std::printf("every page under 100 ms median: %s\n", allWithinAim ? "yes" : "no");
    return 0;
}
