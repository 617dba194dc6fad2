// The pieces every back-office page is built from: which look a list shows,
// modal forms answering without a nested event loop (and surviving the page
// going away right after), the confirmation dialog, messages shown only while
// the asking page is, refresh by button and F5, the list page frame, and
// columns by window width.

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "core/theme/app_theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/list_states.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/responsive_grid.h"
#include "support/await.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "support/window_click.h"

using namespace brivanta;

namespace {

//! A page whose action asks through a form, then (as pages do after an
//! awaited call) touches the page only while it still exists.
struct AskingPage
{
    // Turns null by itself once the page is deleted, so both the coroutine and the test can ask
    // whether the page is still there without holding a dangling pointer.
    QPointer<QWidget> page;
    // Stays empty until the coroutine resumes, so it may be dereferenced only after finished has
    // become true.
    std::optional<FormAnswer> answer;
    bool finished = false;
};

// Coroutine standing in for a page action. It runs up to the await as soon as it is called, then
// resumes when the form delivers its answer. The state is taken by value so the shared pointer in
// the coroutine keeps it alive while suspended, even if the page and window are deleted meanwhile.
QCoro::Task<> askOnce(std::shared_ptr<AskingPage> state, ModalForm *form, bool deletePageOnAnswer)
{
    QPointer<QWidget> page = state->page;
    // The raw form pointer is used only here, before the suspension. By the time the coroutine
    // resumes the form may be gone, so nothing below may touch it.
    auto waitForAnswer = form->answer();
    const FormAnswer answer = co_await waitForAnswer;
    state->answer = answer;
    // Either branch copes with a page that vanished during the wait: deleting a null pointer does
    // nothing, and the property is set only when the guard still holds a page.
    if (deletePageOnAnswer)
        delete page.data();
    else if (page)
        page->setProperty("answered", true);
    // Written last, after the answer is stored and the page possibly deleted, so a test that sees
    // finished can rely on both having happened.
    state->finished = true;
}

// Plain pointers into one opened form. They own nothing and do not notice deletion, so a test that
// outlives the form wraps the form in a QPointer first.
struct FormParts
{
    ModalForm *form = nullptr;
    ToneButton *confirm = nullptr;
    ToneButton *cancel = nullptr;
};

// Builds a small body with two buttons, opens it over the page and tells the form which button
// confirms and which cancels. The buttons are made before the form exists, so the form learns
// their roles only through setButtons.
FormParts openForm(QWidget *page, ModalForm::Presentation presentation)
{
    // Created without a parent because it is handed to the form a few lines below; everything
    // inside it is parented to it and goes where it goes.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->addWidget(new QLabel(QStringLiteral("Editor"), body));
    FormParts parts;
    parts.cancel = new ToneButton(QStringLiteral("Cancel"), StatusTone::Muted, ToneButton::Look::Outlined, body);
    parts.confirm = new ToneButton(QStringLiteral("Save"), StatusTone::Accent, ToneButton::Look::Filled, body);
    column->addWidget(parts.cancel);
    column->addWidget(parts.confirm);
    parts.form = ModalForm::open(page, body, presentation);
    // The order matters: confirm first, cancel second. Both have the same type, so swapping them
    // would compile and exchange Confirmed and Cancelled.
    parts.form->setButtons(parts.confirm, parts.cancel);
    return parts;
}

} // namespace

