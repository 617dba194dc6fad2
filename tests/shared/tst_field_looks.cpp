// The one switch and the one drop-down field, read from their pixels in both
// themes: a switch is the accent colour when on and a visible neutral track
// when off, its knob on the side it says; it keeps its size in a stretching
// row and takes a click anywhere on it; the drop-down's field is drawn like
// the shared text field beside it (fill, border, corners, height), with the
// accent border while it has focus; both repaint in the new colours after a
// theme switch.

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "core/theme/app_theme.h"
#include "shared/widgets/field_combo_box.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/toggle_switch.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

void applyFieldLooksTheme(bool dark)
{
    AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
    AppTheme::apply(*qApp);
    // The palette reaches the widgets through posted change events.
    QCoreApplication::processEvents();
}

//! How far apart two colours are: the largest difference of a channel.
int channelDistance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

//! Whether the colours are the same but for antialiasing and rounding.
bool sameColour(const QColor &a, const QColor &b)
{
    return channelDistance(a, b) <= 3;
}

QString describe(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

} // namespace

class TestFieldLooks : public QObject
{
    Q_OBJECT

private:
    //! A window holding `content` at the top of a host drawn as `host`
    //! (Surface::None: straight on the window).
    std::unique_ptr<QWidget> windowWith(QWidget *content, int width = 420, Surface host = Surface::None)
    {
        auto window = std::make_unique<QWidget>();
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(16, 16, 16, 16);
        auto *frame = new QFrame(window.get());
        frame->setObjectName(u"host"_s);
        if (host != Surface::None)
            AppTheme::setSurface(frame, host);
        auto *column = new QVBoxLayout(frame);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(content);
        column->addStretch(1);
        outer->addWidget(frame);
        window->resize(width, 200);
        window->show();
        return window;
    }

    //! What the window shows of `widget`, in the widget's coordinates.
    static QImage seen(QWidget *widget)
    {
        QWidget *window = widget->window();
        const QImage whole = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return whole.copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
    }

