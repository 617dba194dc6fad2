// The promotion pages offscreen against the in-process stand-in: their list
// states and texts, the add button following the tab, editor defaults, the
// campaign checks in their order, the bodies sent (sorted ids and days, absent
// versus cleared keys, numbers that do not read refused), the details texts,
// deletes that ask first, the loyalty page's live lines and validation, and
// screenshots of each page, editor and details view.

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>

#include "app/role_shells.h"
#include "core/services/app_registries.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/providers/loyalty_admin_service.h"
#include "features/promotions/views/campaign_editor.h"
#include "features/promotions/views/loyalty_settings_view.h"
#include "features/promotions/views/offers_view.h"
#include "features/promotions/views/pricing_zones_view.h"
#include "features/promotions/views/promotion_widgets.h"
#include "server/store/database.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_tabs.h"
#include "support/await.h"
#include "support/page_tabs_check.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::server;
using TestSupport::await;

namespace {

// Returns the first match that is shown, or null. A page can hold hidden widgets under the same
// name, such as a field that the current choice hides, and isVisible() is also false when a parent
// is hidden, so a plain findChild() could return the wrong one.
template<class T>
T *visibleChild(QWidget *root, const QString &name)
{
    for (T *child : root->findChildren<T *>(name)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

// Hidden labels are included, unlike in visibleChild(). A null name makes findChildren() match
// labels of every name, which the delete test uses to search all the text of a confirm dialog.
QStringList texts(QWidget *root, const QString &name)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

QString detail(QWidget *dialog, const QString &label)
{
    auto *value = dialog->findChild<QLabel *>(u"detail:"_s + label);
    return value ? value->text() : u"<none>"_s;
}

// Builds a one-time answer: the next request that fits method and path gets it, and later ones go
// to the backend as usual. The path is a regular expression, so it needs its anchors to keep from
// matching longer paths. The default status 200 is for answers that fail in their body only.
FaultRule reply(const QString &method, const QString &path, const QByteArray &body, int status = 200)
{
    FaultRule rule;
    rule.method = method;
    rule.path = QRegularExpression(path);
    rule.status = status;
    rule.body = body;
    rule.times = 1;
    return rule;
}

} // namespace

// Each test and each data row gets its own backend and signed-in app from init(), so the tests
// delete and insert rows freely. Most of them follow one path: show a page, open a dialog through
// it, press its buttons by object name, then check the recorded request, the database and the
// page. The dialog calls are coroutines, and a test awaits the one it started before its page goes
// away.
class TestPromotionsPages : public QObject
{
    Q_OBJECT

private:
    // The app is declared after the backend so that it is also destroyed first, the same order
    // cleanup() uses.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;

    ProviderContainer &c() { return m_app->container(); }
    BackendServer &server() { return m_backend->server(); }
    Database &db() { return server().database(); }
    qint64 branch() { return m_backend->mainBranchId(); }
    qint64 item(const QString &name)
    {
        // The branch is part of the query, so an equal name in another branch is not picked up. A
        // name that is not found gives 0.
        return db().scalar(u"SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"_s, {name, branch()}).toLongLong();
    }

    //! The JSON body of the last request to the path.
    JsonMap lastBody(const QString &method, const QString &pathPattern)
    {
        // The search goes from the newest request back, so earlier saves in the same test do not
        // get in the way. Patterns match anywhere unless anchored: "^/api/pricing-zones" fits both
        // the POST to the list and the PUT to one zone. With no match the map is empty.
        const QRegularExpression pattern(pathPattern);
        const QList<RecordedRequest> requests = server().requests();
        for (qsizetype i = requests.size() - 1; i >= 0; --i) {
            if (QString::fromLatin1(requests.at(i).method) == method && pattern.match(requests.at(i).path).hasMatch())
                return Json::parseMap(requests.at(i).body);
        }
        return {};
    }
    int requestsTo(const QString &method, const QString &pathPattern)
    {
        // Callers take this count before an action and again after it, to prove that nothing was
        // sent.
        const QRegularExpression pattern(pathPattern);
        int count = 0;
        for (const RecordedRequest &request : server().requests())
            count += QString::fromLatin1(request.method) == method && pattern.match(request.path).hasMatch();
        return count;
    }

    template<class Page>
    std::unique_ptr<Page> showPage(QSize size = QSize(1366, 860))
    {
        // The page has to be shown, since visibleChild() finds nothing in a hidden window. It is
        // built on the app's container, so the returned pointer must be gone before cleanup()
        // destroys the app; a local variable in the test sees to that.
        auto page = std::make_unique<Page>(c());
        page->resize(size);
        page->show();
        return page;
    }

    template<class D>
    D *openedDialog(QWidget *page, const QString &name)
    {
        // The predicate both searches and stores its result, so the pointer that ended the wait is
        // the one returned. The wait runs the event loop, which lets the coroutine that opens the
        // dialog go on. If the wait times out the result is null, and the caller has to check it.
        D *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = visibleChild<D>(page, name)) != nullptr; }))
            return nullptr;
        return dialog;
    }

    //! The body of an editor or details view once it is shown, or null. It
    //! must sit in a window-modal dialog of the shared modal form.
    template<class T = QWidget>
    T *openedEditor(QWidget *page, const QString &name)
    {
        T *editor = openedDialog<T>(page, name);
        if (!editor)
            return nullptr;
        // Four things must hold: the window is a QDialog, it contains a ModalForm, the editor's
        // direct parent is the form's body, and the dialog blocks its own window only. A dialog
        // that misses one of them counts as not opened; the warning tells this case from a
        // timeout.
        QDialog *frame = qobject_cast<QDialog *>(editor->window());
        const bool shared = frame && frame->findChild<ModalForm *>() && editor->parentWidget()
            && editor->parentWidget()->objectName() == u"modalFormBody" && frame->windowModality() == Qt::WindowModal;
        if (!shared) {
            qWarning("%s is not shown in the shared modal form", qPrintable(name));
            return nullptr;
        }
        return editor;
    }

    //! Closes an editor or details view as Escape or the close box does.
    static void dismiss(QWidget *editor)
    {
        // The editor is only the body of the dialog, so the reject goes to the window around it. A
        // failed QVERIFY leaves this helper alone; the test goes on, though it is marked as
        // failed.
        auto *frame = qobject_cast<QDialog *>(editor->window());
        QVERIFY(frame);
        frame->reject();
    }

    //! Presses the editor's save button. Without a `sent` body the refusal
    //! `message` shows in a snack bar, the editor stays open and nothing goes
    //! out; it is then dismissed. Otherwise the editor closes after the body
    //! `sent` went to the path.
    void saveAndExpect(QWidget *editor, QCoro::Task<> opening, const QString &method, const QString &path, const QByteArray &sent,
                       const QString &message)
    {
        // The editor may be deleted once it closes, and the guarded pointer turns null then. A
        // plain pointer could not be asked about its visibility at the end.
        QPointer<QWidget> shown(editor);
        // Requests from earlier steps are still recorded, so the refusal branch compares with this
        // count and not with zero.
        const int before = requestsTo(method, path);
        click(editor, u"saveButton"_s);
        if (sent.isEmpty()) {
            QTRY_COMPARE(snack(editor), message);
            QVERIFY(editor->isVisible());
            QCOMPARE(requestsTo(method, path), before);
            dismiss(editor);
            // The dialog's coroutine is run to its end even after a refusal, so that it does not
            // outlive the page it works on.
            await(std::move(opening));
            return;
        }
        // The coroutine finishes only when the save has been answered, so the request is on record
        // when its body is read on the next line.
        await(std::move(opening));
        // The body is compared as text, so the order of the keys and the form of the numbers count
        // too: 40.0 and 40 are different here, and a key that is absent differs from one set to
        // null.
        QCOMPARE(Json::write(lastBody(method, path)), sent);
        QTRY_VERIFY(!shown || !shown->isVisible());
    }

    static void click(QWidget *root, const QString &name)
    {
        // Only a visible button is pressed, as a user could. The check ends this helper but not
        // the test, and click() on a disabled button does nothing, so the caller has to verify the
        // effect.
        auto *button = visibleChild<QAbstractButton>(root, name);
        QVERIFY2(button, qPrintable(name));
        button->click();
    }

    static void type(QWidget *root, const QString &name, const QString &text)
    {
        // The whole text is replaced, not added to. The field is found even while it is hidden,
        // and setText() emits textChanged but not textEdited, so only code listening to the former
        // notices.
        auto *field = root->findChild<QLineEdit *>(name);
        QVERIFY2(field, qPrintable(name));
        field->setText(text);
    }

    static QString snack(QWidget *widget) { return SnackBar::currentMessage(widget); }

    static void trigger(QWidget *card, const QString &value)
    {
        // The menu's action is run directly by its name, without opening the menu.
        auto *action = card->findChild<QAction *>(u"menu:"_s + value);
        QVERIFY2(action, qPrintable(value));
        action->trigger();
    }

    QWidget *card(QWidget *page, const QString &name)
    {
        // Cards appear only after the list has loaded, hence the wait. On a timeout the result is
        // null and the warning names the card.
        QWidget *found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = page->findChild<QWidget *>(name)) != nullptr; }))
            qWarning("no card %s", qPrintable(name));
        return found;
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init()
    {
        // The backend comes first because the app is built on it. This runs before each data row
        // as well, so no row sees what another one changed.
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
        m_app->signIn(demo::AdminEmail);
    }
    void cleanup()
    {
        // The reverse of init(): the app still refers to the backend, so it has to go first.
        m_app.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------ pricing zones

    void zonePageStates()
    {
        // The rule fires once, so the first load fails and the retry below reaches the real
        // backend without further setup.
        server().addFault(reply(u"GET"_s, u"^/api/pricing-zones$"_s, "{}", 500));
        auto page = showPage<PricingZonesView>();
        QTRY_VERIFY(visibleChild<QLabel>(page.get(), u"failedText"_s));
        QCOMPARE(visibleChild<QLabel>(page.get(), u"failedText"_s)->text(), u"Failed to load"_s);
        click(page.get(), u"retryButton"_s);
        QTRY_VERIFY(page->findChild<QWidget *>(u"zoneCard:%1"_s.arg(db().scalar(u"SELECT MIN(id) FROM pricing_zones"_s).toLongLong())));
        QStringList labels = texts(page.get(), u"zoneLabel"_s);
        QCOMPARE(labels, (QStringList{u"+0%"_s, u"+10%"_s}));
        QCOMPARE(texts(page.get(), u"zoneDescription"_s).first(), u"Main dining hall at menu prices"_s);

        // A change made straight in the database is not seen by the page until the provider is
        // invalidated and reads again. The description is two spaces, not null, to check that
        // blank text counts as none.
        db().exec(u"UPDATE pricing_zones SET description = '  ' WHERE name = 'Indoor'"_s);
        db().exec(u"DELETE FROM pricing_zones WHERE name = 'Patio'"_s);
        c().invalidate(pricingZonesProvider);
        QTRY_COMPARE(texts(page.get(), u"zoneLabel"_s).size(), 1);
        QVERIFY(texts(page.get(), u"zoneDescription"_s).isEmpty()); // a blank description has no line
        db().exec(u"DELETE FROM pricing_zones"_s);
        c().invalidate(pricingZonesProvider);
        QTRY_VERIFY(visibleChild<QLabel>(page.get(), u"emptyText"_s));
        QCOMPARE(visibleChild<QLabel>(page.get(), u"emptyText"_s)->text(), u"No pricing zones yet"_s);
    }

    void zoneDialogSends_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("adjustment");
        QTest::addColumn<QString>("description");
        // An empty value is the switch that sends saveAndExpect() down its refusal branch; the
        // message column matters only then.
        QTest::addColumn<QByteArray>("sent"); // the JSON body, or empty when nothing is sent
        QTest::addColumn<QString>("message");
        // " 12,5 " is trimmed and its comma read as a decimal point, so 12.5 is sent.
        QTest::newRow("percentage with a decimal comma") << false << u"percentage"_s << u" 12,5 "_s << u"Lawn"_s
                                                         << QByteArray("{\"name\":\"Garden\",\"description\":\"Lawn\",\"default_adjustment_type\":\"percentage\",\"default_adjustment_value\":12.5}") << QString();
        // A zone without an adjustment sends 0 even though 15 was typed before the choice changed.
        // A new zone also leaves an empty description out of the body altogether.
        QTest::newRow("standard after typing sends 0") << false << u"none"_s << u"15"_s << QString()
                                                       << QByteArray("{\"name\":\"Garden\",\"default_adjustment_type\":\"none\",\"default_adjustment_value\":0}") << QString();
        QTest::newRow("letters are refused") << false << u"percentage"_s << u"abc"_s << QString() << QByteArray() << u"Enter a valid adjustment."_s;
        // An existing zone sends the emptied description as null. Leaving the key out, as a new
        // zone does, would not tell the backend to clear the stored text.
        QTest::newRow("cleared description is sent as null") << true << u"fixed_amount"_s << u"40"_s << QString()
                                                             << QByteArray("{\"name\":\"Garden\",\"description\":null,\"default_adjustment_type\":\"fixed_amount\",\"default_adjustment_value\":40.0}") << QString();
    }

    void zoneDialogSends()
    {
        QFETCH(bool, editing);
        QFETCH(QString, chip);
        QFETCH(QString, adjustment);
        QFETCH(QString, description);
        QFETCH(QByteArray, sent);
        QFETCH(QString, message);
        auto page = showPage<PricingZonesView>();
        const QList<PricingZone> zones = await(c().read(pricingZonesServiceProvider)->getZones());
        QCoro::Task<> opening = editing ? page->showZoneDialog(zones.first()) : page->showZoneDialog();
        QWidget *dialog = openedEditor(page.get(), u"zoneDialog"_s);
        QVERIFY(dialog);
        if (editing) {
            QCOMPARE(dialog->findChild<QLineEdit *>(u"zoneDescription"_s)->text(), u"Main dining hall at menu prices"_s);
            click(dialog, u"saveButton"_s); // unchanged "Update" of Indoor at 0 shows 0.0
        } else {
            // The field exists and holds its default from the start but is hidden, which is why
            // the text is read through findChild() and the absence checked through visibleChild().
            QCOMPARE(dialog->findChild<QLineEdit *>(u"zoneAdjustment"_s)->text(), u"0"_s);
            QVERIFY(!visibleChild<QLineEdit>(dialog, u"zoneAdjustment"_s)); // "Standard" hides it
            click(dialog, u"saveButton"_s); // a blank name does nothing
            QVERIFY(dialog->isVisible());
            QVERIFY(snack(dialog).isEmpty());
        }
        // The first dialog's save must be finished before the zones are read again, or the second
        // dialog could open with the old record. When adding, the first dialog is still open and
        // the lookup below finds it again.
        if (editing)
            await(std::move(opening)), opening = page->showZoneDialog(await(c().read(pricingZonesServiceProvider)->getZones()).first());
        dialog = openedEditor(page.get(), u"zoneDialog"_s);
        QVERIFY(dialog);
        if (editing)
            QCOMPARE(dialog->findChild<QLineEdit *>(u"zoneAdjustment"_s)->text(), u"0.0"_s);
        type(dialog, u"zoneName"_s, u"Garden"_s);
        // The adjustment field is hidden for "none", so that row picks the percentage first,
        // types, and only then goes back to "none". For the other rows the same chip is pressed
        // twice, which must change nothing.
        click(dialog, u"chip:"_s + (chip == u"none" ? u"percentage"_s : chip));
        type(dialog, u"zoneAdjustment"_s, adjustment);
        click(dialog, u"chip:"_s + chip);
        type(dialog, u"zoneDescription"_s, description);
        saveAndExpect(dialog, std::move(opening), editing ? u"PUT"_s : u"POST"_s, u"^/api/pricing-zones"_s, sent, message);
        // The page behind the dialog has to read its list again after a save, without a refresh by
        // the user.
        if (!sent.isEmpty())
            QTRY_VERIFY(texts(page.get(), u"zoneName"_s).contains(u"Garden"_s));
    }

    // A choice that shows another field (the zone's adjustment) grows the
    // dialog with it: the save button stays in sight instead of sliding below
    // the fold of a dialog sized once when it opened.
    void zoneDialogGrowsWithItsAdjustmentField_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("chip");
        // One window is wide and low, the other narrow and tall, so the growth is tried in both
        // shapes.
        QTest::newRow("percentage, 1366x768") << QSize(1366, 768) << u"percentage"_s;
        QTest::newRow("fixed amount, 420x860") << QSize(420, 860) << u"fixed_amount"_s;
    }

    void zoneDialogGrowsWithItsAdjustmentField()
    {
        QFETCH(QSize, window);
        QFETCH(QString, chip);
        auto page = showPage<PricingZonesView>(window);
        QCoro::Task<> opening = page->showZoneDialog();
        QWidget *dialog = openedEditor(page.get(), u"zoneDialog"_s);
        QVERIFY(dialog);
        auto *save = visibleChild<QAbstractButton>(dialog, u"saveButton"_s);
        QVERIFY(save);
        // The visible region leaves out whatever a scroll area cuts off. It equals the button's
        // full rectangle only when the whole button can be seen. Layout takes a moment, so the
        // check waits.
        QTRY_COMPARE(save->visibleRegion().boundingRect(), save->rect());
        const int before = dialog->window()->height();
        click(dialog, u"chip:"_s + chip);
        // Growth is required before the button is checked again. Otherwise the second check could
        // pass on the old layout, before the new field had taken its space.
        QTRY_VERIFY(dialog->window()->height() > before);
        QTRY_COMPARE(save->visibleRegion().boundingRect(), save->rect());
        // The dialog may grow, but 48 pixels of the window's height must stay free: at most 720 in
        // a window 768 high, and 812 in one 860 high.
        QVERIFY(dialog->window()->height() <= window.height() - 48);
        dismiss(dialog);
        await(std::move(opening));
    }

    //! The dialog of a new zone, "Garden" typed as its name.
    QWidget *newGardenZone(PricingZonesView *page, QCoro::Task<> &opening)
    {
        // The task is handed out through the reference because the caller has to await it after
        // closing the dialog. Although it stands among the test slots, this function is not run as
        // a test, since Qt Test skips slots that take arguments.
        opening = page->showZoneDialog();
        QWidget *dialog = openedEditor(page, u"zoneDialog"_s);
        if (dialog)
            type(dialog, u"zoneName"_s, u"Garden"_s);
        return dialog;
    }

    void zoneSaveRefusedKeepsTheDialog()
    {
        auto page = showPage<PricingZonesView>();
        QCoro::Task<> opening;
        QWidget *dialog = newGardenZone(page.get(), opening);
        QVERIFY(dialog);
        // The refusal comes with status 422 and its own message, and that text is what the user
        // must see.
        server().addFault(reply(u"POST"_s, u"^/api/pricing-zones$"_s, "{\"success\":false,\"message\":\"Name taken\"}", 422));
        click(dialog, u"saveButton"_s);
        QTRY_COMPARE(snack(dialog), u"Name taken"_s);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit *>(u"zoneName"_s)->text(), u"Garden"_s);
        // The button is locked while a save is under way, so the wait covers the moment until it
        // can be pressed again. If it stayed locked, the user would have to close the dialog and
        // lose the typed text.
        QTRY_VERIFY(dialog->findChild<QAbstractButton *>(u"saveButton"_s)->isEnabled());
        dismiss(dialog);
        await(std::move(opening));
    }

    void cancelStaysUsableWhileSaving()
    {
        auto page = showPage<PricingZonesView>();
        QCoro::Task<> opening;
        QWidget *dialog = newGardenZone(page.get(), opening);
        QVERIFY(dialog);
        // This rule sets a delay but no answer, so the request still reaches the backend and the
        // zone is really created. The 300 ms hold the save open long enough to look at the buttons
        // and to cancel.
        FaultRule slow;
        slow.method = u"POST"_s;
        slow.path = QRegularExpression(u"^/api/pricing-zones$"_s);
        slow.delay = std::chrono::milliseconds(300);
        slow.times = 1;
        server().addFault(slow);
        click(dialog, u"saveButton"_s);
        auto *save = dialog->findChild<QAbstractButton *>(u"saveButton"_s);
        auto *cancel = dialog->findChild<QAbstractButton *>(u"cancelButton"_s);
        QTRY_VERIFY(!save->isEnabled());
        QVERIFY(cancel->isEnabled());
        QPointer<QWidget> shown(dialog);
        click(dialog, u"cancelButton"_s);
        QTRY_VERIFY(!shown || !shown->isVisible());
        // Closing the dialog hides it but does not stop the request, so the task stays unfinished
        // until the answer arrives. Awaiting it then proves that nothing in it depends on the
        // dialog still being open.
        QVERIFY(!opening.isReady()); // the save is still out
        await(std::move(opening));
        QVERIFY(db().scalar(u"SELECT id FROM pricing_zones WHERE name = 'Garden'"_s).isValid()); // and it went on
    }

    void zoneDeleteAsksFirst()
    {
        auto page = showPage<PricingZonesView>();
        const qint64 patio = db().scalar(u"SELECT id FROM pricing_zones WHERE name = 'Patio' AND branch_id = ?"_s, {branch()}).toLongLong();
        QWidget *zone = card(page.get(), u"zoneCard:%1"_s.arg(patio));
        QVERIFY(zone);
        trigger(zone, u"delete"_s);
        auto *confirm = openedDialog<QDialog>(page.get(), u"confirmDialog"_s);
        QVERIFY(confirm);
        // The null name searches every label in the dialog, so the test does not depend on what
        // the label with the question is called.
        QVERIFY(texts(confirm, QString()).contains(u"Remove \"Patio\"?"_s));
        click(confirm, u"cancelButton"_s);
        // The dialog must be gone before the second delete, or the next lookup could find this one
        // again.
        QTRY_VERIFY(!visibleChild<QDialog>(page.get(), u"confirmDialog"_s));
        QVERIFY(db().scalar(u"SELECT id FROM pricing_zones WHERE id = ?"_s, {patio}).isValid());
        // The card is looked up again, because the page may have rebuilt its list since the first
        // time.
        trigger(card(page.get(), u"zoneCard:%1"_s.arg(patio)), u"delete"_s);
        click(openedDialog<QDialog>(page.get(), u"confirmDialog"_s), u"confirmButton"_s);
        // The row leaves the database first and the card leaves the page after the list is read
        // again, so both waits are needed.
        QTRY_VERIFY(!db().scalar(u"SELECT id FROM pricing_zones WHERE id = ?"_s, {patio}).isValid());
        QTRY_VERIFY(!page->findChild<QWidget *>(u"zoneCard:%1"_s.arg(patio)));
    }

    // Both pages read their lists again from a "Refresh" button they show,
    // and from F5 pressed on the page: a row gone from the backend leaves.
    void pagesRefreshByButtonAndF5_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("card");
        QTest::newRow("pricing zones, button") << u"zones"_s << false << u"pricing_zones"_s << u"zoneCard:"_s;
        QTest::newRow("pricing zones, F5") << u"zones"_s << true << u"pricing_zones"_s << u"zoneCard:"_s;
        QTest::newRow("discounts, button") << u"discounts"_s << false << u"discounts"_s << u"discountCard:"_s;
        QTest::newRow("discounts, F5") << u"discounts"_s << true << u"discounts"_s << u"discountCard:"_s;
        QTest::newRow("campaigns, button") << u"campaigns"_s << false << u"offer_campaigns"_s << u"campaignCard:"_s;
    }

    void pagesRefreshByButtonAndF5()
    {
        QFETCH(QString, page);
        QFETCH(bool, byKey);
        QFETCH(QString, table);
        QFETCH(QString, card);
        // The pointer is of the base type so that both pages fit it. The tabs are reached through
        // OffersView, so the tab is switched before the page is moved in here.
        std::unique_ptr<QWidget> shown;
        if (page == u"zones") {
            shown = showPage<PricingZonesView>();
        } else {
            auto offers = showPage<OffersView>();
            if (page == u"campaigns")
                offers->tabs()->setCurrentIndex(1);
            shown = std::move(offers);
        }
        // A table name cannot be bound as a query value and is put into the text, while the id
        // below is bound as usual. MIN() over an empty table gives null, which reads as 0 and
        // fails the next check.
        const qint64 id = db().scalar(u"SELECT MIN(id) FROM %1"_s.arg(table)).toLongLong();
        QVERIFY(id > 0);
        const QString name = card + QString::number(id);
        // The card must have been on screen before its row is deleted. Without this wait the last
        // check could pass on a page that had not loaded yet.
        QTRY_VERIFY(visibleChild<QWidget>(shown.get(), name));
        db().exec(u"DELETE FROM %1 WHERE id = ?"_s.arg(table), {id});
        auto *refresh = visibleChild<QAbstractButton>(shown.get(), u"refreshButton"_s);
        QVERIFY(refresh);
        // The button may show its name as text or, when it is only an icon, as a tooltip; either
        // will do.
        QCOMPARE(refresh->toolTip().isEmpty() ? refresh->text() : refresh->toolTip(), u"Refresh"_s);
        if (byKey) {
            // The focus is set on a child of the page, so the key also has to work when the page
            // itself does not hold it.
            refresh->setFocus();
            QTest::keyClick(refresh, Qt::Key_F5);
        } else {
            QTest::mouseClick(refresh, Qt::LeftButton);
        }
        QTRY_VERIFY(!visibleChild<QWidget>(shown.get(), name));
    }

    // ------------------------------------------------------------ offers

    void addButtonFollowsTheTab()
    {
        auto page = showPage<OffersView>();
        QCOMPARE(page->addButton()->text(), u"Add Discount"_s);
        page->tabs()->setCurrentIndex(1);
        QCOMPARE(page->addButton()->text(), u"Add Campaign"_s);
        // The tab bar is changed here, not the tab widget as above, and the button has to follow
        // both ways.
        page->tabs()->tabBar()->setCurrentIndex(0); // a tap on the tab bar
        QCOMPARE(page->addButton()->text(), u"Add Discount"_s);
        page->addButton()->click();
        QWidget *editor = openedEditor(page.get(), u"discountEditor"_s);
        QVERIFY(editor);
        // The button started the dialog here, so the test holds no task to await and only closes
        // the editor.
        dismiss(editor);
    }

    void offerTabsShowTheSelectedTabInTheAccent_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void offerTabsShowTheSelectedTabInTheAccent()
    {
        QFETCH(bool, dark);
        auto page = showPage<OffersView>();
        auto *bar = qobject_cast<PageTabBar *>(page->tabs()->tabBar());
        QVERIFY(bar);
        // The page is open when the theme switches: it must follow at once.
        AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        AppTheme::apply(*qApp);
        // Both tabs are selected in turn, since a colour set once for the first tab would pass a
        // check of that tab alone. An empty text from the helper means it found no fault.
        for (const int index : {0, 1}) {
            page->tabs()->setCurrentIndex(index);
            QCOMPARE(TestSupport::selectedTabFault(bar), QString());
        }
        // The theme belongs to the whole application and not to the page, so it is put back for
        // the tests that follow.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    void discountCardsAndDetails()
    {
        db().exec(u"DELETE FROM discounts"_s);
        // This row collects the edge cases of the details: an empty code that is not null, no
        // usage limit, no minimum order, and a start date in the stored timestamp form.
        db().exec(u"INSERT INTO discounts (tenant_id, branch_id, name, code, type, value, min_order_value, valid_from, usage_count, is_active)"
                  " VALUES (?, ?, 'Flat', '', 'fixed', 49.99, NULL, '2025-01-31T00:00:00.000000Z', 3, 1)"_s,
                  {m_backend->seed().tenantId, branch()});
        // "soon" is not a date. The details show such a text as it is stored instead of dropping
        // it. The code is left out here, so this card has no code line.
        db().exec(u"INSERT INTO discounts (tenant_id, branch_id, name, type, value, valid_from, is_active) VALUES (?, ?, 'Tenth', 'percentage', 10, 'soon', 0)"_s,
                  {m_backend->seed().tenantId, branch()});
        auto page = showPage<OffersView>();
        // Cards round the amount, details do not: 49.99 reads "₹50 off" on the card and "₹49.99"
        // in the dialog below.
        QTRY_COMPARE(texts(page.get(), u"valueLine"_s), (QStringList{u"₹50 off"_s, u"10% off"_s}));
        QCOMPARE(texts(page.get(), u"codeLine"_s), QStringList{u"Code: "_s}); // empty text, not null
        const QList<Discount> discounts = await(c().read(discountsServiceProvider)->getDiscounts());
        QCoro::Task<> opening = page->showDiscountDetailsDialog(discounts.first());
        QWidget *details = openedEditor(page.get(), u"detailsDialog"_s);
        QVERIFY(details);
        QVERIFY(!details->findChild<QWidget *>(u"codePill"_s));
        QCOMPARE(detail(details, u"Type"_s), u"Fixed amount discount"_s);
        QCOMPARE(detail(details, u"Value"_s), u"₹49.99"_s);
        QCOMPARE(detail(details, u"Usage"_s), u"3/Unlimited uses"_s);
        QCOMPARE(detail(details, u"Min order"_s), u"Any order value"_s);
        QCOMPARE(detail(details, u"Max discount"_s), u"No limit"_s);
        QCOMPARE(detail(details, u"Valid from"_s), u"31/01/2025"_s);
        QCOMPARE(detail(details, u"Valid until"_s), u"Any"_s);
        QCOMPARE(detail(details, u"Description"_s), u"<none>"_s);
        click(details, u"closeButton"_s);
        await(std::move(opening));
        opening = page->showDiscountDetailsDialog(discounts.last());
        details = openedEditor(page.get(), u"detailsDialog"_s);
        QCOMPARE(detail(details, u"Value"_s), u"10%"_s);
        QCOMPARE(detail(details, u"Status"_s), u"Inactive"_s);
        QCOMPARE(detail(details, u"Valid from"_s), u"soon"_s);
        dismiss(details);
        await(std::move(opening));
    }

    void discountEditorSends_data()
    {
        QTest::addColumn<bool>("editing");
        // Each entry is a field's label, an equals sign and the text to type. Spaces after the
        // sign are kept, as some rows test trimming.
        QTest::addColumn<QStringList>("fields"); // label=text pairs typed
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("message");
        // " Happy Hour " is sent without its outer spaces. The code of two spaces counts as blank,
        // and a new discount leaves such keys out instead of sending null.
        QTest::newRow("blank optional keys are left out")
            << false << QStringList{u"Name= Happy Hour "_s, u"Code (Optional)=  "_s, u"Value (%)=15"_s}
            << u"percentage"_s << QByteArray("{\"name\":\"Happy Hour\",\"type\":\"percentage\",\"value\":15.0,\"is_active\":true}") << QString();
        // Both decimal signs are accepted, so 49,5 is sent as 49.5 and 60.5 as it is. The value
        // field keeps the name "Value (%)" for a fixed amount too.
        QTest::newRow("fixed with limits and a decimal comma")
            << false << QStringList{u"Name=Flat"_s, u"Code (Optional)=FLAT"_s, u"Value (%)=49,5"_s, u"Min Order=300"_s, u"Max Discount=60.5"_s, u"Description (Optional)= Weekends "_s}
            << u"fixed"_s << QByteArray("{\"name\":\"Flat\",\"code\":\"FLAT\",\"type\":\"fixed\",\"value\":49.5,\"min_order_value\":300.0,\"max_discount\":60.5,\"description\":\"Weekends\",\"is_active\":true}") << QString();
        QTest::newRow("value in letters is refused") << false << QStringList{u"Name=Flat"_s, u"Value (%)=ten"_s} << u"fixed"_s << QByteArray() << u"Enter a valid value."_s;
        QTest::newRow("min order in letters is refused")
            << false << QStringList{u"Name=Flat"_s, u"Value (%)=10"_s, u"Min Order=lots"_s} << u"fixed"_s << QByteArray() << u"Enter a valid minimum order."_s;
        // The name is not typed, so the stored one goes out again. The four cleared keys are sent
        // as null, because the backend would keep the old values for keys it does not receive.
        QTest::newRow("cleared keys are sent as null")
            << true << QStringList{u"Code (Optional)="_s, u"Min Order="_s, u"Max Discount= "_s, u"Description (Optional)="_s}
            << u"percentage"_s << QByteArray("{\"name\":\"Weekday Lunch\",\"code\":null,\"type\":\"percentage\",\"value\":10.0,\"min_order_value\":null,\"max_discount\":null,\"description\":null,\"is_active\":true}") << QString();
    }

    void discountEditorSends()
    {
        QFETCH(bool, editing);
        QFETCH(QStringList, fields);
        QFETCH(QString, type);
        QFETCH(QByteArray, sent);
        QFETCH(QString, message);
        auto page = showPage<OffersView>();
        const QList<Discount> discounts = await(c().read(discountsServiceProvider)->getDiscounts());
        QCoro::Task<> opening = editing ? page->showDiscountDialog(discounts.first()) : page->showDiscountDialog();
        QWidget *editor = openedEditor(page.get(), u"discountEditor"_s);
        QVERIFY(editor);
        if (editing) {
            // Stored numbers fill the fields with a decimal part, 10 as "10.0", and the unchanged
            // value goes out in the same form.
            QCOMPARE(editor->findChild<QLineEdit *>(u"field:Value (%)"_s)->text(), u"10.0"_s);
            QCOMPARE(editor->findChild<QLineEdit *>(u"field:Min Order"_s)->text(), u"300.0"_s);
        } else {
            QCOMPARE(editor->findChild<QLineEdit *>(u"field:Value (%)"_s)->text(), QString());
            QVERIFY(editor->findChild<QCheckBox *>(u"switch:Active"_s)->isChecked());
            // A missing name gives no request and keeps the editor open. The test uses the same
            // editor for the rest.
            click(editor, u"saveButton"_s); // no name: nothing
            QVERIFY(editor->isVisible());
        }
        click(editor, u"chip:"_s + type);
        // The pair is cut at its first equals sign, and everything after it is the text, even
        // further equals signs. The method is called through "this" because the fetched column
        // "type" hides its name.
        for (const QString &pair : fields)
            this->type(editor, u"field:"_s + pair.section(u'=', 0, 0), pair.section(u'=', 1));
        saveAndExpect(editor, std::move(opening), editing ? u"PUT"_s : u"POST"_s, u"^/api/discounts"_s, sent, message);
    }

    void discountSaveAnsweredWithoutSuccess()
    {
        auto page = showPage<OffersView>();
        QCoro::Task<> opening = page->showDiscountDialog();
        QWidget *editor = openedEditor(page.get(), u"discountEditor"_s);
        QVERIFY(editor);
        type(editor, u"field:Name"_s, u"Flat"_s);
        type(editor, u"field:Value (%)"_s, u"5"_s);
        // The status is 200, so only the body says that the save failed. The user then sees the
        // general error text and not the "No" from the body, unlike a 422 answer, whose message is
        // shown.
        server().addFault(reply(u"POST"_s, u"^/api/discounts$"_s, "{\"success\":false,\"message\":\"No\"}"));
        click(editor, u"saveButton"_s);
        QTRY_COMPARE(snack(editor), u"An unexpected error occurred."_s);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->findChild<QLineEdit *>(u"field:Name"_s)->text(), u"Flat"_s);
        dismiss(editor);
        await(std::move(opening));
    }

    void discountDeleteAsksFirstAndShowsFailures()
    {
        auto page = showPage<OffersView>();
        const qint64 lunch = db().scalar(u"SELECT id FROM discounts WHERE name = 'Weekday Lunch' AND branch_id = ?"_s, {branch()}).toLongLong();
        trigger(card(page.get(), u"discountCard:%1"_s.arg(lunch)), u"delete"_s);
        auto *confirm = openedDialog<QDialog>(page.get(), u"confirmDialog"_s);
        QVERIFY(confirm);
        // The rule is added after the dialog has opened and hits only the first delete. The second
        // one, further down, reaches the backend and succeeds.
        server().addFault(reply(u"DELETE"_s, u"^/api/discounts/"_s, "{}", 500));
        click(confirm, u"confirmButton"_s);
        // The confirm dialog has done its part by now, so the failure is reported on the page, and
        // the card must still be there.
        QTRY_COMPARE(snack(page.get()), u"Server error. Please try again later."_s);
        QVERIFY(page->findChild<QWidget *>(u"discountCard:%1"_s.arg(lunch)));
        trigger(card(page.get(), u"discountCard:%1"_s.arg(lunch)), u"delete"_s);
        click(openedDialog<QDialog>(page.get(), u"confirmDialog"_s), u"confirmButton"_s);
        QTRY_VERIFY(!page->findChild<QWidget *>(u"discountCard:%1"_s.arg(lunch)));
    }

    // ------------------------------------------------------------ campaigns

    void campaignCardsAndDetails()
    {
        const qint64 tenant = m_backend->seed().tenantId;
        db().exec(u"DELETE FROM offer_campaigns"_s);
        // This campaign has a null buy quantity, which is shown as 0, an empty list of eligible
        // items, which means any item, and a start time without an end.
        db().exec(u"INSERT INTO offer_campaigns (tenant_id, branch_id, name, type, buy_quantity, get_quantity, eligible_item_ids, days_of_week, start_time, auto_apply, stackable)"
                  " VALUES (?, ?, 'Any Buy', 'buy_x_get_y', NULL, 1, '[]', '[\"mon\",\"fri\"]', '18:00', 1, 0)"_s, {tenant, branch()});
        // Item 99 is not on the menu, so it can only be shown by its number. The empty start time
        // must read the same as none, and neither days nor an auto-apply flag are given.
        db().exec(u"INSERT INTO offer_campaigns (tenant_id, branch_id, name, type, combo_price, eligible_item_ids, reward_item_ids, is_active, start_time, stackable)"
                  " VALUES (?, ?, 'Combo', 'combo_fixed_price', 199.99, ?, '[99]', 0, '', 1)"_s,
                  {tenant, branch(), u"[%1, 99]"_s.arg(item(u"Latte"_s))});
        auto page = showPage<OffersView>();
        page->tabs()->setCurrentIndex(1);
        // The combo price is rounded on the card, 199.99 to ₹200, while the details below give it
        // in full.
        QTRY_COMPARE(texts(page.get(), u"mechanicLine"_s), (QStringList{u"Buy 0 Get 1"_s, u"Combo ₹200"_s}));
        QCOMPARE(texts(page.get(), u"eligibleLine"_s), (QStringList{u"Eligible: Any item"_s, u"Eligible: 2 items"_s}));
        // There is one rewards line for two cards: a campaign without reward items has no such
        // line, though its details say "None".
        QCOMPARE(texts(page.get(), u"rewardsLine"_s), QStringList{u"Rewards: 1 item"_s});
        QCOMPARE(texts(page.get(), u"tag:Auto"_s).size(), 1);
        QCOMPARE(texts(page.get(), u"tag:Inactive"_s).size(), 1);
        // "Stackable" reads in teal, apart from the green "Active".
        auto *stackable = page->findChild<ToneChip *>(u"tag:Stackable"_s);
        QVERIFY(stackable);
        QCOMPARE(stackable->tone(), StatusTone::Teal);
        // The colour is fixed by its value as well as by its tone, so a change to the palette
        // shows up here.
        QCOMPARE(toneColor(StatusTone::Teal), QColor(0x14, 0xB8, 0xA6));
        const QList<OfferCampaign> campaigns = await(c().read(discountsServiceProvider)->getCampaigns());
        QCoro::Task<> opening = page->showCampaignDetailsDialog(campaigns.first());
        QWidget *details = openedEditor(page.get(), u"detailsDialog"_s);
        QVERIFY(details);
        QCOMPARE(detail(details, u"Eligible items"_s), u"Any"_s);
        QCOMPARE(detail(details, u"Reward items"_s), u"None"_s);
        QCOMPARE(detail(details, u"Days of week"_s), u"MON, FRI"_s);
        QCOMPARE(detail(details, u"Time window"_s), u"18:00 - Any"_s);
        QCOMPARE(detail(details, u"Mechanic"_s), u"Buy 0 Get 1"_s);
        QCOMPARE(detail(details, u"Usage"_s), u"0/Unlimited uses"_s);
        dismiss(details);
        await(std::move(opening));
        // The second campaign covers the opposite cases: items named from the menu with a fallback
        // to the number, an empty start time, and no days at all.
        opening = page->showCampaignDetailsDialog(campaigns.last());
        details = openedEditor(page.get(), u"detailsDialog"_s);
        QCOMPARE(detail(details, u"Eligible items"_s), u"Latte, #99"_s);
        QCOMPARE(detail(details, u"Reward items"_s), u"#99"_s);
        QCOMPARE(detail(details, u"Mechanic"_s), u"Combo price ₹199.99"_s);
        QCOMPARE(detail(details, u"Time window"_s), u"Any - Any"_s);
        QCOMPARE(detail(details, u"Days of week"_s), u"Any day"_s);
        QCOMPARE(detail(details, u"Type"_s), u"Combo Fixed Price"_s);
        dismiss(details);
        await(std::move(opening));
    }

    void campaignEditorChecksInOrder()
    {
        auto page = showPage<OffersView>();
        QCoro::Task<> opening = page->showCampaignDialog();
        auto *editor = openedEditor<CampaignEditor>(page.get(), u"campaignEditor"_s);
        QVERIFY(editor);
        // Defaults of a new campaign.
        QCOMPARE(editor->findChild<QLineEdit *>(u"field:Priority"_s)->text(), u"100"_s);
        QCOMPARE(editor->findChild<QLineEdit *>(u"field:Buy Quantity"_s)->text(), u"1"_s);
        QCOMPARE(editor->findChild<QLineEdit *>(u"field:Get Quantity"_s)->text(), u"1"_s);
        QVERIFY(editor->findChild<QCheckBox *>(u"switch:Auto Apply"_s)->isChecked());
        QVERIFY(!editor->findChild<QCheckBox *>(u"switch:Stackable"_s)->isChecked());
        QVERIFY(editor->findChild<QCheckBox *>(u"switch:Active"_s)->isChecked());
        QVERIFY(!visibleChild<QLineEdit>(editor, u"field:Combo Price"_s));
        // request() returns either the body to send or the message of the first rule that fails.
        // This helper gives the message, or an empty text once the form is valid, so the rules are
        // checked without a save.
        const auto failure = [editor] {
            const auto built = editor->request();
            return std::holds_alternative<QString>(built) ? std::get<QString>(built) : QString();
        };
        // Each step below repairs just the rule that failed before it, so the next message proves
        // the order of the checks.
        QCOMPARE(failure(), u"Campaign name is required"_s);
        type(editor, u"field:Name"_s, u"Duo"_s);
        QCOMPARE(failure(), u"Select at least one eligible item"_s);
        editor->eligiblePicker()->setTicked(item(u"Latte"_s), true);
        // Two fields are odd at once: letters in one and 0 in the other. Only the 0 is refused, as
        // the step after it shows.
        type(editor, u"field:Buy Quantity"_s, u"abc"_s);
        type(editor, u"field:Get Quantity"_s, u"0"_s);
        QCOMPARE(failure(), u"Buy and get quantities must be greater than zero"_s);
        type(editor, u"field:Get Quantity"_s, u"1"_s);
        QCOMPARE(failure(), QString()); // letters alone are sent as 1
        QCOMPARE(std::get<JsonMap>(editor->request()).value(u"buy_quantity"_s).toInteger(), 1);
        click(editor, u"chip:combo_fixed_price"_s);
        // The quantity fields are hidden for a combo and no longer checked, so the next message is
        // about the combo price alone.
        QVERIFY(!visibleChild<QLineEdit>(editor, u"field:Buy Quantity"_s));
        QCOMPARE(failure(), u"Enter a valid combo price"_s);
        type(editor, u"field:Combo Price"_s, u"zero"_s);
        QCOMPARE(failure(), u"Enter a valid combo price"_s);
        // A price of 0 is valid. Only an empty field or a text that is no number is refused.
        type(editor, u"field:Combo Price"_s, u"0"_s);
        QCOMPARE(failure(), QString());
        click(editor, u"chip:buy_x_get_y"_s);
        // Switching the type hides the fields but keeps their text, so going back and forth loses
        // nothing.
        QCOMPARE(editor->findChild<QLineEdit *>(u"field:Buy Quantity"_s)->text(), u"abc"_s); // kept as typed
        // The save shows the first failing rule and sends nothing.
        type(editor, u"field:Name"_s, u"  "_s);
        click(editor, u"saveButton"_s);
        QTRY_COMPARE(snack(editor), u"Campaign name is required"_s);
        QVERIFY(editor->isVisible());
        dismiss(editor);
        await(std::move(opening));
    }

    void campaignEditorSends()
    {
        auto page = showPage<OffersView>();
        QCoro::Task<> opening = page->showCampaignDialog();
        auto *editor = openedEditor<CampaignEditor>(page.get(), u"campaignEditor"_s);
        QVERIFY(editor);
        type(editor, u"field:Name"_s, u" Tea Time "_s);
        // Fields with unusable text do not stop the save here: an empty priority is sent as 100,
        // and the usage limit "many" is left out. The start date is sent as typed, without being
        // changed to another form.
        type(editor, u"field:Priority"_s, u""_s);
        type(editor, u"field:Usage Limit"_s, u"many"_s);
        type(editor, u"field:Valid From"_s, u"31/01/2025"_s);
        const qint64 chai = item(u"Masala Chai"_s), latte = item(u"Latte"_s), brownie = item(u"Chocolate Brownie"_s);
        // Items and days are ticked out of order on purpose. The body must list them sorted: the
        // ids by number, the days by their letters as "fri", "mon", "wed".
        for (qint64 id : {brownie, chai, latte})
            editor->eligiblePicker()->setTicked(id, true);
        editor->rewardPicker()->setTicked(latte, true);
        for (const char *day : {"wed", "mon", "fri"})
            click(editor, u"day:"_s + QString::fromLatin1(day));
        click(editor, u"saveButton"_s);
        await(std::move(opening));
        // The ids come from the database, so the test sorts them itself instead of relying on the
        // order in which the menu was created.
        const QList<qint64> ids = [&] {
            QList<qint64> sorted{chai, latte, brownie};
            std::sort(sorted.begin(), sorted.end());
            return sorted;
        }();
        QCOMPARE(Json::write(lastBody(u"POST"_s, u"^/api/offer-campaigns$"_s)),
                 u"{\"name\":\"Tea Time\",\"type\":\"buy_x_get_y\",\"auto_apply\":true,\"priority\":100,\"buy_quantity\":1,\"get_quantity\":1,"
                 "\"eligible_item_ids\":[%1,%2,%3],\"reward_item_ids\":[%4],\"valid_from\":\"31/01/2025\",\"days_of_week\":[\"fri\",\"mon\",\"wed\"],"
                 "\"stackable\":false,\"is_active\":true}"_s.arg(ids[0]).arg(ids[1]).arg(ids[2]).arg(latte).toUtf8());
        page->tabs()->setCurrentIndex(1);
        QTRY_VERIFY(texts(page.get(), u"name"_s).contains(u"Tea Time"_s));

        // Editing: emptied fields are sent empty so the backend clears them.
        const QList<OfferCampaign> campaigns = await(c().read(discountsServiceProvider)->getCampaigns());
        // The test counts on the position in the list here. The combo price checked below shows
        // whether the right campaign was opened.
        const OfferCampaign combo = campaigns.at(1); // "Pizza Night Combo"
        opening = page->showCampaignDialog(combo);
        editor = openedEditor<CampaignEditor>(page.get(), u"campaignEditor"_s);
        QCOMPARE(editor->findChild<QLineEdit *>(u"field:Combo Price"_s)->text(), u"399.0"_s);
        type(editor, u"field:Code (Optional)"_s, QString());
        type(editor, u"field:Usage Limit"_s, QString());
        // The brownie is the last reward item, so the list becomes empty and must be sent as [].
        // If the key were left out, the backend would keep the old reward.
        editor->rewardPicker()->setTicked(brownie, false);
        click(editor, u"saveButton"_s);
        await(std::move(opening));
        const JsonMap sent = lastBody(u"PUT"_s, u"^/api/offer-campaigns/"_s);
        QVERIFY(sent.value(u"code"_s).isNull());
        QVERIFY(sent.value(u"usage_limit"_s).isNull());
        QCOMPARE(sent.value(u"reward_item_ids"_s), JsonValue(JsonList()));
        // The quantity belongs to the other campaign type, and a combo does not send it.
        QVERIFY(!sent.contains(u"buy_quantity"_s));
        QVERIFY(!sent.contains(u"description"_s)); // never had one
        // The request alone does not prove that the code was cleared, so the stored row is read
        // too.
        QVERIFY(db().scalar(u"SELECT code FROM offer_campaigns WHERE id = ?"_s, {combo.id}).isNull());
    }

    // The pairs of fields of a new campaign stand in two columns: the buy
    // and get quantities (shown for "Buy X Get Y" only) start and end where
    // the pairs above and below them do, at every width in both themes.
    void campaignEditorPairsLineUp_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<ThemeMode>("mode");
        // 849 and 850 are one pixel apart, so a layout that changes between them is checked on
        // both sides. The other two widths are a narrow and a wide window.
        for (const int width : {420, 849, 850, 1366}) {
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark})
                QTest::addRow("%d, %s", width, qPrintable(RoleShell::themeModeName(mode))) << width << mode;
        }
    }

    void campaignEditorPairsLineUp()
    {
        QFETCH(int, width);
        QFETCH(ThemeMode, mode);
        AppTheme::setThemeMode(mode);
        AppTheme::apply(*qApp);
        // The guard restores the theme even when a failed comparison leaves the test early. A
        // plain call at the end would be skipped then, and the next tests would run in dark mode.
        const auto lightAgain = qScopeGuard([] {
            AppTheme::setThemeMode(ThemeMode::Light);
            AppTheme::apply(*qApp);
        });
        auto page = showPage<OffersView>(QSize(width, 860));
        QCoro::Task<> opening = page->showCampaignDialog();
        auto *editor = openedEditor<CampaignEditor>(page.get(), u"campaignEditor"_s);
        QVERIFY(editor);
        // The filled box around each field's edit, across the editor.
        const auto span = [editor](const QString &label) {
            // The positions are mapped to the editor, since boxes in different rows may have
            // different parents and their own x values could not be compared. The result is the
            // left edge and the edge after the last pixel: a box at 20 with width 180 gives (20,
            // 200). The label must exist, as the field is used unchecked.
            const QWidget *box = editor->findChild<QLineEdit *>(u"field:"_s + label)->parentWidget();
            const int left = box->mapTo(editor, QPoint(0, 0)).x();
            return std::pair(left, left + box->width());
        };
        const QList<std::pair<QString, QString>> around{{u"Priority"_s, u"Usage Limit"_s}, {u"Valid From"_s, u"Valid Until"_s}};
        for (const auto &[left, right] : around) {
            // The buy quantity is compared with the left field of both rows and the get quantity
            // with the right one, start and end together.
            QCOMPARE(span(u"Buy Quantity"_s), span(left));
            QCOMPARE(span(u"Get Quantity"_s), span(right));
        }
        dismiss(editor);
        await(std::move(opening));
    }

    void campaignEditorWithoutMenu()
    {
        // The menu is emptied before the page is made, so the editor never sees the items.
        db().exec(u"DELETE FROM menu_items WHERE branch_id = ?"_s, {branch()});
        auto page = showPage<OffersView>();
        QCoro::Task<> opening = page->showCampaignDialog();
        auto *editor = openedEditor<CampaignEditor>(page.get(), u"campaignEditor"_s);
        QVERIFY(editor);
        // There are two notes because each of the two pickers, for eligible items and for rewards,
        // shows its own.
        QCOMPARE(editor->findChildren<QLabel *>(u"noMenuItems"_s).size(), 2);
        type(editor, u"field:Name"_s, u"Duo"_s);
        QCOMPARE(std::get<QString>(editor->request()), u"Select at least one eligible item"_s);
        dismiss(editor);
        await(std::move(opening));
    }

    // ------------------------------------------------------------ loyalty

    // The fields' starting texts read back as the stored number, written out
    // in full: a tiny rate is not cut to "0.0", a large one takes no exponent.
    void decimalPrefills()
    {
        QCOMPARE(PromotionText::shortestDecimal(10.0), u"10.0"_s);
        QCOMPARE(PromotionText::shortestDecimal(12.5), u"12.5"_s);
        // These two values lie at the ends of the range: a fixed number of decimals would print
        // the first as zero, and the second is too large to pass through a 64-bit integer.
        QCOMPARE(PromotionText::shortestDecimal(0.0000001), u"0.0000001"_s);
        QCOMPARE(PromotionText::shortestDecimal(1e21), u"1000000000000000000000.0"_s);
    }

    void loyaltyPageLinesAndSave()
    {
        auto page = showPage<LoyaltySettingsView>();
        auto *points = page->findChild<QLineEdit *>(u"pointsField"_s);
        // The fields are filled once the settings have loaded, so this first comparison waits and
        // the ones after it need not.
        QTRY_COMPARE(points->text(), u"2"_s);
        QCOMPARE(page->findChild<QLineEdit *>(u"rupeesField"_s)->text(), u"0.25"_s);
        // Points are counted for each 100 spent: 500 / 100 × 2 = 10. The line below it multiplies
        // 100 points by 0.25, which gives 25.
        QCOMPARE(page->findChild<QLabel *>(u"earnLine"_s)->text(), u"A ₹500 order will earn 10 points."_s);
        QCOMPARE(page->findChild<QLabel *>(u"redeemLine"_s)->text(), u"100 points currently equal ₹25 in discount value."_s);
        QCOMPARE(page->findChild<QLabel *>(u"statusTitle"_s)->text(), u"Loyalty program is active"_s);
        // The lines follow the fields while they are being edited. An empty field counts as 0, and
        // so does 1.5 in the points field, which takes whole numbers only.
        page->findChild<QLineEdit *>(u"rupeesField"_s)->setText(QString());
        QCOMPARE(page->findChild<QLabel *>(u"redeemLine"_s)->text(), u"100 points currently equal ₹0 in discount value."_s);
        points->setText(u"1.5"_s);
        QCOMPARE(page->findChild<QLabel *>(u"earnLine"_s)->text(), u"A ₹500 order will earn 0 points."_s);
        // Any 64-bit number can be typed: the lines hold at the range's end
        // or stay doubles, never wrap or cast.
        points->setText(u"9223372036854775807"_s);
        // Five times this number does not fit into 64 bits. The line must stop at the largest
        // value instead of wrapping round to a negative one.
        QCOMPARE(page->findChild<QLabel *>(u"earnLine"_s)->text(), u"A ₹500 order will earn 9223372036854775807 points."_s);
        page->findChild<QLineEdit *>(u"rupeesField"_s)->setText(u"1e17"_s);
        // 1e17 × 100 = 1e19 is above the 64-bit limit of about 9.22e18, so this amount must be
        // formatted from the double.
        QCOMPARE(page->findChild<QLabel *>(u"redeemLine"_s)->text(), u"100 points currently equal ₹10000000000000000000 in discount value."_s);

        // Points, rupees, minimum and maximum, then whether they may be saved. In turn they try
        // points that are not whole, an empty rate, a maximum above 100 and one of 0. The last
        // case is valid, with a decimal comma and a maximum of exactly 100.
        const QList<std::tuple<QString, QString, QString, QString, bool>> cases{
            {u"1.5"_s, u"1"_s, u"100"_s, u"50"_s, false},
            {u"1"_s, u""_s, u"100"_s, u"50"_s, false},
            {u"1"_s, u"1"_s, u"100"_s, u"101"_s, false},
            {u"1"_s, u"1"_s, u"100"_s, u"0"_s, false},
            {u"3"_s, u"0,5"_s, u"40"_s, u"100"_s, true},
        };
        for (const auto &[p, r, mn, mx, valid] : cases) {
            points->setText(p);
            page->findChild<QLineEdit *>(u"rupeesField"_s)->setText(r);
            page->findChild<QLineEdit *>(u"minimumField"_s)->setText(mn);
            page->findChild<QLineEdit *>(u"maximumField"_s)->setText(mx);
            // The count is taken anew for each case, so a refused one is shown to have sent
            // nothing.
            const int before = requestsTo(u"PUT"_s, u"^/api/loyalty/settings$"_s);
            await(page->save());
            if (!valid) {
                QCOMPARE(snack(page.get()), u"Enter valid loyalty settings before saving."_s);
                QCOMPARE(requestsTo(u"PUT"_s, u"^/api/loyalty/settings$"_s), before);
            } else {
                QCOMPARE(snack(page.get()), u"Loyalty settings saved successfully."_s);
            }
        }
        // Only the last case was sent, so this is its body. "0,5" has become 0.5, and whole
        // numbers go out without a decimal part.
        QCOMPARE(Json::write(lastBody(u"PUT"_s, u"^/api/loyalty/settings$"_s)),
                 QByteArray("{\"enabled\":true,\"points_per_currency\":3,\"currency_per_point\":0.5,\"min_redeem_points\":40,\"max_redeem_percent\":100}"));
        // The fields keep what was typed though the settings are read again.
        QTRY_COMPARE(page->findChild<QLineEdit *>(u"rupeesField"_s)->text(), u"0,5"_s);

        // Switched off: the rules are dimmed and locked, Save still works.
        page->findChild<QCheckBox *>(u"programSwitch"_s)->setChecked(false);
        // Only the block with the rules is locked. The button must stay usable, as otherwise the
        // switched-off state could not be saved.
        QVERIFY(!page->findChild<QWidget *>(u"rulesBlock"_s)->isEnabled());
        QCOMPARE(page->findChild<QLabel *>(u"statusTitle"_s)->text(), u"Loyalty program is disabled"_s);
        QVERIFY(page->findChild<SpinnerButton *>(u"saveButton"_s)->isEnabled());
        await(page->save());
        QCOMPARE(lastBody(u"PUT"_s, u"^/api/loyalty/settings$"_s).value(u"enabled"_s), JsonValue(false));

        // The answer has status 200 and no message, so only the missing success tells the page
        // that it failed.
        server().addFault(reply(u"PUT"_s, u"^/api/loyalty/settings$"_s, "{\"success\":false}"));
        await(page->save());
        QCOMPARE(snack(page.get()), u"An unexpected error occurred."_s);
    }

    void loyaltyPageFailsWithRetry()
    {
        server().addFault(reply(u"GET"_s, u"^/api/loyalty/settings$"_s, "{}", 500));
        auto page = showPage<LoyaltySettingsView>();
        QTRY_VERIFY(visibleChild<QLabel>(page.get(), u"failedText"_s));
        QCOMPARE(visibleChild<QLabel>(page.get(), u"failedText"_s)->text(), u"Failed to load loyalty settings"_s);
        // The failure was set for one request, so the retry loads the real settings and the fields
        // fill in.
        click(page.get(), u"retryButton"_s);
        QTRY_COMPARE(page->findChild<QLineEdit *>(u"pointsField"_s)->text(), u"2"_s);
    }

    void pagesAreRegistered()
    {
        auto registries = c().read(appRegistriesProvider);
        // Each id must lead to a registered page. The id is also the failure text, so the output
        // names the one that is not there.
        for (const char *id : {"pricing-zones", "offers", "loyalty"})
            QVERIFY2(registries->page(QString::fromLatin1(id)), id);
    }

    void chosenOptionIsFilled_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("discount type, %s", theme) << u"discountEditor"_s << QStringList{u"percentage"_s, u"fixed"_s} << dark;
            QTest::addRow("campaign type, %s", theme) << u"campaignEditor"_s << QStringList{u"buy_x_get_y"_s, u"combo_fixed_price"_s} << dark;
            QTest::addRow("zone markup, %s", theme) << u"zoneDialog"_s << QStringList{u"none"_s, u"percentage"_s, u"fixed_amount"_s} << dark;
        }
    }

    // The chosen option of a type or markup choice is filled with the accent
    // as the chosen payment method of Record Payment and Pay Guests is, where
    // the others are not: an outline alone reads as keyboard focus. Read from
    // the pixels inside each option, above its label; the mark follows a
    // new choice.
    void chosenOptionIsFilled()
    {
        QFETCH(QString, editor);
        QFETCH(QStringList, options);
        QFETCH(bool, dark);
        AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        AppTheme::apply(*qApp);
        const auto lightAgain = qScopeGuard([] {
            AppTheme::setThemeMode(ThemeMode::Light);
            AppTheme::apply(*qApp);
        });
        // Both variables stand outside the branches so that page and dialog live until the end.
        // The task is declared after the page and is therefore destroyed before it if a check
        // leaves the test early.
        std::unique_ptr<QWidget> page;
        QCoro::Task<> opening;
        if (editor == u"zoneDialog") {
            auto zones = showPage<PricingZonesView>(QSize(420, 860));
            opening = zones->showZoneDialog();
            page = std::move(zones);
        } else {
            auto offers = showPage<OffersView>(QSize(420, 860));
            opening = editor == u"discountEditor" ? offers->showDiscountDialog() : offers->showCampaignDialog();
            page = std::move(offers);
        }
        QWidget *form = openedEditor(page.get(), editor);
        QVERIFY(form);
        const QColor accent = toneColor(StatusTone::Accent);
        // Each colour channel may be off by up to 6 either way, so a red of 100 in the accent
        // accepts 94 to 106. This allows for slight differences in drawing without accepting
        // another colour of the palette by a wide margin.
        const auto isAccent = [&accent](const QColor &seen) {
            return std::abs(seen.red() - accent.red()) <= 6 && std::abs(seen.green() - accent.green()) <= 6 && std::abs(seen.blue() - accent.blue()) <= 6;
        };
        for (const QString &chosen : options) {
            click(form, u"chip:"_s + chosen);
            // The pointer is moved into the corner so that no option is drawn in its hover state,
            // and the events are then processed so that the new choice is painted before the
            // picture is taken.
            QTest::mouseMove(form->window(), QPoint(1, 1));
            QCoreApplication::processEvents();
            const QImage shown = form->window()->grab().toImage();
            for (const QString &option : options) {
                auto *chip = visibleChild<QAbstractButton>(form, u"chip:"_s + option);
                QVERIFY2(chip, qPrintable(option));
                // Above the label, clear of the rounded corners.
                const QPoint inside = chip->mapTo(form->window(), QPoint(chip->width() / 2, 5)) * shown.devicePixelRatio();
                // The picture is in device pixels while widget positions are not, hence the
                // scaling above: at a ratio of 2 the point (40, 5) is read at (80, 10).
                const QColor seen = shown.pixelColor(inside);
                // The comparison works both ways: the chosen option must show the accent and each
                // other one must not, so a mark left on the previous choice fails too.
                QVERIFY2(isAccent(seen) == (option == chosen),
                         qPrintable(u"%1 chosen: %2 is %3 inside (accent %4)"_s.arg(chosen, option, seen.name(), accent.name())));
            }
        }
        dismiss(form);
        await(std::move(opening));
    }

    // ------------------------------------------------------------ screenshots

    void screenshots()
    {
        const QString dir = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
        // Without a folder there is nowhere to write, so the test is reported as skipped and not
        // as passed.
        if (dir.isEmpty())
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        QVERIFY(QDir().mkpath(dir));
        const auto save = [&](QWidget *widget, const QString &name, ThemeMode mode, QSize size) {
            // Name, theme and width together keep the four rounds from overwriting each other, as
            // in "loyalty-<theme>-420.png". The height is the same in all rounds and is left out.
            QVERIFY(widget->grab().save(QDir(dir).filePath(u"%1-%2-%3.png"_s.arg(name, RoleShell::themeModeName(mode)).arg(size.width()))));
        };
        // The dialog that `opening` shows, saved whole, then dismissed.
        const auto saveForm = [&](QCoro::Task<> opening, QWidget *page, const QString &body, const QString &name, ThemeMode mode, QSize size) {
            // The task passed in has already begun to open the dialog, so this only waits for it
            // to show. It is awaited here after the dismissal, which leaves the page free for the
            // next dialog.
            QWidget *editor = openedEditor(page, body);
            QVERIFY2(editor, qPrintable(body));
            save(editor->window(), name, mode, size);
            dismiss(editor);
            await(std::move(opening));
        };
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            for (const QSize size : {QSize(1366, 860), QSize(420, 860)}) {
                {
                    // Each page has a block of its own, so it is closed and destroyed before the
                    // next one is shown.
                    auto page = showPage<PricingZonesView>(size);
                    // The list loads after the page is shown. Without this wait the picture could
                    // show a page that is still loading.
                    QTRY_VERIFY(!texts(page.get(), u"zoneLabel"_s).isEmpty());
                    save(page.get(), u"pricing-zones"_s, mode, size);
                    saveForm(page->showZoneDialog(await(c().read(pricingZonesServiceProvider)->getZones()).last()), page.get(), u"zoneDialog"_s,
                             u"pricing-zone-dialog"_s, mode, size);
                }
                {
                    auto page = showPage<OffersView>(size);
                    QTRY_VERIFY(!texts(page.get(), u"valueLine"_s).isEmpty());
                    save(page.get(), u"offers-discounts"_s, mode, size);
                    page->tabs()->setCurrentIndex(1);
                    // The campaigns are a list of their own behind the second tab, so they get
                    // their own wait.
                    QTRY_VERIFY(!texts(page.get(), u"mechanicLine"_s).isEmpty());
                    save(page.get(), u"offers-campaigns"_s, mode, size);
                    const QList<Discount> discounts = await(c().read(discountsServiceProvider)->getDiscounts());
                    const QList<OfferCampaign> campaigns = await(c().read(discountsServiceProvider)->getCampaigns());
                    saveForm(page->showDiscountDialog(discounts.first()), page.get(), u"discountEditor"_s, u"discount-editor"_s, mode, size);
                    saveForm(page->showDiscountDetailsDialog(discounts.first()), page.get(), u"detailsDialog"_s, u"discount-details"_s, mode, size);
                    saveForm(page->showCampaignDialog(campaigns.last()), page.get(), u"campaignEditor"_s, u"campaign-editor"_s, mode, size);
                    saveForm(page->showCampaignDialog(), page.get(), u"campaignEditor"_s, u"campaign-editor-new"_s, mode, size);
                    saveForm(page->showCampaignDetailsDialog(campaigns.first()), page.get(), u"detailsDialog"_s, u"campaign-details"_s, mode, size);
                }
                {
                    auto page = showPage<LoyaltySettingsView>(size);
                    // The fields are filled from the backend, and the known value shows that this
                    // has happened before the picture is taken.
                    QTRY_COMPARE(page->findChild<QLineEdit *>(u"pointsField"_s)->text(), u"2"_s);
                    save(page.get(), u"loyalty"_s, mode, size);
                }
            }
        }
        // The last round leaves the dark theme on, and the setting would otherwise stay with the
        // application.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

BRIVANTA_TEST_MAIN(TestPromotionsPages)
#include "tst_promotions_pages.moc"