// Qt Test runs each private slot as a test and finds its rows through the slot of the same name
// ending in _data. Renaming one of a pair without the other leaves the test without its rows, and
// the two need not stand next to each other, as the sheet test shows.
class TestPageWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so the environment and the theme are settled before any
    // widget is built.
    void initTestCase()
    {
        TestEnvironment::init();
        AppTheme::setThemeMode(ThemeMode::Light);
    }

    // The five flags stand in the order listStateOf takes them, followed by the expected state.
    // States travel as int, so the enum needs no registration as a test data type.
    void listStates_data()
    {
        QTest::addColumn<bool>("showsLoading");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("state");
        QTest::newRow("first read") << true << true << false << false << true << int(ListState::Loading);
        QTest::newRow("rows") << false << false << false << true << false << int(ListState::Data);
        QTest::newRow("no rows") << false << false << false << true << true << int(ListState::Empty);
        QTest::newRow("failed first read") << false << false << true << false << true << int(ListState::Error);
        QTest::newRow("rows kept while read again") << false << true << false << true << false << int(ListState::Data);
        // Differs from the next row only in loading: with an error and rows both present, a
        // running read still gives Data, while a finished one gives Error.
        QTest::newRow("rows kept while an earlier failure is read again") << false << true << true << true << false << int(ListState::Data);
        QTest::newRow("failure after rows") << false << false << true << true << false << int(ListState::Error);
        // Rows exist here too, but showsLoading is set and wins over them, unlike the row where
        // only loading is true and the old rows stay.
        QTest::newRow("input changed") << true << true << false << true << false << int(ListState::Loading);
    }

    // Checks two halves with the same row: that the flags map to the expected state, and that the
    // view then shows the widget registered for that state.
    void listStates()
    {
        QFETCH(bool, showsLoading);
        QFETCH(bool, loading);
        QFETCH(bool, hasError);
        QFETCH(bool, hasData);
        QFETCH(bool, empty);
        QFETCH(int, state);
        QCOMPARE(int(listStateOf(showsLoading, loading, hasError, hasData, empty)), state);

        ListStatesView view;
        auto *loadingView = new QLabel(QStringLiteral("loading"));
        auto *emptyView = new QLabel(QStringLiteral("empty"));
        auto *dataView = new QLabel(QStringLiteral("data"));
        view.setLoadingView(loadingView);
        view.setEmptyView(emptyView);
        view.setDataView(dataView);
        // The error text is passed for each state on purpose. In states other than Error the view
        // has to drop it, which the last check below confirms.
        view.showState(ListState(state), QStringLiteral("Error: boom"));
        // Error has no entry because no widget was registered for it; that state is checked by its
        // text instead of by the current widget.
        const QHash<int, QWidget *> shown{{int(ListState::Loading), loadingView}, {int(ListState::Empty), emptyView}, {int(ListState::Data), dataView}};
        if (ListState(state) == ListState::Error) {
            QCOMPARE(view.errorText(), QStringLiteral("Error: boom"));
        } else {
            QCOMPARE(view.currentWidget(), shown.value(state));
            QVERIFY(view.errorText().isEmpty());
        }
    }

    // The list page frame: the failed look shows the page's own text above
    // "Retry"; "Retry", "Refresh" and F5 (from anywhere in the page, the bar's
    // own controls included) all read the list again; a page without an
    // empty look shows its data look for an empty list.
    void listPageFrameRefreshes_data()
    {
        // Names the one trigger used in a run. The test treats any value other than "retry" and
        // "refresh" as the F5 case.
        QTest::addColumn<QString>("how");
        QTest::newRow("Retry") << QStringLiteral("retry");
        QTest::newRow("Refresh") << QStringLiteral("refresh");
        QTest::newRow("F5 in the bar") << QStringLiteral("f5");
    }

    // Takes the frame through Error, one refresh trigger and then Empty, so it also checks that
    // leaving the failed look clears its text.
    void listPageFrameRefreshes()
    {
        QFETCH(QString, how);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *frame = new ListPageFrame(&page);
        column->addWidget(frame);
        int refreshed = 0;
        // setRefresh returns the refresh button, which the page itself places in the bar. The
        // callback counts through a reference to the local counter, so it must not run after this
        // test returns.
        frame->addToBarEnd(frame->setRefresh([&refreshed] { ++refreshed; }, &page));
        auto *search = new QLineEdit(frame);
        frame->barLayout()->addWidget(search);
        auto *loading = new QLabel(QStringLiteral("loading"));
        auto *rows = new QLabel(QStringLiteral("rows"));
        frame->setLoadingView(loading);
        frame->setDataView(rows);
        page.show();
        // Visibility checks and simulated input below need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        frame->showList(ListState::Error, QStringLiteral("Failed to load customers"));
        QCOMPARE(frame->listErrorText(), QStringLiteral("Failed to load customers"));
        // Found by object name, so these names are part of what the frame has to keep. A missing
        // child gives null, and the check tests the pointer before calling isVisible on it.
        auto *failedText = frame->findChild<QLabel *>(QStringLiteral("failedText"));
        QVERIFY(failedText && failedText->isVisible());
        QCOMPARE(failedText->text(), QStringLiteral("Failed to load customers"));
        auto *retry = frame->findChild<QAbstractButton *>(QStringLiteral("retryButton"));
        QVERIFY(retry && retry->isVisible());
        QCOMPARE(retry->text(), QStringLiteral("Retry"));

        if (how == QStringLiteral("retry")) {
            QTest::mouseClick(retry, Qt::LeftButton);
        } else if (how == QStringLiteral("refresh")) {
            QTest::mouseClick(page.findChild<QAbstractButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
        } else {
            // The key goes to the focused line edit, not to the page, so this passes only if F5 is
            // also picked up while a child control holds the focus.
            search->setFocus();
            QTest::keyClick(search, Qt::Key_F5);
        }
        // Exactly one: zero means the trigger was not connected, two that a single click or key
        // press started the read twice.
        QCOMPARE(refreshed, 1);

        // No empty view was ever set on this frame, so the data widget has to stand in for it.
        frame->showList(ListState::Empty);
        QCOMPARE(frame->listState(), ListState::Empty);
        QVERIFY(rows->isVisible());
        QVERIFY(frame->listErrorText().isEmpty());
    }

    // Each form is answered by its buttons and by dismissal; the waiting
    // action then deletes the page the form was shown over. The answer reaches
    // the action from the event loop, so nothing runs on a deleted emitter.
    void formsAnswerThenThePageGoes_data()
    {
        QTest::addColumn<int>("presentation");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        // Two presentations times four ways to end a form give eight rows. Deleting the whole
        // window counts as Dismissed, the same as Escape or a click beside the sheet.
        for (const auto presentation : {ModalForm::Presentation::Dialog, ModalForm::Presentation::Sheet}) {
            const QString name = presentation == ModalForm::Presentation::Dialog ? QStringLiteral("dialog") : QStringLiteral("sheet");
            QTest::newRow(qPrintable(name + QStringLiteral(" confirm"))) << int(presentation) << QStringLiteral("confirm") << int(FormAnswer::Confirmed);
            QTest::newRow(qPrintable(name + QStringLiteral(" cancel"))) << int(presentation) << QStringLiteral("cancel") << int(FormAnswer::Cancelled);
            QTest::newRow(qPrintable(name + QStringLiteral(" dismissed"))) << int(presentation) << QStringLiteral("dismiss") << int(FormAnswer::Dismissed);
            QTest::newRow(qPrintable(name + QStringLiteral(" window gone"))) << int(presentation) << QStringLiteral("window") << int(FormAnswer::Dismissed);
        }
    }

    // Opens a form, starts the waiting coroutine, ends the form in the given way and waits for the
    // coroutine. It then checks the answer, that the frame disappears, and that the page is gone
    // exactly when it should be.
    void formsAnswerThenThePageGoes()
    {
        QFETCH(int, presentation);
        QFETCH(QString, how);
        QFETCH(int, answer);
        // Each row runs twice, first with the page left alive and then with the coroutine deleting
        // it, so the eight rows open sixteen forms.
        for (const bool deletePage : {false, true}) {
            // On the heap because the "window" case deletes it in the middle of the test.
            auto *window = new QWidget;
            window->resize(800, 600);
            auto *column = new QVBoxLayout(window);
            auto *page = new QWidget(window);
            column->addWidget(page);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            auto state = std::make_shared<AskingPage>();
            state->page = page;
            FormParts parts = openForm(page, ModalForm::Presentation(presentation));
            // Guards for the form and its frame, since both may be deleted while the test still
            // asks about them. The raw parts.form is used only once more, to start the coroutine.
            QPointer<ModalForm> form = parts.form;
            QPointer<QWidget> frame = form->frame();
            // Started before any input, so the coroutine is already waiting when the answer is
            // given.
            auto run = askOnce(state, parts.form, deletePage);
            QTRY_VERIFY(frame->isVisible());

            if (how == QLatin1String("confirm")) {
                QTest::mouseClick(parts.confirm, Qt::LeftButton);
                // Nothing resumes inside the click.
                QVERIFY(!state->finished);
            } else if (how == QLatin1String("cancel")) {
                QTest::mouseClick(parts.cancel, Qt::LeftButton);
                QVERIFY(!state->finished);
            } else if (how == QLatin1String("dismiss")) {
                // The dialog's frame is a QDialog and closes on Escape. The sheet's frame is not,
                // so the cast gives null and the click lands at (5, 5), close to the top left
                // corner and away from the sheet at the bottom.
                if (auto *dialog = qobject_cast<QDialog *>(frame.data()))
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else
                    QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(5, 5));
            } else {
                // Takes the page along. Clearing the pointer makes the final delete harmless and
                // lets the page check below know that the window went.
                delete window;
                window = nullptr;
            }
            // The answer arrives through the event loop, so the test has to keep events running
            // until the coroutine has finished.
            QTRY_VERIFY(state->finished);
            QCOMPARE(int(*state->answer), answer);
            if (answer == int(FormAnswer::Confirmed)) {
                // Confirming leaves the form open for the save.
                QVERIFY(form && form->isOpen());
                // In the pass that deletes the page the form must still be open here, so it cannot
                // depend on the page's lifetime. Nothing else ends a confirmed form, hence the
                // explicit close.
                form->close();
            }
            // Polled, since the frame need not be gone the moment the form closes.
            QTRY_VERIFY(!frame);
            // The page must be gone if the coroutine deleted it or the window took it along, and
            // must still exist otherwise. With "cancel" and deletePage false both sides are false;
            // with "window" both are true in either pass.
            QCOMPARE(state->page.isNull(), deletePage || !window);
            delete window;
        }
    }

    // Walks a form through a save: while saving, buttons are disabled and dismissal is ignored;
    // once saving ends, the button text is back, a message can be shown and the same dismissal
    // works.
    void savingKeepsTheFormOpen()
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        FormParts parts = openForm(&window, ModalForm::Presentation::Sheet);
        QPointer<ModalForm> form = parts.form;
        auto state = std::make_shared<AskingPage>();
        state->page = &window;
        // The last argument has to be false: the page here is the window on the stack, which the
        // coroutine must not delete.
        auto run = askOnce(state, parts.form, false);
        form->setSaving(true);
        QVERIFY(!parts.confirm->isEnabled());
        QVERIFY(!parts.cancel->isEnabled());
        QVERIFY(parts.confirm->findChild<QWidget *>(QStringLiteral("savingSpinner")));
        // A tap on the scrim or a close request does not end a running save.
        QTest::mouseClick(form->frame(), Qt::LeftButton, {}, QPoint(5, 5));
        form->dismiss();
        // Answers are delivered from the event loop, so pending events are run first. Without this
        // the check that the coroutine has not finished would pass even if dismiss had ended the
        // form.
        QCoreApplication::processEvents();
        QVERIFY(form && form->isOpen());
        QVERIFY(!state->finished);
        // Ends the save. From here the form has to behave as before it, starting with the confirm
        // button's own text.
        form->setSaving(false);
        QCOMPARE(parts.confirm->text(), QStringLiteral("Save"));
        form->setMessage(QStringLiteral("Enter a valid price."));
        QCOMPARE(form->message(), QStringLiteral("Enter a valid price."));
        // The same call that was ignored during the save now ends the form, which shows that
        // saving was what held it back.
        form->dismiss();
        QTRY_VERIFY(state->finished);
        QCOMPARE(*state->answer, FormAnswer::Dismissed);
    }

    // Holds the object name of the button to click; an empty name means that Escape is pressed
    // instead.
    void confirmation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("confirm") << QStringLiteral("confirmButton") << int(FormAnswer::Confirmed);
        QTest::newRow("cancel") << QStringLiteral("cancelButton") << int(FormAnswer::Cancelled);
        QTest::newRow("escape") << QString() << int(FormAnswer::Dismissed);
    }

    // Awaits the confirmation while a timer plays the user. The dialog is found by object name
    // under the window, answered, and has to be gone before the window is destroyed.
    void confirmation()
    {
        QFETCH(QString, button);
        QFETCH(int, answer);
        // Held by a unique_ptr so that it can be destroyed before the test ends.
        auto window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        ConfirmRequest request{QStringLiteral("Delete Tax?"), QStringLiteral("Are you sure you want to delete this tax rule?"), QStringLiteral("Delete")};
        request.destructive = true;
        QWidget *anchor = window.get();
        // Queued before the await below, which runs the event loop that fires it. With the anchor
        // as context the callback is dropped if the window goes first. A failing check inside
        // returns from the lambda only, so the dialog would then stay unanswered.
        QTimer::singleShot(0, anchor, [anchor, button] {
            QTRY_VERIFY(anchor->window()->findChild<QDialog *>(QStringLiteral("confirmDialog")));
            auto *dialog = anchor->window()->findChild<QDialog *>(QStringLiteral("confirmDialog"));
            QTRY_VERIFY(dialog->isVisible());
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("Delete Tax?"));
            if (button.isEmpty())
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog->findChild<QAbstractButton *>(button), Qt::LeftButton);
        });
        const FormAnswer given = TestSupport::await(askConfirmation(anchor, request, QChar(0xE872)));
        QCOMPARE(int(given), answer);
        QTRY_VERIFY(!window->findChild<QDialog *>(QStringLiteral("confirmDialog")));
        // The page may go right after the answer.
        window.reset();
        // Runs what is still queued now that the window is destroyed, so a late event that touches
        // it would show up inside this test.
        QCoreApplication::processEvents();
    }

    // The helpers return whether the message was shown. A refused message must also leave the one
    // already on screen alone, so the earlier text is compared again after the page is hidden.
    void messagesOnlyWhileThePageIsShown()
    {
        QWidget window;
        window.resize(600, 400);
        auto *column = new QVBoxLayout(&window);
        auto *page = new QWidget(&window);
        column->addWidget(page);
        window.show();
        // Passing the page is enough: the message is then read back from the window that holds it.
        QVERIFY(PageMessages::deleted(page, QStringLiteral("Category deleted")));
        QCOMPARE(SnackBar::currentMessage(&window), QStringLiteral("Category deleted"));
        QCOMPARE(SnackBar::currentKind(&window), SnackKind::Deletion);
        QVERIFY(PageMessages::saved(page, QStringLiteral("Tax setting saved!")));
        QCOMPARE(SnackBar::currentKind(&window), SnackKind::Success);
        page->hide();
        QVERIFY(!PageMessages::failed(page, QStringLiteral("Error: late")));
        QCOMPARE(SnackBar::currentMessage(&window), QStringLiteral("Tax setting saved!"));
        // A null page, as a guard gives once its page is deleted, is answered with false and not
        // treated as an error.
        QVERIFY(!PageMessages::failed(nullptr, QStringLiteral("Error: gone")));
    }

    // A message never stands over a page's primary action, wherever that
    // stands and also when it shows after the message, and no click stops
    // on the message: what lies below it gets the click.
    void messagesLeaveThePrimaryActionFree_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("place");
        // Three widths times three places give nine rows.
        for (const int width : {420, 900, 1366}) {
            // The test reads these names: the beginning "bar" or "side" picks the geometry and the
            // ending "later" delays the button. Rewording one can silently select another layout.
            for (const char *place : {"bar along the bottom", "side panel's button", "corner button shown later"})
                QTest::addRow("%d, %s", width, place) << width << QString::fromLatin1(place);
        }
    }

    // Places an action button, shows a message and checks that the two do not overlap and that the
    // message lies inside the window. Clicks then show that the button works and that the message
    // lets them through.
    void messagesLeaveThePrimaryActionFree()
    {
        QFETCH(int, width);
        QFETCH(QString, place);
        constexpr int height = 700;
        QWidget window;
        window.resize(width, height);
        auto *below = new QPushButton(&window);
        // Fills the whole window and is created first, so it lies under everything else and
        // receives whatever click the message lets through.
        below->setGeometry(window.rect());
        auto *action = new QPushButton(QStringLiteral("Place Order"), &window);
        // At width 420 the bar spans x 16 to 404 and the side button starts at 252 and is 152
        // wide, ending at 404 too. The corner button starts at 228 and is 180 wide, ending at 408.
        if (place.startsWith(u"bar"))
            action->setGeometry(16, height - 74, width - 32, 58);
        else if (place.startsWith(u"side"))
            action->setGeometry(width * 6 / 10, height - 74, width * 4 / 10 - 16, 58);
        else
            action->setGeometry(width - 192, height - 64, 180, 52);
        // Registered before the message exists, and for the "later" rows while the button is about
        // to be hidden.
        SnackBar::keepClearOf(action);
        const bool later = place.endsWith(u"later");
        if (later)
            action->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SnackBar::show(&window, QStringLiteral("Order placed successfully! 🍽️"), SnackKind::Success);
        // The message already stands when the button appears and has to make room for it. No
        // events are processed before the geometry is compared, so its place must be right
        // immediately.
        if (later)
            action->show();
        auto *toast = window.findChild<QWidget *>(QStringLiteral("snackBar"));
        QVERIFY(toast && toast->isVisible());
        QVERIFY2(!toast->geometry().intersects(action->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(toast->x()).arg(toast->y()).arg(toast->width()).arg(toast->height())));
        QVERIFY(window.rect().contains(toast->geometry()));

        QSignalSpy actionClicks(action, &QPushButton::clicked);
        QSignalSpy belowClicks(below, &QPushButton::clicked);
        // The click has to be routed by position, not sent straight to a widget: the second one is
        // aimed at the message, yet must be counted by the button underneath.
        TestSupport::clickThroughWindow(action);
        QCOMPARE(actionClicks.size(), 1);
        TestSupport::clickThroughWindow(toast);
        // One click in total, so the earlier click on the action button did not reach the button
        // below it either.
        QCOMPARE(belowClicks.size(), 1);
        QCOMPARE(SnackBar::currentMessage(&window), QStringLiteral("Order placed successfully! 🍽️"));
    }

    // The key is sent to the page and not to the button, so the count of two needs one refresh
    // from each way.
    void refreshByButtonAndF5()
    {
        QWidget page;
        int refreshed = 0;
        auto *button = makeRefreshButton(&page, [&refreshed] { ++refreshed; });
        auto *column = new QVBoxLayout(&page);
        column->addWidget(button);
        page.show();
        // Waits for the window to be active, not just exposed, because shortcuts work only in an
        // active window.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(&page, Qt::Key_F5);
        QCOMPARE(refreshed, 2);
    }

    // The buttons at the foot of a sheet's content lie wholly inside the
    // window, whether the sheet takes its content's height, is dragged to a
    // share of the window, or holds more than the window can show.
    void sheetContentEndsInsideTheWindow_data()
    {
        QTest::addColumn<int>("width");
        // Zero means that the test leaves the sheet's own default width limit in place; the height
        // fraction, in contrast, is set even when it is 0.0.
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("bodyHeight");
        QTest::newRow("content's height") << 1366 << 0 << 0.0 << 200;
        QTest::newRow("share of the window") << 1366 << 0 << 0.6 << 200;
        QTest::newRow("taller than the window") << 1366 << 0 << 0.0 << 2000;
        // A narrow sheet as the item customisation opens it.
        QTest::newRow("520 wide, set height") << 1366 << 520 << 0.9 << 200;
        QTest::newRow("520 wide, content height") << 1366 << 520 << 0.0 << 200;
        // The window is narrower than the 520 limit here, so the limit cannot decide the sheet's
        // width.
        QTest::newRow("phone, set height") << 420 << 520 << 0.9 << 200;
    }

    // A name given two lines wraps onto them and is cut at the end of the
    // second, never drawn past the label's height; a short one keeps one line.
    void namesWrapOntoTheirLinesAndAreCutAtTheLast_data()
    {
        // The cut column says whether the last visible line must end in an ellipsis.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("Starters") << 1 << false;
        QTest::newRow("two words over two lines") << QStringLiteral("Seasonal specials of the house") << 2 << false;
        QTest::newRow("runs on") << QStringLiteral("Seasonal specials ").repeated(14).trimmed() << 2 << true;
        // Without any space there is nowhere to wrap, so the label has to break inside the word to
        // fill its second line.
        QTest::newRow("one long word") << QString(120, QLatin1Char('m')) << 2 << true;
    }

    // Shows the label in a card 180 wide and examines the lines it really draws: their number, the
    // ellipsis, each line's width and the room the label's height gives them.
    void namesWrapOntoTheirLinesAndAreCutAtTheLast()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        QWidget card;
        auto *column = new QVBoxLayout(&card);
        auto *name = new ElidedLabel(text, &card);
        name->setLineLimit(2);
        column->addWidget(name);
        column->addStretch(1);
        card.resize(180, 300);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // shownText joins the drawn lines with line breaks, so splitting it gives one entry for
        // each line.
        const QStringList shown = name->shownText().split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.last().endsWith(QChar(0x2026)), cut);
        for (const QString &line : shown)
            QVERIFY2(name->fontMetrics().horizontalAdvance(line) <= name->contentsRect().width(), qPrintable(line));
        QVERIFY(name->height() >= lines * name->fontMetrics().lineSpacing());
        // Cutting affects only what is drawn; the label still reports the full text.
        QCOMPARE(name->text(), text);
    }

    // A multi-line field holds to its cap whether text is typed at its end,
    // pasted into its middle or set whole; the caret stays where the text went.
    void multiLineFieldsHoldToTheirCap()
    {
        QWidget window;
        auto *notes = new QPlainTextEdit(&window);
        capText(notes, 10);
        window.show();
        notes->setFocus();
        // Fourteen characters are typed against a cap of ten, so k to n are dropped and the caret
        // stays at 10.
        QTest::keyClicks(notes, QStringLiteral("abcdefghijklmn"));
        QCOMPARE(notes->toPlainText(), QStringLiteral("abcdefghij"));
        QCOMPARE(notes->textCursor().position(), 10);

        notes->setPlainText(QStringLiteral("abcdef"));
        QTextCursor cursor = notes->textCursor();
        // Puts the caret between "abc" and "def". Inserting five characters gives eleven, one too
        // many, and the loss falls on the old end: "f" goes and the pasted text stays whole. The
        // caret ends at 3 + 5 = 8.
        cursor.setPosition(3);
        notes->setTextCursor(cursor);
        notes->insertPlainText(QStringLiteral("XYZWV"));
        QCOMPARE(notes->toPlainText(), QStringLiteral("abcXYZWVde"));
        QCOMPARE(notes->textCursor().position(), 8);

        // Replacing the whole text goes through a different call than typing, and the cap must
        // hold there too: 25 characters become 10.
        notes->setPlainText(QString(25, QLatin1Char('q')));
        QCOMPARE(notes->toPlainText().size(), 10);
        QCOMPARE(notes->property("maxLength").toInt(), 10);
    }

    // Opens a sheet with a scrolling area above a Save button and checks that the button, measured
    // in window coordinates, lies wholly inside the window.
    void sheetContentEndsInsideTheWindow()
    {
        QFETCH(int, width);
        QFETCH(int, maxWidth);
        QFETCH(double, fraction);
        QFETCH(int, bodyHeight);
        QWidget window;
        window.resize(width, 768);
        window.show();
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *area = new QScrollArea(content);
        area->setWidgetResizable(true);
        auto *body = new QLabel(QStringLiteral("Fields"));
        body->setMinimumHeight(bodyHeight);
        area->setWidget(body);
        // Capped at 300 so that a body of 2000 scrolls inside the area instead of forcing the
        // sheet's content to that height; a body of 200 keeps its full 200.
        area->setMinimumHeight(std::min(bodyHeight, 300));
        // The stretch gives spare height to the scroll area, which keeps the button at the foot
        // when the sheet is taller than its content.
        column->addWidget(area, 1);
        auto *save = new ToneButton(QStringLiteral("Save"), StatusTone::Accent, ToneButton::Look::Filled, content);
        column->addWidget(save);
        BottomSheetOptions options;
        if (maxWidth > 0)
            options.maxWidth = maxWidth;
        options.heightFraction = fraction;
        BottomSheet *sheet = BottomSheet::open(&window, content, options);
        QTRY_VERIFY(save->isVisible());
        // QRect::bottom() is the last row inside the rectangle, so in a window 768 high a button
        // touching the edge would have its bottom at 767.
        const QRect saveInWindow(save->mapTo(&window, QPoint(0, 0)), save->size());
        QVERIFY2(window.rect().contains(saveInWindow),
                 qPrintable(QStringLiteral("button bottom %1, window height %2").arg(saveInWindow.bottom()).arg(window.height())));
        // The content keeps the layout's own bottom margin below the button.
        QVERIFY(saveInWindow.bottom() + column->contentsMargins().bottom() < window.height());
        sheet->close();
    }

    // Whatever its form asks for, a dialog stays inside the window it opens
    // over with both its buttons in sight: a form taller than the window
    // from the start, one that grows row by row after opening (an editor's
    // "Add Ingredient"), and one whose window is made smaller under it. What
    // does not fit scrolls above the buttons; a message shown in the form
    // stands clear of them.
    void formDialogsKeepTheirButtonsInSight_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("rowsAtOpening");
        QTest::addColumn<int>("rowsAdded");
        QTest::addColumn<QSize>("windowAfter");
        // Fields are at least 44 high, so 30 rows need 1320 and exceed both windows. Growing from
        // 2 to 18 rows needs 792 for the fields alone, already more than 768. Only the last row of
        // each size changes the window afterwards.
        for (const QSize size : {QSize(420, 860), QSize(1366, 768)}) {
            const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable(at + QStringLiteral(", a few rows"))) << size << 3 << 0 << size;
            QTest::newRow(qPrintable(at + QStringLiteral(", taller than the window"))) << size << 30 << 0 << size;
            QTest::newRow(qPrintable(at + QStringLiteral(", grows after opening"))) << size << 2 << 16 << size;
            QTest::newRow(qPrintable(at + QStringLiteral(", window made smaller"))) << size << 8 << 0 << QSize(420, 480);
        }
    }

    // Opens an editor-like form, lets it grow or its window shrink, and then checks in turn that
    // the dialog lies inside the page, both buttons lie inside the dialog, no scroll area holds
    // them, and a message does not cover them.
    void formDialogsKeepTheirButtonsInSight()
    {
        QFETCH(QSize, window);
        QFETCH(int, rowsAtOpening);
        QFETCH(int, rowsAdded);
        QFETCH(QSize, windowAfter);
        QWidget page;
        page.resize(window);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(24, 20, 24, 16);
        column->addWidget(new QLabel(QStringLiteral("New Recipe"), body));
        auto *rows = new QVBoxLayout;
        // Fields get the body as parent explicitly, because the first ones are added before the
        // rows layout is attached to the body's column.
        const auto addRow = [body, rows] {
            auto *field = new QLineEdit(body);
            field->setMinimumHeight(44);
            rows->addWidget(field);
        };
        for (int i = 0; i < rowsAtOpening; ++i)
            addRow();
        column->addLayout(rows);
        // The buttons are built in the same body as the rows. Even so they must not end up inside
        // the scroll area, so the form has to keep them apart from what scrolls.
        auto *buttons = new QHBoxLayout;
        auto *cancel = new ToneButton(QStringLiteral("Cancel"), StatusTone::Muted, ToneButton::Look::Outlined, body);
        auto *save = new ToneButton(QStringLiteral("Create Recipe"), StatusTone::Accent, ToneButton::Look::Filled, body);
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);
        QPointer<ModalForm> form = ModalForm::open(&page, body, ModalForm::Presentation::Dialog, 620);
        form->setButtons(save, cancel);
        QPointer<QWidget> dialog = form->frame();
        QTRY_VERIFY(dialog->isVisible());
        for (int i = 0; i < rowsAdded; ++i) {
            addRow();
            // As a click would: the form takes its new height before the next row.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        // Does nothing in the rows where both sizes are equal; otherwise the page shrinks under an
        // open dialog.
        page.resize(windowAfter);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();

        // Global coordinates give the page and the dialog a common base, which positions relative
        // to their own parents would not.
        const auto rectOf = [](const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        const auto where = [](const QRect &r) { return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()); };
        // Retried because the dialog may settle only after further events. Its rectangle is read
        // into dialogRect afterwards, so the button checks use the final place.
        QTRY_VERIFY2(rectOf(&page).contains(rectOf(dialog)), qPrintable(where(rectOf(dialog)) + QStringLiteral(" over ") + where(rectOf(&page))));
        const QRect dialogRect = rectOf(dialog);
        for (QWidget *button : {static_cast<QWidget *>(cancel), static_cast<QWidget *>(save)}) {
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            QVERIFY2(dialogRect.contains(at), qPrintable(where(at) + QStringLiteral(" in ") + where(dialogRect)));
        }
        // The rows scroll; the last one can be scrolled to.
        if (dialog->sizeHint().height() > dialogRect.height()) {
            auto *scroll = dialog->findChild<QScrollArea *>();
            QVERIFY(scroll && !scroll->isAncestorOf(save));
        }

        // The message is asked for with the body but looked up under the dialog, so it has to
        // appear in the dialog and not in the page behind it.
        SnackBar::show(body, QStringLiteral("Network error. Please check your connection."), SnackKind::Plain);
        auto *toast = dialog->findChild<QWidget *>(QStringLiteral("snackBar"));
        QVERIFY(toast && toast->isVisible());
        for (QWidget *button : {static_cast<QWidget *>(cancel), static_cast<QWidget *>(save)})
            QVERIFY(!toast->geometry().intersects(QRect(button->mapTo(dialog, QPoint(0, 0)), button->size())));
        // Nobody awaits this form, so the test ends it itself and waits until its frame is
        // deleted.
        form->dismiss();
        QTRY_VERIFY(!dialog);
    }

    // Widths are those of the window. The grid sits inside a layout and a scroll area, so the
    // width it counts columns for can be smaller.
    void columnsFollowTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1366") << 1366 << 4;
        QTest::newRow("1100") << 1100 << 4;
        QTest::newRow("900") << 900 << 3;
        QTest::newRow("849") << 849 << 2;
        QTest::newRow("420") << 420 << 2;
    }

    // Fills a grid with nine cards and checks the column count and the resulting card positions.
    // Nine is more than the largest column count, so the card at index columns always exists and
    // opens the second row.
    void columnsFollowTheWindow()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        // The grid calls this with its width to get a column count, so the number follows the
        // width and is not fixed when the grid is built.
        auto *grid = new ResponsiveGrid([](double w) { return Responsive::gridColumns(w, 4, 2, 3); });
        grid->setAspectRatio(0.8);
        QList<QWidget *> cards;
        for (int i = 0; i < 9; ++i)
            cards.append(new QLabel(QString::number(i)));
        grid->setItems(cards);
        area->setWidget(grid);
        column->addWidget(area);
        window.resize(width, 700);
        window.show();
        // Retried because the grid gets its final width only once the layouts have run. The
        // positions below are read after that.
        QTRY_COMPARE(grid->columns(), columns);
        // Cards of one row share their top; the next row starts below them.
        QCOMPARE(cards.at(columns - 1)->y(), cards.at(0)->y());
        // With 4 columns, card 3 ends the first row and card 4 has to start below the bottom of
        // card 0.
        QVERIFY(cards.at(columns)->y() > cards.at(0)->geometry().bottom());
        // The ratio is width over height, so a card 200 wide is 250 high. The conversion to int
        // drops fractions, and the grid has to round the same way.
        QCOMPARE(cards.at(0)->height(), int(cards.at(0)->width() / 0.8));
    }
};

// Supplies the program's main for this class. The moc include after it has to stay, since a
// Q_OBJECT class declared in a source file needs its generated code there.
BRIVANTA_TEST_MAIN(TestPageWidgets)
#include "tst_page_widgets.moc"