    //! Both themes, each straight on the page and on a card.
    static void addThemesAndHosts()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("host");
        QTest::newRow("light, page") << false << int(Surface::None);
        QTest::newRow("light, card") << false << int(Surface::Card);
        QTest::newRow("dark, page") << true << int(Surface::None);
        QTest::newRow("dark, card") << true << int(Surface::Card);
    }

    static QColor hostFill(QWidget *window)
    {
        QWidget *host = window->findChild<QWidget *>(u"host"_s);
        return AppTheme::backgroundBehind(host);
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void cleanup() { applyFieldLooksTheme(false); }

    // On: the track is the accent with the knob at the right in the colour
    // drawn on fills; off: a neutral track that stands out from what it sits
    // on (page or card), the knob at the left. A theme switch repaints the
    // same widget in the other theme's colours.
    void switchColoursFollowTheTheme_data() { addThemesAndHosts(); }

    void switchColoursFollowTheTheme()
    {
        QFETCH(bool, dark);
        QFETCH(int, host);
        applyFieldLooksTheme(dark);
        auto *toggle = new ToggleSwitch;
        auto window = windowWith(toggle, 420, Surface(host));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QColor below = hostFill(window.get());
        QCOMPARE(toggle->size(), QSize(48, 28));
        // The focus ring is not what is looked at here.
        toggle->clearFocus();
        const int middle = toggle->height() / 2;
        // The track runs from x = 2 to 46; the knob is 18 px across, 3 px inside it.
        const QPoint left(9, middle), right(39, middle), outsideCorner(3, 3);

        toggle->setChecked(true);
        const QImage on = seen(toggle);
        QVERIFY2(sameColour(on.pixelColor(left), AppTheme::accent()), qPrintable(describe(on.pixelColor(left))));
        QVERIFY2(sameColour(on.pixelColor(right), AppTheme::onFill()), qPrintable(describe(on.pixelColor(right))));

        toggle->setChecked(false);
        const QImage off = seen(toggle);
        const QColor offTrack = off.pixelColor(right);
        QVERIFY2(sameColour(offTrack, AppTheme::over(AppTheme::neutralWash(), below)), qPrintable(describe(offTrack)));
        QVERIFY2(channelDistance(offTrack, below) >= 6, qPrintable(describe(offTrack) + u" on "_s + describe(below)));
        QVERIFY(channelDistance(offTrack, AppTheme::accent()) > 40);
        // The knob stands out from its track in both states.
        QVERIFY2(sameColour(off.pixelColor(left), AppTheme::textSecondary()), qPrintable(describe(off.pixelColor(left))));
        QVERIFY2(channelDistance(off.pixelColor(left), offTrack) >= 40, qPrintable(describe(off.pixelColor(left))));
        QVERIFY(channelDistance(on.pixelColor(right), AppTheme::accent()) > 40);
        // Outside the rounded track the host shows through.
        QVERIFY2(sameColour(off.pixelColor(outsideCorner), below), qPrintable(describe(off.pixelColor(outsideCorner))));

        // Switched, the same widget repaints in the other theme's colours.
        applyFieldLooksTheme(!dark);
        const QColor otherBelow = hostFill(window.get());
        QVERIFY(!sameColour(otherBelow, below));
        const QImage switched = seen(toggle);
        QVERIFY2(sameColour(switched.pixelColor(right), AppTheme::over(AppTheme::neutralWash(), otherBelow)),
                 qPrintable(describe(switched.pixelColor(right))));
    }

    // The switch keeps its size in a row that stretches (a phone form or a
    // wide dialog), and a click anywhere on it toggles it, not only on the
    // knob or the track; a click beside it does not.
    void switchKeepsItsSizeAndTakesClicksAnywhereOnIt_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("420, track middle") << 420 << QPoint(24, 14) << true;
        QTest::newRow("420, top left corner") << 420 << QPoint(0, 0) << true;
        QTest::newRow("1366, bottom right corner") << 1366 << QPoint(47, 27) << true;
        QTest::newRow("1366, just past the right edge") << 1366 << QPoint(49, 14) << false;
    }

    void switchKeepsItsSizeAndTakesClicksAnywhereOnIt()
    {
        QFETCH(int, width);
        QFETCH(QPoint, at);
        QFETCH(bool, toggles);
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *toggle = new ToggleSwitch(row);
        layout->addWidget(toggle);
        auto *after = new QWidget(row);
        after->setMinimumHeight(60);
        layout->addWidget(after, 1);
        auto window = windowWith(row, width);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(toggle->size(), QSize(48, 28));
        QSignalSpy toggled(toggle, &QCheckBox::toggled);
        QWidget *target = row->childAt(toggle->mapTo(row, at));
        if (!target)
            target = row;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(row, toggle->mapTo(row, at)));
        QCOMPARE(toggled.size(), toggles ? 1 : 0);
        QCOMPARE(toggle->isChecked(), toggles);
        // The row built for a setting holds this switch, named and titled.
        QWidget *box = nullptr;
        QCheckBox *named = switchRow(u"Item Available"_s, {}, u"availableSwitch"_s, window.get(), &box);
        QVERIFY(qobject_cast<ToggleSwitch *>(named));
        QCOMPARE(named->objectName(), u"availableSwitch"_s);
        QCOMPARE(named->accessibleName(), u"Item Available"_s);
    }

    // Side by side at the same size, the drop-down and the text field show
    // the same fill, border and corners; with focus the drop-down's border is
    // the accent, as the text field's is. After a theme switch both follow
    // and still match.
    void dropDownIsDrawnLikeTheTextField_data() { addThemesAndHosts(); }

    void dropDownIsDrawnLikeTheTextField()
    {
        QFETCH(bool, dark);
        QFETCH(int, host);
        applyFieldLooksTheme(dark);
        auto *row = new QWidget;
        row->setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *combo = new FieldComboBox(row);
        combo->setPlaceholderText(u"Select category"_s);
        combo->addItems({u"Starters"_s, u"Mains"_s});
        combo->setCurrentIndex(-1);
        auto *field = new FilledField(u"Name"_s, row);
        layout->addWidget(combo, 1);
        layout->addWidget(field, 1);
        auto window = windowWith(row, 520, Surface(host));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(combo->height(), field->height());
        QVERIFY(combo->height() >= 46);
        QCOMPARE(combo->width(), field->width());

        const auto compareLooks = [&](const QString &when) {
            const QImage a = seen(combo);
            const QImage b = seen(field);
            const int w = a.width(), h = a.height();
            const QList<QPoint> points{
                {6, h / 2},     // fill, before the text
                {w / 2, 0},     // top border
                {0, h / 2},     // left border
                {w / 2, h - 1}, // bottom border
                {0, 0},         // outside the rounded corner
                {w - 1, h - 1}, // outside the other corner
            };
            for (const QPoint &p : points) {
                QVERIFY2(sameColour(a.pixelColor(p), b.pixelColor(p)),
                         qPrintable(u"%1 at (%2,%3): drop-down %4, field %5"_s.arg(when).arg(p.x()).arg(p.y()).arg(describe(a.pixelColor(p)),
                                                                                                                  describe(b.pixelColor(p)))));
            }
            const QColor below = hostFill(window.get());
            const QColor fill = AppTheme::over(AppTheme::surfaceFill(Surface::Field, combo), below);
            QVERIFY2(sameColour(a.pixelColor(6, h / 2), fill), qPrintable(when + u": fill "_s + describe(a.pixelColor(6, h / 2))));
            QVERIFY2(sameColour(a.pixelColor(0, 0), below), qPrintable(when + u": corner "_s + describe(a.pixelColor(0, 0))));
        };
        compareLooks(u"unfocused"_s);

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        combo->setFocus();
        QTRY_VERIFY(combo->hasFocus());
        QTRY_VERIFY2(sameColour(seen(combo).pixelColor(combo->width() / 2, 0), AppTheme::accent()),
                     qPrintable(describe(seen(combo).pixelColor(combo->width() / 2, 0))));
        field->edit()->setFocus();
        QTRY_VERIFY(field->edit()->hasFocus());
        QTRY_VERIFY(sameColour(seen(field).pixelColor(field->width() / 2, 0), AppTheme::accent()));
        // The drop-down lets go of the accent once focus left it.
        QVERIFY2(!sameColour(seen(combo).pixelColor(combo->width() / 2, 0), AppTheme::accent()),
                 qPrintable(describe(seen(combo).pixelColor(combo->width() / 2, 0))));
        row->setFocus();
        QTRY_VERIFY(row->hasFocus());
        compareLooks(u"focus moved away"_s);

        applyFieldLooksTheme(!dark);
        compareLooks(u"after the switch"_s);
    }
};

BRIVANTA_TEST_MAIN(TestFieldLooks)
#include "tst_field_looks.moc"
