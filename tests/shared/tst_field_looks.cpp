// The one switch and the one drop-down field, read from their pixels in both
// themes: a switch is the accent colour when on and a visible neutral track
// when off, its knob on the side it says; it keeps its size in a stretching
// row and takes a click anywhere on it; the drop-down's field is drawn like
// the shared text field beside it (fill, border, corners, height), with the
// accent border while it has focus; both repaint in the new colours after a
// theme switch. A multi-line box (notes, a description) is drawn like the
// text field too. A disabled primary button reads as disabled in both themes.

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "core/theme/app_theme.h"
#include "core/widgets/tone_widgets.h"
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

//! A primary button of the kind: a filled ToneButton in a tone, or a push
//! button on the theme's accent or danger button surface.
QPushButton *primaryButton(const QString &kind, QWidget *parent)
{
    if (kind.endsWith(u" surface"_s)) {
        auto *button = new QPushButton(u"Place Order"_s, parent);
        AppTheme::setSurface(button, kind.startsWith(u"danger"_s) ? Surface::DangerButton : Surface::AccentButton);
        return button;
    }
    const StatusTone tone = kind == u"filled success"_s ? StatusTone::Success : kind == u"filled danger"_s ? StatusTone::Danger : StatusTone::Accent;
    auto *button = new ToneButton(u"Place Order"_s, tone, ToneButton::Look::Filled, parent);
    button->setGlyph(QChar(0xE163));
    return button;
}

