// Theme mode, colours, breakpoints and the stored theme choice; widgets and
// charts that follow a switch without being built again.

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QValueAxis>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

#include "app/brivanta_app.h"
#include "core/theme/app_theme.h"
#include "core/theme/chart_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "core/theme/theme_style.h"
#include "core/updates/app_updates_settings_view.h"
#include "core/widgets/tone_widgets.h"
#include "shared/widgets/stat_tile.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;

// Checks the app's theme: its fonts, breakpoints, colours and stored mode, and that widgets and
// charts already on screen follow a switch. Qt Test runs init() and cleanup() around each test
// function, and around each row where a function of the same name ending in _data fills a table.
// The mode and the platform override sit in static state of AppTheme that outlives each test's
// app, so cleanup() puts them back. Tests that look at drawn colours first call setThemeMode() and
// then AppTheme::apply() on the application, in that order.
class TestTheme : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app, which is built on a reference to it, so that it is also destroyed
    // after the app if the test object goes away first.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    // Runs before every row too, so nothing a row stores reaches the next one. The "nothing
    // stored" row of load() depends on that, since the rows before it write the same key.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
    }

    // Qt Test calls this after a failed check as well, so a test that stops halfway does not leave
    // its mode to the next. The app goes before the backend it refers to.
    void cleanup()
    {
        m_app.reset();
        m_backend.reset();
        AppTheme::setThemeMode(ThemeMode::System);
        AppTheme::overrideSystemDark(std::nullopt);
    }

    // The app's texts with emoji draw them with a font that has them, not as
    // the UI font's missing-glyph box.
    void emojiDrawWithAFontThatHasThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("emoji");
        // The second column is the whole code point as a number, because an emoji beyond U+FFFF
        // takes two QChars in the text.
        QTest::newRow("order placed") << QStringLiteral("Order placed successfully! 🍽️") << uint(0x1F37D);
        QTest::newRow("new items") << QStringLiteral("🆕 New Items") << uint(0x1F195);
    }

    void emojiDrawWithAFontThatHasThem()
    {
        QFETCH(QString, text);
        QFETCH(uint, emoji);
        if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
            QSKIP("no emoji font installed (scripts/setup installs one)");
        // Fonts are chosen for each piece of text during layout, so the text has to be laid out
        // before glyphRuns() can tell which fonts were used. The single line has no width set and
        // takes the whole text.
        QTextLayout layout(text, AppTheme::font(14, QFont::Bold));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool drawn = false;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            // One run is enough: the words around the emoji come from another font, whose runs may
            // well not have the character.
            if (run.rawFont().supportsCharacter(emoji))
                drawn = true;
        }
        QVERIFY(drawn);
    }

    // Letters, digits and spaces come from the UI font or the system's
    // sans-serif, never from the emoji font that only stands behind them: with
    // that font in front, figures read in bitmap digits and every word gap is
    // an emoji's width. Run with and without the embedded UI font.
    void plainTextNeverDrawsFromTheEmojiFont_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("emojiGlyphs");
        QTest::newRow("money") << QStringLiteral("₹ 10.7K") << 0;
        QTest::newRow("words") << QStringLiteral("Place Order") << 0;
        QTest::newRow("quantity") << QStringLiteral("1,234.500 kg 0.0005") << 0;
        QTest::newRow("before an emoji") << QStringLiteral("Order placed successfully! 🍽️") << 2; // the emoji and its variation selector
    }

    void plainTextNeverDrawsFromTheEmojiFont()
    {
        QFETCH(QString, text);
        QFETCH(int, emojiGlyphs);
        // The same font serves the layout and the word gap check at the end, where the limit of 14
        // * 0.5 = 7 is half the size asked for here.
        const QFont font = AppTheme::font(14);
        const QString families = font.families().join(QStringLiteral(", "));
        // Must come before the next check, as constFirst() may not be called on an empty list.
        QVERIFY(!font.families().isEmpty());
        QVERIFY2(!font.families().constFirst().contains(QStringLiteral("Emoji")), qPrintable(families));
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // The limit holds for each run. With 0, a single glyph from an emoji font fails. With 2,
        // the emoji and its variation selector pass, but a run that also took in the space before
        // them would have three glyphs and fail.
        for (const QGlyphRun &run : layout.glyphRuns()) {
            if (run.rawFont().familyName().contains(QStringLiteral("Emoji")))
                QVERIFY2(run.glyphIndexes().size() <= emojiGlyphs,
                         qPrintable(QStringLiteral("%1 glyphs of '%2' drawn from %3 (%4)")
                                        .arg(run.glyphIndexes().size())
                                        .arg(text, run.rawFont().familyName(), families)));
        }
        // A word gap is a space of the text's own font, not an emoji's width.
        QVERIFY2(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) < 14 * 0.5, qPrintable(families));
    }

    void breakpoints_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<bool>("desktop");
        // The rows stand on both sides of each bound: 850 is the first width that is no longer
        // mobile and 1100 the first that is desktop. Between them both answers are false, which is
        // the tablet range.
        QTest::newRow("849.9") << 849.9 << true << false;
        QTest::newRow("850") << 850.0 << false << false;
        QTest::newRow("1099.9") << 1099.9 << false << false;
        QTest::newRow("1100") << 1100.0 << false << true;
    }

    void breakpoints()
    {
        QFETCH(double, width);
        QFETCH(bool, mobile);
        QFETCH(bool, desktop);
        QCOMPARE(Responsive::isMobile(width), mobile);
        QCOMPARE(Responsive::isDesktop(width), desktop);
    }

    void gridColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("compactTablet"); // 0: not given
        QTest::addColumn<int>("expected");
        // desktop 4, mobile 2, tablet 4 as the screens use them
        QTest::newRow("720 compact") << 720.0 << 4 << 4;
        // With the 700 row below, this fixes where the compact count begins: 690 still gets the
        // mobile count of 2, while 700 itself already gets the compact one.
        QTest::newRow("690 compact") << 690.0 << 4 << 2;
        QTest::newRow("800 without compact") << 800.0 << 0 << 2;
        QTest::newRow("700 compact") << 700.0 << 3 << 3;
        // From 850 on the compact count no longer matters: 3 is given, yet the tablet count of 4
        // is expected.
        QTest::newRow("850 tablet") << 850.0 << 3 << 4;
        // Comparisons such as < and >= are false for NaN, so the result hangs on how the
        // conditions are written. This row fixes it at the mobile count, even though a compact
        // count is given.
        QTest::newRow("not a number") << std::nan("") << 3 << 2;
    }

    void gridColumns()
    {
        QFETCH(double, width);
        QFETCH(int, compactTablet);
        QFETCH(int, expected);
        // The table holds 0 for "not given". The explicit std::optional<int> is needed because a
        // plain int and std::nullopt have no common type for the conditional.
        const std::optional<int> compact = compactTablet ? std::optional<int>(compactTablet) : std::nullopt;
        QCOMPARE(Responsive::gridColumns(width, 4, 2, 4, compact), expected);
        // Desktop and tablet counts are told apart.
        QCOMPARE(Responsive::gridColumns(1100, 6, 1, 3), 6);
        // In the table desktop and tablet both have 4 columns, so mixing them up would pass there.
        // Here 1100 must give 6 and 1099 must give 3.
        QCOMPARE(Responsive::gridColumns(1099, 6, 1, 3), 3);
    }

    void lowEndScreens()
    {
        QVERIFY(!PerformanceUtils::isLowEndSize(QSize(1280, 720)));
        // Only the width changes: one pixel below 1280 is enough to count as low-end at the same
        // height.
        QVERIFY(PerformanceUtils::isLowEndSize(QSize(1279, 720)));
    }

    void darkModeFollowsTheModeAndThePlatform()
    {
        AppTheme::setThemeMode(ThemeMode::System);
        AppTheme::overrideSystemDark(true);
        QVERIFY(AppTheme::isDarkMode());
        AppTheme::overrideSystemDark(false);
        QVERIFY(!AppTheme::isDarkMode());
        // The platform override is still false here, so a dark result can only come from the mode.
        // The next lines turn it round: the platform says dark and the mode Light must win.
        AppTheme::setThemeMode(ThemeMode::Dark);
        QVERIFY(AppTheme::isDarkMode());
        AppTheme::overrideSystemDark(true);
        AppTheme::setThemeMode(ThemeMode::Light);
        QVERIFY(!AppTheme::isDarkMode());
    }

    void colours_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<QStringList>("expected"); // primary, secondary, border, card, background
        // QColor::name() answers lower-case #rrggbb, so the expected texts have to be written that
        // way and in the order in which colours() collects them.
        QTest::newRow("dark") << ThemeMode::Dark << QStringList{"#f1f5f9", "#94a3b8", "#334155", "#1e293b", "#0f172a"};
        QTest::newRow("light") << ThemeMode::Light << QStringList{"#1e293b", "#64748b", "#e2e8f0", "#ffffff", "#f8fafc"};
    }

    void colours()
    {
        QFETCH(ThemeMode, mode);
        QFETCH(QStringList, expected);
        AppTheme::setThemeMode(mode);
        const QStringList actual{AppTheme::textPrimary().name(), AppTheme::textSecondary().name(), AppTheme::borderOverlay().name(),
                                 AppTheme::cardColor().name(), AppTheme::backgroundColor().name()};
        QCOMPARE(actual, expected);
        // The accent is the same in both modes. rgba() is laid out as 0xAARRGGBB, so the leading
        // FF also checks that it is opaque, which name() above does not show.
        QCOMPARE(AppTheme::accent().rgba(), 0xFF6366F1u);
    }

    void toggle_data()
    {
        QTest::addColumn<ThemeMode>("from");
        QTest::addColumn<ThemeMode>("to");
        QTest::addColumn<QString>("stored");
        // A toggle leads from System to Dark. After that it alternates between Dark and Light and
        // does not come back to System.
        QTest::newRow("system") << ThemeMode::System << ThemeMode::Dark << "dark";
        QTest::newRow("dark") << ThemeMode::Dark << ThemeMode::Light << "light";
        QTest::newRow("light") << ThemeMode::Light << ThemeMode::Dark << "dark";
    }

    void toggle()
    {
        QFETCH(ThemeMode, from);
        QFETCH(ThemeMode, to);
        QFETCH(QString, stored);
        ProviderContainer &c = m_app->container();
        c.set(themeModeProvider, from);
        toggleThemeMode(c);
        QCOMPARE(c.read(themeModeProvider), to);
        // With nothing stored, value_or() gives a null string, which fails against "dark" or
        // "light" instead of reading an empty optional.
        QCOMPARE(m_app->preferences().getString(QStringLiteral("theme_mode")).value_or(QString()), stored);
    }

    void toggleSwitchesEvenWhenTheChoiceCannotBeStored()
    {
        m_app->preferences().setFailWrites(true);
        // The failed write has to reach the caller as an exception, and the new mode must still
        // stand afterwards. No mode is set beforehand, so the check below also relies on a new
        // provider not starting at Dark.
        QVERIFY_THROWS_EXCEPTION(PreferencesError, toggleThemeMode(m_app->container()));
        QCOMPARE(m_app->container().read(themeModeProvider), ThemeMode::Dark);
    }

    void load_data()
    {
        QTest::addColumn<QString>("stored"); // null: nothing stored
        QTest::addColumn<ThemeMode>("expected");
        // The provider starts at dark here, so "keeps its value" is visible.
        QTest::newRow("light") << "light" << ThemeMode::Light;
        QTest::newRow("dark") << "dark" << ThemeMode::Dark;
        // A stored text that names no mode counts as System, whereas a missing entry leaves the
        // provider as it was.
        QTest::newRow("other text") << "sepia" << ThemeMode::System;
        QTest::newRow("system") << "system" << ThemeMode::System;
        // A null string, not an empty one: load() tests isNull() and then writes no entry at all.
        QTest::newRow("nothing stored") << QString() << ThemeMode::Dark;
    }

    void load()
    {
        QFETCH(QString, stored);
        QFETCH(ThemeMode, expected);
        ProviderContainer &c = m_app->container();
        c.set(themeModeProvider, ThemeMode::Dark);
        if (!stored.isNull())
            m_app->preferences().setString(QStringLiteral("theme_mode"), stored);
        loadThemeMode(c);
        QCOMPARE(c.read(themeModeProvider), expected);
    }

    void rootWindowAppliesTheStoredAndToggledMode()
    {
        // Has to be stored before the window is built: the checks follow its constructor directly,
        // with no event loop in between, so construction itself must load and apply the mode.
        m_app->preferences().setString(QStringLiteral("theme_mode"), QStringLiteral("dark"));
        BrivantaApp root(m_app->container());
        QCOMPARE(root.windowTitle(), QStringLiteral("Brivanta POS"));
        QCOMPARE(AppTheme::themeMode(), ThemeMode::Dark);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x0F, 0x17, 0x2A));

        // The window is still alive, and nothing here calls AppTheme::apply(). The light palette
        // below can only arrive because the window reacts to the provider.
        toggleThemeMode(m_app->container());
        QCOMPARE(AppTheme::themeMode(), ThemeMode::Light);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0xF8, 0xFA, 0xFC));
        // The theme is the palette and the application style, never a style sheet.
        QVERIFY(qobject_cast<ThemeStyle *>(QApplication::style()));
        // An application style sheet would also make Qt wrap the style in one of its own, and the
        // cast above would then give null.
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    // Buttons and chips keep their drawing per look: after a switch of mode
    // they draw the new mode's colours, as freshly made ones do.
    void keptDrawingsFollowTheMode()
    {
        // Gives both hosts widgets with the same texts, tones and sizes, so that their images can
        // be compared pixel by pixel. The host owns them as their parent.
        const auto make = [](QWidget *host) {
            auto *button = new ToneButton(QStringLiteral("Pay"), StatusTone::Accent, ToneButton::Look::Tinted, host);
            auto *chip = new ToneChip(QStringLiteral("PENDING"), StatusTone::Amber, host);
            button->setGeometry(0, 0, 120, 40);
            chip->setGeometry(0, 50, chip->sizeHint().width(), chip->sizeHint().height());
            return std::pair{button, chip};
        };
        // What the widget itself draws, without what lies behind it.
        const auto drawing = [](QWidget *widget) {
            QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels, so without this two equal drawings could differ
            // wherever the widget does not paint.
            image.fill(Qt::transparent);
            // The empty flags replace the default ones, which would also paint the window
            // background and the child widgets.
            widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            return image;
        };
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
        QWidget host;
        const auto [button, chip] = make(&host);
        host.show();
        // Drawing now also makes the button and chip prepare whatever they keep for light mode, so
        // a stale drawing would show up after the switch.
        const QImage lightButton = drawing(button);
        const QImage lightChip = drawing(chip);

        AppTheme::setThemeMode(ThemeMode::Dark);
        AppTheme::apply(*qApp);
        QWidget fresh;
        const auto [freshButton, freshChip] = make(&fresh);
        fresh.show();
        // Differing from the light image comes first: if the switch had no effect at all, old and
        // fresh widgets would still look alike and the comparisons below would pass.
        QVERIFY(drawing(button) != lightButton);
        QVERIFY(drawing(chip) != lightChip);
        QCOMPARE(drawing(button), drawing(freshButton));
        QCOMPARE(drawing(chip), drawing(freshChip));
    }

    // A chart styled through the theme's hook follows every later switch by
    // itself: its background, axis labels, grid and legend take the mode's
    // colours and back, its series keep the palette; a chart destroyed in
    // between is let go.
    void chartFollowsASwitch()
    {
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
        auto *trend = new QChart;
        auto *line = new QLineSeries;
        line->append(0, 120);
        line->append(1, 340);
        trend->addSeries(line);
        // Bars by hour: each set takes the palette in turn.
        auto *hours = new QBarSeries;
        for (int i = 0; i < 3; ++i) {
            auto *set = new QBarSet(QStringLiteral("Set %1").arg(i));
            *set << 2 << 5;
            hours->append(set);
        }
        trend->addSeries(hours);
        auto *x = new QValueAxis;
        auto *y = new QValueAxis;
        // The axes must belong to the chart before the series can be attached to them. The chart
        // then owns both axes, as it owns its series.
        trend->addAxis(x, Qt::AlignBottom);
        trend->addAxis(y, Qt::AlignLeft);
        line->attachAxis(x);
        line->attachAxis(y);
        QChartView trendView(trend);
        trendView.resize(400, 260);
        trendView.show();
        // Called once, with series and axes in place. The loop below only sets the mode and
        // applies it, so the colours checked there have to arrive through this hook.
        ChartTheme::follow(trend);

        // Six order types over a palette of four: the fifth and sixth start again.
        auto *ring = new QChart;
        auto *types = new QPieSeries;
        // The values run from 1 to 6, so each slice has a visible share. append() returns the new
        // slice, whose label is put inside, on the slice's own colour.
        for (int i = 0; i < 6; ++i)
            types->append(QStringLiteral("Type %1").arg(i), i + 1)->setLabelPosition(QPieSlice::LabelInsideNormal);
        ring->addSeries(types);
        // The view owns its chart, so resetting this pointer during the test destroys the ring,
        // its series and its slices together.
        auto ringView = std::make_unique<QChartView>(ring);
        ChartTheme::follow(ring, {.paletteSize = 4});
        // With a palette of four, slice 4 takes colour 4 % 4 = 0 and slice 5 takes colour 1. The
        // first three entries also serve for the bar sets.
        const QStringList ringColours{"#6366f1", "#22c55e", "#f59e0b", "#ef4444", "#6366f1", "#22c55e"};

        struct Look
        {
            ThemeMode mode;
            QString background, labels, grid, text;
        };
        // The chart was styled in light mode, so each entry is a real change: to dark, back to
        // light and to dark again. The last two happen after the ring chart is gone.
        const Look looks[] = {{ThemeMode::Dark, "#1e293b", "#94a3b8", "#334155", "#f1f5f9"},
                              {ThemeMode::Light, "#ffffff", "#64748b", "#e2e8f0", "#1e293b"},
                              {ThemeMode::Dark, "#1e293b", "#94a3b8", "#334155", "#f1f5f9"}};
        for (const Look &look : looks) {
            AppTheme::setThemeMode(look.mode);
            AppTheme::apply(*qApp);
            // The view must still show the same chart object, restyled in place and not replaced.
            QCOMPARE(trendView.chart(), trend);
            QCOMPARE(trend->backgroundBrush().color().name(), look.background);
            QCOMPARE(trend->plotAreaBackgroundBrush().color().name(), look.background);
            QCOMPARE(trend->legend()->labelColor().name(), look.text);
            for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(x), static_cast<QAbstractAxis *>(y)}) {
                QCOMPARE(axis->labelsBrush().color().name(), look.labels);
                QCOMPARE(axis->gridLineColor().name(), look.grid);
                QCOMPARE(axis->gridLinePen().widthF(), 1.0);
            }
            QCOMPARE(line->color().name(), QStringLiteral("#6366f1"));
            for (int i = 0; i < 3; ++i) {
                // The bars begin at the first palette colour again although the line in the same
                // chart already uses it: the count starts anew for each series.
                QCOMPARE(hours->barSets().at(i)->color().name(), ringColours.at(i));
                QCOMPARE(hours->barSets().at(i)->labelColor().name(), look.text);
            }
            if (ringView) {
                for (int i = 0; i < 6; ++i) {
                    QPieSlice *slice = types->slices().at(i);
                    QCOMPARE(slice->color().name(), ringColours.at(i));
                    // Sections are parted by the card, their labels white on them.
                    QCOMPARE(slice->borderColor().name(), look.background);
                    QCOMPARE(slice->labelColor().name(), QStringLiteral("#ffffff"));
                }
                // Deletes the ring chart after the first pass. From here ring and types dangle,
                // which is why the block is guarded by ringView, and the next two switches must
                // not reach the destroyed chart.
                ringView.reset();
            }
        }
    }

    // A stat tile is painted in the card and border colours of the mode it
    // paints in, its figure in the mode's text colour.
    void statTileFollowsASwitch()
    {
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
        QWidget host;
        host.resize(320, 220);
        auto *tile = new StatTile(QStringLiteral("Revenue"), QStringLiteral("₹1.2K"), QChar(0xE8E5), QColor::fromRgba(ThemeColors::green), &host);
        // The width is fixed at 260 because the pixels sampled below are worked out from it: 260 -
        // 30 = 230 for the fill and 260 / 2 = 130 for the border.
        tile->setGeometry(10, 10, 260, tile->sizeHint().height());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Found by object name, so the tile has to keep calling its figure's label statValue, or
        // this is null when the loop uses it.
        auto *value = tile->findChild<QLabel *>(QStringLiteral("statValue"));
        struct Look
        {
            ThemeMode mode;
            QString card, border, text;
        };
        // Light comes first to check the tile as it was made, then dark, then light again to show
        // that nothing of the dark look stays behind.
        const Look looks[] = {{ThemeMode::Light, "#ffffff", "#e2e8f0", "#1e293b"},
                              {ThemeMode::Dark, "#1e293b", "#334155", "#f1f5f9"},
                              {ThemeMode::Light, "#ffffff", "#e2e8f0", "#1e293b"}};
        for (const Look &look : looks) {
            AppTheme::setThemeMode(look.mode);
            AppTheme::apply(*qApp);
            // grab() paints the tile at once, so no repaint has to be awaited. pixelColor() counts
            // image pixels, which match the tile's own coordinates at a device pixel ratio of 1.
            const QImage shot = tile->grab().toImage();
            // Right of the icon chip, above the figure: the tile's own fill;
            // the 2 px edge: its border.
            QCOMPARE(shot.pixelColor(tile->width() - 30, 30).name(), look.card);
            QCOMPARE(shot.pixelColor(tile->width() / 2, 0).name(), look.border);
            QCOMPARE(shot.pixelColor(tile->width() / 2, 1).name(), look.border);
            // The smoothed edges of a figure blend with the card, so its colour is read from the
            // palette role the label draws with and not from a pixel.
            QCOMPARE(value->palette().color(value->foregroundRole()).name(), look.text);
        }
    }

    void updatesPageShowsTheVersion()
    {
        AppUpdatesSettingsView page;
        auto *line = page.findChild<QLabel *>(QStringLiteral("versionLine"));
        // Checked before any event is processed, so the placeholder has to be in place when the
        // constructor returns.
        QCOMPARE(line->text(), QStringLiteral("Loading build info..."));
        // QTRY_COMPARE runs the event loop until the text matches or its timeout ends, which gives
        // the build info time to arrive. The two-argument arg() fills both places in one pass, so
        // a percent sign in the version would not be taken for a placeholder.
        QTRY_COMPARE(line->text(), QStringLiteral("Current version %1 (%2)").arg(QStringLiteral(BRIVANTA_VERSION), QStringLiteral(BRIVANTA_BUILD_NUMBER)));
    }
};

// The class uses Q_OBJECT inside a source file, so its moc code is included below, after the full
// class. Without it the meta-object that lists the test slots would not be defined.
BRIVANTA_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
