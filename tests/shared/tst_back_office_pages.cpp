// What every back-office page does alike, checked over the pages as the admin
// shell builds them: where "Refresh" and the page's Add sit and how they look,
// that each form a page's Add opens takes typing in its first field at once,
// that a list ends above the floating Add rather than under it, and that a
// write the offline writes refuse shows the refusal's own words (the queue's
// and the service's plain errors the generic failure text).

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/admin_drawer_items.h"
#include "core/platform/preferences_store.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/tracked_offline_write.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/providers/branches_service.h"
#include "features/admin/providers/staff_service.h"
#include "features/admin/views/branches_view.h"
#include "features/admin/views/payment_settings_view.h"
#include "features/admin/views/staff_management_view.h"
#include "features/crm/providers/crm_service.h"
#include "features/crm/providers/reservations_service.h"
#include "features/crm/views/crm_view.h"
#include "features/crm/views/customer_details_sheet.h"
#include "features/crm/views/reservations_view.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/inventory/views/inventory_view.h"
#include "features/inventory/views/recipes_view.h"
#include "features/inventory/views/wastage_view.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/providers/loyalty_admin_service.h"
#include "features/promotions/views/loyalty_settings_view.h"
#include "features/promotions/views/offers_view.h"
#include "features/promotions/views/pricing_zones_view.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "features/qrcodes/views/qr_codes_view.h"
#include "features/qrcodes/views/waiter_calls_tab.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seed/qr_code_seeder.h"
#include "support/await.h"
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

//! The refusals a back-office write can meet. The offline writes' own say
//! what stands in the way and are shown as they stand; the queue's and a
//! service's plain errors show the generic failure text.
namespace BackOfficeRefusals {

using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

enum class Refusal {
    //! The row was made offline and a sync run refused its create, with a reason.
    RefusedWithReason,
    //! ... without one.
    RefusedWithoutReason,
    //! The row was made offline and its create left the queue unsent.
    CreateGone,
    //! The row was made offline and a waiting change that must be sent still uses it.
    StillUsed,
    //! Offline, and the session ends as the write is sent.
    NoSession,
    //! Offline, and as the write is sent no branch is chosen and the user has none.
    NoBranch,
    //! The backend answered the write with "success" false and its reason.
    ServiceRefused,
};

const QString ReasonOfRefusedCreate = QStringLiteral("The name has already been taken.");
const QString ServiceReason = QStringLiteral("Not allowed at this time.");

//! The refusal as a row of the table names it, and the words the page shows for it.
struct RefusalTexts
{
    const char *row;
    QString shown;
};

RefusalTexts textsOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::RefusedWithReason:
        return {"create refused with a reason", ReasonOfRefusedCreate};
    case Refusal::RefusedWithoutReason:
        return {"create refused without one", OfflineWriteMessages::createRefused};
    case Refusal::CreateGone:
        return {"create gone unsent", OfflineWriteMessages::rowNotOnServer};
    case Refusal::StillUsed:
        return {"still used by a waiting change", OfflineWriteMessages::usedByWaitingChanges};
    case Refusal::NoSession:
        return {"no session", ApiMessages::unexpected};
    case Refusal::NoBranch:
        return {"no branch", ApiMessages::unexpected};
    case Refusal::ServiceRefused:
        return {"refused by the backend", ApiMessages::unexpected};
    }
    return {};
}

QCoro::Task<> nothingToAwait()
{
    co_return;
}

template<class Row>
qint64 idOfRowNamed(const QList<Row> &rows, const QString &name)
{
    for (const Row &row : rows) {
        if (row.name == name)
            return row.id;
    }
    return 0;
}

template<class Row>
Row rowWithId(const QList<Row> &rows, qint64 id)
{
    for (const Row &row : rows) {
        if (row.id == id)
            return row;
    }
    qWarning("no row with id %lld", id);
    return Row{};
}

//! The list as the page would read it now: from the backend, else the stored copy.
template<class T>
T freshly(ProviderContainer &c, const FutureProvider<T> &provider)
{
    c.invalidate(provider);
    return await(c.future(provider));
}

//! The widget of that name once one is shown in any window.
template<class W = QWidget>
W *shownWidget(const QString &name)
{
    W *found = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (W *w : top->findChildren<W *>(name)) {
                if (w->isVisible())
                    found = w;
            }
        }
        return found != nullptr;
    }, 5000);
    return shown ? found : nullptr;
}

