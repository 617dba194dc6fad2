// What every back-office page does alike, checked over the pages as the admin
// shell builds them: where "Refresh" and the page's Add sit and how they look,
// that each form a page's Add opens takes typing in its first field at once,
// and that a list ends above the floating Add rather than under it.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "app/admin_drawer_items.h"
#include "core/theme/app_theme.h"
#include "core/widgets/tone_widgets.h"
#include "server/seed/demo_seeder.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/list_states.h"
#include "shared/widgets/modal_form.h"
#include "support/test_environment.h"
#include "support/theme_check.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;

namespace {

const DrawerItemData *backOfficeItem(const QString &pageId)
{
    for (const DrawerItemData &item : adminDrawerItems()) {
        if (item.pageId == pageId)
            return &item;
    }
    return nullptr;
}

//! The forms open over the window (sheets) or in dialogs of their own.
QList<ModalForm *> openForms(QWidget *window)
{
    QList<ModalForm *> forms;
    for (ModalForm *form : window->findChildren<ModalForm *>()) {
        if (form->isOpen())
            forms << form;
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(top) && top->isVisible()) {
            for (ModalForm *form : top->findChildren<ModalForm *>(Qt::FindDirectChildrenOnly)) {
                if (form->isOpen())
                    forms << form;
            }
        }
    }
    return forms;
}

} // namespace