//! The colour of a button's text: the pixel of its middle that stands
//! furthest from its fill.
QColor inkOf(const QImage &shown, const QColor &fill)
{
    QColor ink = fill;
    const QRect middle(shown.width() / 4, shown.height() / 4, shown.width() / 2, shown.height() / 2);
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const QColor seen = shown.pixelColor(x, y);
            if (AppTheme::contrastRatio(seen, fill) > AppTheme::contrastRatio(ink, fill))
                ink = seen;
        }
    }
    return ink;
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

    //! A row for a box beside the text field, that takes the focus itself
    //! when it is moved away from both.
    static QWidget *focusableRow(QHBoxLayout *&layout)
    {
        auto *row = new QWidget;
        row->setFocusPolicy(Qt::StrongFocus);
        layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        return row;
    }

    //! With focus, `box` shows the accent border as `field` does, and lets go
    //! of it once focus moved on to the field; `row` takes the focus at the end.
    static void checkFocusBorder(QWidget *box, FilledField *field, QWidget *row)
    {
        QWidget *window = box->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto topBorderOf = [](QWidget *widget) { return seen(widget).pixelColor(widget->width() / 2, 0); };
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QTRY_VERIFY2(sameColour(topBorderOf(box), AppTheme::accent()), qPrintable(describe(topBorderOf(box))));
        field->edit()->setFocus();
        QTRY_VERIFY(field->edit()->hasFocus());
        QTRY_VERIFY(sameColour(topBorderOf(field), AppTheme::accent()));
        QVERIFY2(!sameColour(topBorderOf(box), AppTheme::accent()), qPrintable(describe(topBorderOf(box))));
        row->setFocus();
        QTRY_VERIFY(row->hasFocus());
    }

    //! `a` and `b`, each at its own size, show the same fill, border and
    //! corners, and the field fill over what lies behind them.
    static void compareFieldLooks(QWidget *a, QWidget *b, const QString &when)
    {
        const QImage seenA = seen(a);
        const QImage seenB = seen(b);
        const auto pointsOf = [](const QImage &image) {
            const int w = image.width(), h = image.height();
            return QList<QPoint>{
                {6, h / 2},     // fill, before the text
                {w / 2, 0},     // top border
                {0, h / 2},     // left border
                {w / 2, h - 1}, // bottom border
                {0, 0},         // outside the rounded corner
                {w - 1, h - 1}, // outside the other corner
                {2, 2},         // still outside a corner that is rounded
            };
        };
        const QList<QPoint> atA = pointsOf(seenA), atB = pointsOf(seenB);
        for (qsizetype i = 0; i < atA.size(); ++i) {
            const QColor colourA = seenA.pixelColor(atA.at(i)), colourB = seenB.pixelColor(atB.at(i));
            QVERIFY2(sameColour(colourA, colourB), qPrintable(u"%1 at (%2,%3): %4 %5, %6 %7"_s.arg(when)
                                                                  .arg(atA.at(i).x())
                                                                  .arg(atA.at(i).y())
                                                                  .arg(a->objectName(), describe(colourA), b->objectName(), describe(colourB))));
        }
        const QColor below = hostFill(a->window());
        const QColor fill = AppTheme::over(AppTheme::surfaceFill(Surface::Field, b), below);
        const int h = seenA.height();
        QVERIFY2(sameColour(seenA.pixelColor(6, h / 2), fill), qPrintable(when + u": fill "_s + describe(seenA.pixelColor(6, h / 2))));
        QVERIFY2(sameColour(seenA.pixelColor(0, 0), below), qPrintable(when + u": corner "_s + describe(seenA.pixelColor(0, 0))));
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void cleanup() { applyFieldLooksTheme(false); }

    void singleLineFieldsShowTheStartOfALongValue_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("how");
        for (const QString &kind : {u"filled field"_s, u"filled field's edit"_s, u"line edit in a field box"_s}) {
            for (const QString &how : {u"given before shown"_s, u"given while shown"_s, u"typed and left"_s})
                QTest::addRow("%s, %s", qPrintable(kind), qPrintable(how)) << kind << how;
        }
    }

    // A value longer than its one-line field shows from its start when the
    // field is not being edited: given by the program (an editor filled in,
    // a slug that follows the name typed beside it) or typed and left. While
    // it is edited the cursor stays where the typing puts it.
    void singleLineFieldsShowTheStartOfALongValue()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        applyFieldLooksTheme(false);
        const QString value = u"paneer-tikka-masala-with-butter-naan-and-mint-chutney"_s;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // First in the window: it takes the focus as the window shows, so the
        // field under test only has it where the typing gives it.
        auto *next = new QLineEdit(&window);
        column->addWidget(next);
        QLineEdit *edit = nullptr;
        std::function<void()> give;
        if (kind.startsWith(u"filled field"_s)) {
            auto *field = new FilledField(u"Slug"_s, &window);
            column->addWidget(field);
            edit = field->edit();
            give = kind == u"filled field"_s ? std::function<void()>([field, value] { field->setText(value); })
                                             : std::function<void()>([edit, value] { edit->setText(value); });
        } else {
            auto *box = new QFrame(&window);
            AppTheme::setSurface(box, Surface::Field);
            auto *row = new QHBoxLayout(box);
            edit = new QLineEdit(box);
            edit->setFrame(false);
            row->addWidget(edit);
            column->addWidget(box);
            give = [edit, value] { edit->setText(value); };
        }
        QVERIFY(edit);
        window.resize(220, 140);
        if (how == u"given before shown"_s)
            give();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(next->hasFocus());
        if (how == u"given while shown"_s) {
            give();
        } else if (how == u"typed and left"_s) {
            edit->setFocus();
            QTRY_VERIFY(edit->hasFocus());
            QTest::keyClicks(edit, value);
            QCOMPARE(edit->cursorPosition(), value.size());
            next->setFocus();
            QTRY_VERIFY(next->hasFocus());
        }
        QCOMPARE(edit->text(), value);
        // Placed as it was painted.
        (void)window.grab();
        QCOMPARE(edit->cursorPosition(), 0);
        const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY2(cursor.left() < 12, qPrintable(u"the cursor is drawn at %1 of %2"_s.arg(cursor.left()).arg(edit->width())));
    }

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
        QHBoxLayout *layout = nullptr;
        QWidget *row = focusableRow(layout);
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

        const auto compareLooks = [&](const QString &when) { compareFieldLooks(combo, field, when); };
        compareLooks(u"unfocused"_s);

        checkFocusBorder(combo, field, row);
        if (QTest::currentTestFailed())
            return;
        compareLooks(u"focus moved away"_s);

        applyFieldLooksTheme(!dark);
        compareLooks(u"after the switch"_s);
    }

    // A multi-line box (a description, notes, a reason) is rounded and
    // filled like the one-line field beside it, also once its text runs
    // past its lines and a scroll bar shows; with focus its border is the
    // accent. After a theme switch both follow and still match.
    void multiLineFieldIsDrawnLikeTheTextField_data() { addThemesAndHosts(); }

    void multiLineFieldIsDrawnLikeTheTextField()
    {
        QFETCH(bool, dark);
        QFETCH(int, host);
        applyFieldLooksTheme(dark);
        QHBoxLayout *layout = nullptr;
        QWidget *row = focusableRow(layout);
        auto *notes = new QPlainTextEdit(row);
        notes->setObjectName(u"notes"_s);
        notes->setPlaceholderText(u"Optional context..."_s);
        // Three lines, as the forms size theirs.
        notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 3 + 16);
        auto *field = new FilledField(u"Name"_s, row);
        field->setObjectName(u"field"_s);
        layout->addWidget(notes, 1, Qt::AlignTop);
        layout->addWidget(field, 1, Qt::AlignTop);
        auto window = windowWith(row, 520, Surface(host));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(notes->width(), field->width());
        compareFieldLooks(notes, field, u"unfocused"_s);

        checkFocusBorder(notes, field, row);
        if (QTest::currentTestFailed())
            return;

        // Five lines in three: the scroll bar stays inside the rounded corners.
        notes->setPlainText(u"one\ntwo\nthree\nfour\nfive"_s);
        QTRY_VERIFY(notes->verticalScrollBar()->isVisible());
        const QImage full = seen(notes);
        const QColor below = hostFill(window.get());
        for (const QPoint corner : {QPoint(full.width() - 1, 0), QPoint(full.width() - 3, 2), QPoint(full.width() - 1, full.height() - 1)})
            QVERIFY2(sameColour(full.pixelColor(corner), below), qPrintable(describe(full.pixelColor(corner))));
        notes->clear();

        applyFieldLooksTheme(!dark);
        compareFieldLooks(notes, field, u"after the switch"_s);
    }

    // A disabled primary button (an empty cart's "Place Order") is told from
    // an enabled one at a glance in both themes: no filled colour, only a
    // faint wash that barely stands off what lies behind it, and its label
    // in the muted text colour rather than the white of a filled button,
    // still readable. Enabled again, it looks like its enabled twin.
    void disabledPrimaryButtonsLookDisabled_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("host");
        QTest::addColumn<QString>("kind");
        for (const bool dark : {false, true}) {
            for (const Surface host : {Surface::None, Surface::Card}) {
                for (const QString &kind : {u"filled accent"_s, u"filled success"_s, u"filled danger"_s, u"accent surface"_s, u"danger surface"_s})
                    QTest::addRow("%s, %s, %s", dark ? "dark" : "light", host == Surface::None ? "page" : "card", qPrintable(kind)) << dark << int(host) << kind;
            }
        }
    }

    void disabledPrimaryButtonsLookDisabled()
    {
        QFETCH(bool, dark);
        QFETCH(int, host);
        QFETCH(QString, kind);
        applyFieldLooksTheme(dark);
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        QPushButton *enabled = primaryButton(kind, row);
        QPushButton *disabled = primaryButton(kind, row);
        for (QPushButton *button : {enabled, disabled}) {
            button->setFixedHeight(52);
            layout->addWidget(button, 1);
        }
        auto window = windowWith(row, 520, Surface(host));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Disabled once shown, as a cart empties under its button.
        disabled->setEnabled(false);
        const QColor below = hostFill(window.get());
        // Left of the label, half way down: the fill.
        const auto fillOf = [](const QImage &shown) { return shown.pixelColor(8, shown.height() / 2); };

        const QImage on = seen(enabled);
        const QImage off = seen(disabled);
        const QColor onFill = fillOf(on), offFill = fillOf(off);
        const QColor onInk = inkOf(on, onFill), offInk = inkOf(off, offFill);
        const QString colours = u"enabled %1 on %2, disabled %3 on %4, behind %5"_s.arg(describe(onInk), describe(onFill), describe(offInk),
                                                                                             describe(offFill), describe(below));
        QVERIFY2(AppTheme::contrastRatio(onFill, below) >= 1.5, qPrintable(colours));
        QVERIFY2(AppTheme::contrastRatio(offFill, below) < 1.5, qPrintable(u"disabled fill stands out: "_s + colours));
        QVERIFY2(channelDistance(offInk, AppTheme::onFill()) > 60, qPrintable(u"disabled label in the filled white: "_s + colours));
        QVERIFY2(AppTheme::contrastRatio(offInk, offFill) >= 3.0, qPrintable(u"disabled label unreadable: "_s + colours));

        disabled->setEnabled(true);
        const QImage again = seen(disabled);
        QVERIFY2(sameColour(fillOf(again), onFill), qPrintable(describe(fillOf(again))));
        QVERIFY2(sameColour(inkOf(again, fillOf(again)), onInk), qPrintable(describe(inkOf(again, fillOf(again)))));
    }
};

BRIVANTA_TEST_MAIN(TestFieldLooks)
#include "tst_field_looks.moc"