void typeIn(const QString &field, const QString &text)
{
    if (auto *line = shownWidget<QLineEdit>(field))
        line->setText(text);
    else if (auto *box = shownWidget<QPlainTextEdit>(field))
        box->setPlainText(text);
    else
        qWarning("no field %s", qPrintable(field));
}

void clickShown(const QString &name)
{
    if (auto *button = shownWidget<QAbstractButton>(name))
        button->click();
    else
        qWarning("no button %s", qPrintable(name));
}

//! The forms open in any window.
QList<ModalForm *> openModalForms()
{
    QList<ModalForm *> forms;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (ModalForm *form : top->findChildren<ModalForm *>()) {
            if (form->isOpen() && form->frame() && form->frame()->isVisible() && !forms.contains(form))
                forms << form;
        }
    }
    return forms;
}

//! The messages shown over the windows now.
QStringList shownMessages()
{
    QStringList out;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        const QString message = top->isVisible() ? SnackBar::currentMessage(top) : QString();
        if (!message.isEmpty() && !out.contains(message))
            out << message;
    }
    return out;
}

template<class View>
QWidget *build(ProviderContainer &c)
{
    return new View(c);
}

using RowMaker = std::function<qint64(Terminal &, TestBackend &)>;
using PageStart = std::function<QCoro::Task<>(QWidget *page, ProviderContainer &c, qint64 id)>;

//! The row `make` makes under that name.
RowMaker named(qint64 (*make)(Terminal &, const QString &), const QString &name)
{
    return [make, name](Terminal &t, TestBackend &) { return make(t, name); };
}

//! The page's action on the row of that id in the list (its editor, its delete).
template<class View, class Row, class Argument>
PageStart actionOn(const FutureProvider<QList<Row>> &list, QCoro::Task<> (View::*action)(Argument))
{
    const FutureProvider<QList<Row>> *rows = &list;
    return [rows, action](QWidget *page, ProviderContainer &c, qint64 id) {
        return (static_cast<View *>(page)->*action)(rowWithId(freshly(c, *rows), id));
    };
}

//! One write of a page and what it needs: the row it changes or names, as
//! the backend has it and as made offline.
struct PageWrite
{
    std::function<QWidget *(ProviderContainer &)> page;
    //! Prepares, online, what the write needs; answers the id of a row the
    //! backend has (0 when the write names no row).
    RowMaker onServer;
    //! Makes a row of that kind offline; answers its temporary id.
    RowMaker madeOffline;
    //! Queues, offline, a change of another row that uses the row.
    std::function<void(Terminal &, qint64 id)> useOffline;
    //! Starts the write of the row on the page, up to its last step (its form
    //! open and filled): answers the write.
    PageStart start;
    //! The last step; none: the primary button of the open form.
    std::function<QCoro::Task<>(QWidget *page)> finish;
    //! The method of the request the write sends.
    QString method;
    QList<Refusal> refusals;
};

//! An ingredient of that name, its id as the list shows it (a temporary one offline).
qint64 ingredientOf(Terminal &t, const QString &name)
{
    auto service = t.c().read(inventoryServiceProvider);
    await(service->createIngredient(map({{u"name"_s, name}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, 5.0}, {u"low_stock_threshold"_s, 1.0},
                                         {u"cost_per_unit"_s, 40.0}})));
    return idOfRowNamed(await(service->getIngredients()), name);
}

//! A recipe of the dish "Masala Chai" using the ingredient "Onion".
qint64 recipeOf(Terminal &t, const QString &name)
{
    auto service = t.c().read(inventoryServiceProvider);
    const qint64 onion = idOfRowNamed(await(service->getIngredients()), u"Onion"_s);
    const qint64 dish = t.menu().value(u"Masala Chai"_s);
    const Recipe made = await(service->createRecipe(map({{u"menu_item_id"_s, dish}, {u"name"_s, name}, {u"description"_s, QString()}})));
    await(service->syncRecipeIngredients(made.id, {map({{u"id"_s, onion}, {u"amount"_s, 2.0}})}));
    await(service->getRecipes());
    return made.id;
}