class TestBackOfficePages : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<SyncTest::Terminal> m_admin;

    //! The registered page of the entry, shown alone in a window of that size.
    std::unique_ptr<QWidget> showPage(const QString &pageId, QSize size)
    {
        const DrawerItemData *item = backOfficeItem(pageId);
        if (!item)
            return nullptr;
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(buildDrawerPage(m_admin->c(), *item));
        window->resize(size);
        window->show();
        return window;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_admin = std::make_unique<SyncTest::Terminal>(*m_backend, demo::AdminEmail);
    }

    void cleanup()
    {
        m_admin.reset();
        m_backend.reset();
    }

    // The list pages place their actions one way: "Refresh", the tinted
    // accent button with its icon, first in the page's list frame at the
    // right end of a row of its own (above the title and everything else of
    // the page), and the page's Add, the extended accent button, floating at
    // the frame's bottom right over the list. At a phone's width and a
    // desktop's.
    void refreshAndAddSitAlike_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("addText"); // empty: the page adds nothing
        QTest::addColumn<QSize>("size");
        const QList<std::pair<QString, QString>> pages{
            {u"inventory"_s, u"Add Ingredient"_s}, {u"recipes"_s, u"New Recipe"_s},  {u"wastage"_s, u"Log Wastage"_s},
            {u"staff"_s, u"Add Staff"_s},          {u"branches"_s, u"Add Branch"_s},  {u"categories"_s, u"Add Category"_s},
            {u"reports"_s, QString()},             {u"payment-settings"_s, QString()},
        };
        for (const auto &[page, addText] : pages) {
            for (const QSize size : {QSize(420, 860), QSize(1366, 768)})
                QTest::addRow("%s %d", qPrintable(page), size.width()) << page << addText << size;
        }
    }

    void refreshAndAddSitAlike()
    {
        QFETCH(QString, page);
        QFETCH(QString, addText);
        QFETCH(QSize, size);
        std::unique_ptr<QWidget> window = showPage(page, size);
        QVERIFY(window);
        QPushButton *refresh = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (QPushButton *button : window->findChildren<QPushButton *>(u"refreshButton"_s)) {
                                         if (button->isVisible())
                                             refresh = button;
                                     }
                                     return refresh != nullptr;
                                 }()),
                                 10000);

        // One look: the shared Refresh.
        auto *tone = qobject_cast<ToneButton *>(refresh);
        QVERIFY(tone);
        QCOMPARE(tone->text(), u"Refresh"_s);
        QCOMPARE(tone->look(), ToneButton::Look::Tinted);
        QCOMPARE(tone->tone(), StatusTone::Accent);
        QWidget scope;
        QCOMPARE(refresh->sizeHint(), makeRefreshButton(&scope, [] {})->sizeHint());

        // One place: first in the list frame, at the right end of its own row.
        ListPageFrame *frame = nullptr;
        for (QWidget *w = refresh->parentWidget(); w && !frame; w = w->parentWidget())
            frame = qobject_cast<ListPageFrame *>(w);
        QVERIFY(frame);
        auto *states = frame->findChild<ListStatesView *>(u"listStates"_s);
        QVERIFY(states);
        QTRY_VERIFY_WITH_TIMEOUT(states->isVisible() && states->state() != ListState::Loading, 10000);
        const QRect at(refresh->mapTo(frame, QPoint(0, 0)), refresh->size());
        QCOMPARE(frame->width() - 1 - at.right(), 16);
        QCOMPARE(at.top(), 8);
        ToneButton *add = nullptr;
        for (ToneButton *button : frame->findChildren<ToneButton *>()) {
            if (!addText.isEmpty() && button->text() == addText && button->parentWidget() == frame)
                add = button;
        }
        for (QWidget *other : frame->findChildren<QWidget *>()) {
            if (!other->isVisible() || other->size().isEmpty() || other == refresh || other->isAncestorOf(refresh) || refresh->isAncestorOf(other)
                || (add && (other == add || add->isAncestorOf(other))))
                continue;
            const QRect rect(other->mapTo(frame, QPoint(0, 0)), other->size());
            QVERIFY2(rect.top() >= at.bottom(),
                     qPrintable(u"%1 (%2) at y %3 is beside Refresh"_s.arg(other->objectName(), QString::fromLatin1(other->metaObject()->className())).arg(rect.top())));
        }

        TestSupport::saveScreenshot(window.get(), u"page-actions-%1-%2x%3"_s.arg(page).arg(size.width()).arg(size.height()));

        // The page's Add: the floating accent button at the bottom right.
        if (addText.isEmpty())
            return;
        QVERIFY(add);
        ToneButton *addButton = add;
        QVERIFY(addButton->isVisible());
        QCOMPARE(addButton->text(), addText);
        QCOMPARE(addButton->look(), ToneButton::Look::Filled);
        QCOMPARE(addButton->tone(), StatusTone::Accent);
        QCOMPARE(addButton->height(), 52);
        const QRect addAt(add->mapTo(frame, QPoint(0, 0)), add->size());
        QCOMPARE(frame->width() - 1 - addAt.right(), 24);
        QCOMPARE(frame->height() - 1 - addAt.bottom(), 24);
        // Over the list, not under it.
        QCOMPARE(frame->childAt(addAt.center()), add);
    }

    // Every list page with a floating Add leaves room for it at the list's
    // end: scrolled to the bottom, nothing of the list lies under the button,
    // however many rows the page builds as it is scrolled.
    void listsEndAboveTheFloatingAdd_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QSize>("size");
        for (const DrawerItemData &item : adminDrawerItems()) {
            for (const QSize size : {QSize(420, 860), QSize(900, 768), QSize(1366, 768)})
                QTest::addRow("%s %d", qPrintable(item.pageId), size.width()) << item.pageId << size;
        }
    }

    void listsEndAboveTheFloatingAdd()
    {
        QFETCH(QString, page);
        QFETCH(QSize, size);
        std::unique_ptr<QWidget> window = showPage(page, size);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const auto loaded = [&window] {
            for (ListStatesView *states : window->findChildren<ListStatesView *>()) {
                if (states->isVisible() && states->state() == ListState::Loading)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
        for (ListPageFrame *frame : window->findChildren<ListPageFrame *>()) {
            ToneButton *add = frame->addAction();
            auto *area = qobject_cast<QScrollArea *>(frame->dataView());
            if (!add || !add->isVisible() || !area || !area->isVisible() || !area->widget())
                continue;
            QVERIFY(add->property("floating").toBool());
            QScrollBar *bar = area->verticalScrollBar();
            // Scrolled to the end (again once a page that builds its rows as
            // it is scrolled added more there), what of the list lies under
            // the Add; asked again while the page still lays itself out (a
            // row of chips above the list may come later and move the end).
            const auto underTheAdd = [&]() -> QString {
                bar->setValue(bar->maximum());
                QCoreApplication::processEvents();
                bar->setValue(bar->maximum());
                const QRect button(add->mapTo(frame, QPoint(0, 0)), add->size());
                const QRect shown(area->viewport()->mapTo(frame, QPoint(0, 0)), area->viewport()->size());
                for (QWidget *row : area->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                    if (!row->isVisible() || row->size().isEmpty())
                        continue;
                    const QRect at = QRect(row->mapTo(frame, QPoint(0, 0)), row->size()) & shown;
                    if (at.intersects(button))
                        return u"%1 (%2) at y %3..%4 lies under the Add at y %5"_s.arg(row->objectName(), QString::fromLatin1(row->metaObject()->className()))
                            .arg(at.top())
                            .arg(at.bottom())
                            .arg(button.top());
                }
                return {};
            };
            QTRY_COMPARE_WITH_TIMEOUT(underTheAdd(), QString(), 10000);
        }
    }

    // Each form a back-office page's Add opens ("Add Staff", "Add Branch",
    // "New Discount", "Log Wastage" and the rest) takes what is typed at once:
    // its first field, the top one, has the focus, a drop-down (the
    // ingredient of a wastage entry) as well as a text field.
    void formsOpenWithTheFirstFieldFocused_data()
    {
        QTest::addColumn<QString>("page");
        for (const DrawerItemData &item : adminDrawerItems())
            QTest::newRow(qPrintable(item.pageId)) << item.pageId;
    }

    void formsOpenWithTheFirstFieldFocused()
    {
        QFETCH(QString, page);
        std::unique_ptr<QWidget> window = showPage(page, QSize(1366, 768));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        static const QRegularExpression addName(u"^(add|new|log)[A-Za-z]*Button$"_s);
        const auto findAdds = [&window] {
            QList<QPointer<QAbstractButton>> found;
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                if (addName.match(button->objectName()).hasMatch() && button->isVisible() && button->isEnabled())
                    found << button;
            }
            return found;
        };
        QList<QPointer<QAbstractButton>> adds = findAdds();
        const QStringList named{u"staff"_s, u"branches"_s, u"offers"_s};
        if (named.contains(page))
            QTRY_VERIFY2(!(adds = findAdds()).isEmpty(), "the page's Add is missing");
        for (const QPointer<QAbstractButton> &button : std::as_const(adds)) {
            if (!button)
                continue;
            const QString name = button->objectName();
            QTest::mouseClick(button, Qt::LeftButton);
            QList<ModalForm *> forms;
            QTRY_VERIFY2_WITH_TIMEOUT(!(forms = openForms(window.get())).isEmpty(), qPrintable(name + u" opened no form"_s), 5000);
            QPointer<ModalForm> form = forms.first();
            QWidget *content = form->content();
            QTRY_VERIFY(content->isVisible());
            // Some forms show their fields once a list they offer has loaded.
            QList<QWidget *> fields;
            const auto findFields = [content] {
                QList<QWidget *> found;
                for (QWidget *child : content->findChildren<QWidget *>()) {
                    const bool field = ModalForm::isTypingField(child) || qobject_cast<QComboBox *>(child);
                    if (field && child->isVisible() && child->isEnabled())
                        found << child;
                }
                std::sort(found.begin(), found.end(), [content](QWidget *a, QWidget *b) {
                    const QPoint pa = a->mapTo(content, QPoint(0, 0));
                    const QPoint pb = b->mapTo(content, QPoint(0, 0));
                    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
                });
                return found;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(!(fields = findFields()).isEmpty(), qPrintable(name + u": a form without fields"_s), 5000);
            const auto focusedName = [] {
                const QWidget *focused = QApplication::focusWidget();
                return focused ? focused->objectName() + u" "_s + QString::fromLatin1(focused->metaObject()->className()) : u"nothing"_s;
            };
            const auto onFirstField = [&] {
                fields = findFields();
                const QWidget *focused = QApplication::focusWidget();
                return !fields.isEmpty() && focused && (focused == fields.first() || fields.first()->isAncestorOf(focused));
            };
            QTRY_VERIFY2(onFirstField(), qPrintable(u"%1: focus on %2, not on %3"_s.arg(name, focusedName(), fields.value(0)->objectName())));
            QPointer<QWidget> frame = form->frame();
            form->close();
            QTRY_VERIFY(!frame || !frame->isVisible());
        }
    }
};

BRIVANTA_TEST_MAIN(TestBackOfficePages)
#include "tst_back_office_pages.moc"