qint64 discountOf(Terminal &t, const QString &name)
{
    await(t.c().read(discountsServiceProvider)
              ->createDiscount(map({{u"name"_s, name}, {u"code"_s, JsonValue(nullptr)}, {u"type"_s, u"percentage"_s}, {u"value"_s, 10.0},
                                     {u"description"_s, JsonValue(nullptr)}, {u"is_active"_s, true}})));
    return idOfRowNamed(freshly(t.c(), discountsProvider), name);
}

qint64 campaignOf(Terminal &t, const QString &name)
{
    const qint64 chai = t.menu().value(u"Masala Chai"_s);
    await(t.c().read(discountsServiceProvider)
              ->createCampaign(map({{u"name"_s, name}, {u"type"_s, u"buy_x_get_y"_s}, {u"auto_apply"_s, true}, {u"priority"_s, 100},
                                     {u"buy_quantity"_s, 2}, {u"get_quantity"_s, 1}, {u"eligible_item_ids"_s, JsonList{chai}},
                                     {u"reward_item_ids"_s, JsonList{chai}}, {u"is_active"_s, true}, {u"stackable"_s, false}})));
    return idOfRowNamed(freshly(t.c(), campaignsProvider), name);
}

qint64 zoneOf(Terminal &t, const QString &name)
{
    await(t.c().read(pricingZonesServiceProvider)
              ->createZone(map({{u"name"_s, name}, {u"description"_s, u"Lawn"_s}, {u"default_adjustment_type"_s, u"percentage"_s},
                                 {u"default_adjustment_value"_s, 10.0}})));
    return idOfRowNamed(freshly(t.c(), pricingZonesProvider), name);
}

qint64 branchOf(Terminal &t, const QString &name)
{
    auto service = t.c().read(branchesServiceProvider);
    const qint64 id = await(service->createBranch(map({{u"name"_s, name}}))).id;
    await(service->getBranches());
    return id;
}

QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

qint64 bookingOf(Terminal &t, const QString &name)
{
    await(t.c().read(reservationsServiceProvider)
              ->createReservation(map({{u"customer_name"_s, name}, {u"phone"_s, u"9000000042"_s}, {u"party_size"_s, 2}, {u"date"_s, today()},
                                        {u"time"_s, u"23:30"_s}})));
    t.c().set(selectedReservationDateProvider, QDateTime(QDate::currentDate(), QTime(0, 0)));
    for (const Reservation &row : freshly(t.c(), reservationsProvider)) {
        if (row.customerName == name)
            return row.id;
    }
    return 0;
}

//! Picks, in the shown reservations, the booking of that id.
QCoro::Task<> selectBooking(QWidget *page, ProviderContainer &c, qint64 id)
{
    const Reservation booking = rowWithId(freshly(c, reservationsProvider), id);
    QWidget *tile = nullptr;
    const bool listed = QTest::qWaitFor([&] {
        for (QWidget *candidate : page->findChildren<QWidget *>(u"reservationTile"_s)) {
            auto *name = candidate->findChild<QLabel *>(u"reservationName"_s);
            if (candidate->isVisible() && name && name->text() == booking.customerName)
                tile = candidate;
        }
        return tile != nullptr;
    }, 5000);
    if (listed)
        QTest::mouseClick(tile, Qt::LeftButton);
    shownWidget(u"detailPanel"_s);
    return nothingToAwait();
}

const QMap<QString, PageWrite> &pageWrites()
{
    using enum Refusal;
    const QList<Refusal> everyRefusal{RefusedWithReason, RefusedWithoutReason, CreateGone, NoSession, NoBranch, ServiceRefused};
    static const QMap<QString, PageWrite> writes{
        {u"inventory: edit an ingredient"_s,
         {build<InventoryView>, named(ingredientOf, u"Milk"_s), named(ingredientOf, u"Saffron"_s), {},
          actionOn(ingredientsProvider, &InventoryView::showIngredientDialog), {}, u"PUT"_s, everyRefusal}},
        {u"inventory: delete an ingredient"_s,
         {build<InventoryView>, named(ingredientOf, u"Milk"_s), named(ingredientOf, u"Saffron"_s),
          [](Terminal &t, qint64 id) {
              await(t.c().read(inventoryServiceProvider)
                        ->logWastage(map({{u"ingredient_id"_s, id}, {u"quantity"_s, 1.0}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, QString()}})));
          },
          actionOn(ingredientsProvider, &InventoryView::confirmDelete), {}, u"DELETE"_s, {StillUsed, NoSession, NoBranch, ServiceRefused}}},
        {u"recipes: edit a recipe"_s,
         {build<RecipesView>,
          [](Terminal &t, TestBackend &) {
              ingredientOf(t, u"Onion"_s);
              return recipeOf(t, u"Chai Base"_s);
          },
          named(recipeOf, u"Chai Special"_s), {},
          actionOn(recipesProvider, &RecipesView::openRecipeEditor), {}, u"PUT"_s, everyRefusal}},
        {u"wastage: log wastage of an ingredient"_s,
         {build<WastageView>, named(ingredientOf, u"Milk"_s), named(ingredientOf, u"Saffron"_s), {},
          [](QWidget *page, ProviderContainer &c, qint64 id) {
              const QString name = rowWithId(freshly(c, ingredientsProvider), id).name;
              QCoro::Task<> writing = static_cast<WastageView *>(page)->openWastageDialog();
              if (auto *box = shownWidget<QComboBox>(u"ingredientField"_s)) {
                  const bool listed = QTest::qWaitFor([&] { return box->findText(name, Qt::MatchStartsWith) >= 0; }, 5000);
                  const int index = listed ? box->findText(name, Qt::MatchStartsWith) : -1;
                  box->setCurrentIndex(index);
                  emit box->activated(index);
              }
              typeIn(u"quantityField"_s, u"1"_s);
              return writing;
          },
          {}, u"POST"_s, everyRefusal}},
        {u"CRM: add a customer"_s,
         {build<CRMView>, [](Terminal &, TestBackend &) { return qint64(0); }, {}, {},
          [](QWidget *, ProviderContainer &, qint64) {
              clickShown(u"addCustomerButton"_s);
              typeIn(u"customerNameField"_s, u"Asha Rao"_s);
              typeIn(u"customerPhoneField"_s, u"9000000077"_s);
              return nothingToAwait();
          },
          {}, u"POST"_s, {NoSession, NoBranch, ServiceRefused}}},
        {u"CRM: adjust a customer's points"_s,
         {build<CRMView>,
          [](Terminal &t, TestBackend &) {
              const qint64 id = await(t.c().read(crmServiceProvider)->createCustomer(u"Asha Rao"_s, u"9000000077"_s)).id;
              // Read once online, so the sheet shows the balance offline too.
              await(t.c().read(loyaltyAdminServiceProvider)->getCustomerBalance(id));
              return id;
          },
          {}, {},
          [](QWidget *page, ProviderContainer &c, qint64 id) {
              // The customer as its card on the page gives it.
              CustomerSummary customer;
              customer.id = id;
              customer.name = u"Asha Rao"_s;
              CustomerDetailsSheet::open(c, page, customer, {});
              clickShown(u"adjustPointsButton"_s);
              typeIn(u"pointsDeltaField"_s, u"50"_s);
              typeIn(u"reasonField"_s, u"Birthday"_s);
              return nothingToAwait();
          },
          {}, u"POST"_s, {NoSession, ServiceRefused}}},
        {u"reservations: confirm a booking"_s,
         {build<ReservationsView>, named(bookingOf, u"Kiran Das"_s), named(bookingOf, u"Meera Iyer"_s), {}, selectBooking,
          [](QWidget *page) {
              for (QPushButton *chip : page->findChildren<QPushButton *>(u"statusChip"_s)) {
                  if (chip->isVisible() && chip->text() == u"Confirmed"_s)
                      chip->click();
              }
              return nothingToAwait();
          },
          u"PATCH"_s, everyRefusal}},
        {u"reservations: edit a booking"_s,
         {build<ReservationsView>, named(bookingOf, u"Kiran Das"_s), named(bookingOf, u"Meera Iyer"_s), {},
          [](QWidget *page, ProviderContainer &c, qint64 id) {
              QCoro::Task<> selecting = selectBooking(page, c, id);
              clickShown(u"editReservationButton"_s);
              return selecting;
          },
          {}, u"PUT"_s, everyRefusal}},
        {u"staff: edit a member"_s,
         {build<StaffManagementView>,
          [](Terminal &t, TestBackend &) {
              for (const StaffMember &member : await(t.c().read(staffServiceProvider)->getStaff())) {
                  if (member.email == demo::WaiterEmail)
                      return member.id;
              }
              return qint64(0);
          },
          {}, {},
          actionOn(staffListProvider, &StaffManagementView::showStaffDialog), {}, u"PUT"_s, {NoSession, NoBranch, ServiceRefused}}},
        {u"branches: edit a branch"_s,
         {build<BranchesView>, named(branchOf, u"Harbour"_s), named(branchOf, u"Pop-up"_s), {},
          [](QWidget *page, ProviderContainer &c, qint64 id) {
              for (const std::shared_ptr<const Branch> &branch : freshly(c, branchesProvider)) {
                  if (branch->id == id)
                      return static_cast<BranchesView *>(page)->showBranchDialog(*branch);
              }
              return nothingToAwait();
          },
          {}, u"PUT"_s, {RefusedWithReason, RefusedWithoutReason, CreateGone, NoSession, ServiceRefused}}},
        {u"payment settings: save credentials"_s,
         {build<PaymentSettingsView>, [](Terminal &t, TestBackend &) { return t.branchId(); }, {}, {},
          [](QWidget *page, ProviderContainer &c, qint64 id) {
              for (const std::shared_ptr<const Branch> &branch : freshly(c, branchesProvider)) {
                  if (branch->id != id)
                      continue;
                  QCoro::Task<> writing = static_cast<PaymentSettingsView *>(page)->showCredentialsDialog(*branch);
                  typeIn(u"keyIdField"_s, u"rzp_live_abc"_s);
                  typeIn(u"keySecretField"_s, u"secret"_s);
                  return writing;
              }
              return nothingToAwait();
          },
          {}, u"POST"_s, {ServiceRefused}}},
        {u"offers: edit a discount"_s,
         {build<OffersView>, named(discountOf, u"Festive"_s), named(discountOf, u"Monsoon"_s), {},
          actionOn(discountsProvider, &OffersView::showDiscountDialog), {}, u"PUT"_s, everyRefusal}},
        {u"offers: edit a campaign"_s,
         {build<OffersView>, named(campaignOf, u"Two for one"_s), named(campaignOf, u"Rainy day"_s), {},
          actionOn(campaignsProvider, &OffersView::showCampaignDialog), {}, u"PUT"_s, everyRefusal}},
        {u"loyalty: save the settings"_s,
         {build<LoyaltySettingsView>,
          [](Terminal &t, TestBackend &) {
              await(t.c().future(loyaltySettingsProvider));
              return qint64(0);
          },
          {}, {}, [](QWidget *, ProviderContainer &, qint64) { return nothingToAwait(); },
          [](QWidget *page) { return static_cast<LoyaltySettingsView *>(page)->save(); }, u"PUT"_s, {NoSession, ServiceRefused}}},
        {u"pricing zones: edit a zone"_s,
         {build<PricingZonesView>, named(zoneOf, u"Garden"_s), named(zoneOf, u"Terrace"_s), {},
          actionOn(pricingZonesProvider, &PricingZonesView::showZoneDialog), {}, u"PUT"_s, everyRefusal}},
        {u"QR codes: delete a code"_s,
         {build<QRCodesView>,
          [](Terminal &t, TestBackend &b) {
              const qint64 id = seedQrCodesAndCalls(b.server(), b.seed()).codeIds.first();
              await(t.c().read(qrCodesServiceProvider)->getQRCodes());
              return id;
          },
          {}, {},
          actionOn(qrCodesProvider, &QRCodesView::deleteQr), {}, u"DELETE"_s, {NoSession, NoBranch, ServiceRefused}}},
        {u"QR codes: acknowledge a waiter call"_s,
         {build<WaiterCallsTab>, [](Terminal &, TestBackend &b) { return seedQrCodesAndCalls(b.server(), b.seed()).callIds.first(); }, {}, {},
          [](QWidget *, ProviderContainer &, qint64) {
              shownWidget(u"acknowledgeButton"_s);
              return nothingToAwait();
          },
          [](QWidget *page) {
              for (auto *card : page->findChildren<WaiterCallCard *>()) {
                  if (card->call().status == u"active"_s)
                      card->findChild<QAbstractButton *>(u"acknowledgeButton"_s)->click();
              }
              return nothingToAwait();
          },
          u"PATCH"_s, {NoSession, NoBranch, ServiceRefused}}},
    };
    return writes;
}

} // namespace BackOfficeRefusals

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
        SnackBar::setDisplayDurationForTests(SnackBar::displayDuration);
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

    // A write that the offline writes refuse shows the refusal's own words
    // where the page shows its failures, on every page with writes and for
    // every refusal its write can meet; the offline queue's refusals and a
    // reply whose "success" is not true show the generic failure text.
    void refusalsShowTheirOwnWords_data()
    {
        using namespace BackOfficeRefusals;
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("refusal");
        const QMap<QString, PageWrite> &writes = pageWrites();
        for (auto it = writes.begin(); it != writes.end(); ++it) {
            for (const Refusal refusal : it->refusals)
                QTest::addRow("%s: %s", qPrintable(it.key()), textsOf(refusal).row) << it.key() << int(refusal);
        }
    }

    void refusalsShowTheirOwnWords()
    {
        using namespace BackOfficeRefusals;
        QFETCH(QString, write);
        QFETCH(int, refusal);
        const PageWrite &tested = pageWrites()[write];
        const auto met = Refusal(refusal);
        Terminal &t = *m_admin;
        ProviderContainer &c = t.c();
        SnackBar::setDisplayDurationForTests(std::chrono::minutes(1));
        qint64 id = tested.onServer(t, *m_backend);
        std::unique_ptr<QWidget> page(tested.page(c));
        page->resize(1366, 768);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // What the page shows is in, and kept for reading offline.
        const auto loading = [&page] {
            const QList<ListStatesView *> lists = page->findChildren<ListStatesView *>();
            return std::any_of(lists.cbegin(), lists.cend(),
                               [](const ListStatesView *states) { return states->isVisible() && states->state() == ListState::Loading; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(!loading(), 10000);

        if (met == Refusal::ServiceRefused) {
            FaultRule refused;
            refused.method = tested.method;
            refused.status = 200;
            refused.body = Json::write(map({{u"success"_s, false}, {u"message"_s, ServiceReason}}));
            m_backend->server().addFault(refused);
        } else {
            m_backend->server().stop();
        }
        if (met == Refusal::RefusedWithReason || met == Refusal::RefusedWithoutReason || met == Refusal::CreateGone || met == Refusal::StillUsed) {
            id = tested.madeOffline(t, *m_backend);
            QVERIFY(id < 0);
            const std::optional<OfflineQueuedMutation> create = TrackedOfflineWrite(c).queuedCreateFor(id);
            QVERIFY(create);
            // Refused as a sync run leaves a create the backend refused for good.
            if (met == Refusal::RefusedWithReason)
                t.store()->markBlocked(OfflineQueueKind::Mutations, create->localUuid, ReasonOfRefusedCreate);
            else if (met == Refusal::RefusedWithoutReason)
                t.store()->markBlocked(OfflineQueueKind::Mutations, create->localUuid, QString());
            else if (met == Refusal::CreateGone)
                t.store()->deleteQueued(OfflineQueueKind::Mutations, create->localUuid);
            else
                tested.useOffline(t, id);
        }

        QCoro::Task<> writing = tested.start(page.get(), c, id);
        const auto confirmable = [] {
            QList<ModalForm *> forms;
            for (ModalForm *form : openModalForms()) {
                if (form->confirmButton())
                    forms << form;
            }
            return forms;
        };
        if (!tested.finish)
            QTRY_VERIFY_WITH_TIMEOUT(!confirmable().isEmpty(), 10000);
        QCoro::Task<> finishing = tested.finish ? tested.finish(page.get()) : nothingToAwait();
        if (!tested.finish)
            confirmable().last()->confirmButton()->click();
        // The session ends, or the branch goes, as the write is sent.
        if (met == Refusal::NoSession || met == Refusal::NoBranch) {
            User user = t.user();
            if (met == Refusal::NoSession) {
                user.tenantId.reset();
            } else {
                t.app().preferences().remove(PrefKeys::branchId);
                user.branchId.reset();
            }
            c.set(authStateProvider, std::optional<User>(user));
        }

        const bool told = QTest::qWaitFor([] { return !shownMessages().isEmpty(); }, 10000);
        const QStringList shown = shownMessages();

        for (ModalForm *form : openModalForms())
            form->close();
        await(std::move(finishing));
        await(std::move(writing));
        QVERIFY(told);
        QCOMPARE(shown, QStringList{textsOf(met).shown});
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

// CTest runs this class in 2 parts.
BRIVANTA_TEST_MAIN(TestBackOfficePages)
#include "tst_back_office_pages.moc"
