/*
 * Holds the navigation tables of the waiter, manager and admin shells and turns an entry into a
 * page widget. Admin entries are made by entry(), which gives them an id, a permission and a
 * fallback page; plain() leaves all three out for the other two shells. visibleDrawerItems() cuts
 * the admin table down to what a user may see, and setAdminSelectionById() stores a position in
 * such a shortened list, not in the full table. buildDrawerPage() prefers a page registered under
 * the entry's pageId, so a feature can take over an entry without a change to the tables.
 */
#include "app/admin_drawer_items.h"

#include "app/role_shells.h"
#include "core/services/app_registries.h"
#include "core/updates/app_updates_settings_view.h"
#include "features/auth/providers/auth_providers.h"

namespace brivanta {

namespace {

// Material Icons codepoints; a page listed in several drawers keeps its icon.
namespace AdminDrawerGlyph {
// A QChar is a single UTF-16 unit, so a glyph added here must have a codepoint of at most 0xFFFF.
// Those listed lie in the private use area (0xE000 to 0xF8FF) and show as icons only in the icon
// font.
constexpr QChar dashboard{0xE871};
constexpr QChar pos{0xE561};      // restaurant_menu
constexpr QChar orders{0xE8B0};   // receipt
constexpr QChar kds{0xEB47};      // kitchen
constexpr QChar tablePos{0xE903}; // event_seat
constexpr QChar categories{0xE574};
constexpr QChar menuMgmt{0xEA19};  // menu_book
constexpr QChar tableMgmt{0xE9B0}; // grid_view
constexpr QChar printer{0xE8AD};
constexpr QChar updates{0xE62A};
constexpr QChar reports{0xE85C}; // assessment
constexpr QChar staff{0xE7FB};   // people
constexpr QChar inventory{0xE179};
constexpr QChar recipes{0xE56C}; // local_dining
constexpr QChar wastage{0xE16C}; // delete_sweep
constexpr QChar crm{0xE0BA};     // contacts
constexpr QChar reservations{0xE878};
constexpr QChar offers{0xE54E};
constexpr QChar payments{0xE8A1};
constexpr QChar taxes{0xE84F};
constexpr QChar loyalty{0xE89A};
constexpr QChar branding{0xE40A};
constexpr QChar branches{0xE8D1};
constexpr QChar zones{0xE55B};
constexpr QChar qrCodes{0xEF6B};
} // namespace AdminDrawerGlyph

// These strings are built during static initialisation. The tables below are function-local
// statics that copy them on the first call, so the tables should not be asked for from another
// global's initialiser, which might run earlier.
const QString Operations = QStringLiteral("Operations");
const QString Management = QStringLiteral("Management");
const QString Settings = QStringLiteral("Settings");
const QString Admin = QStringLiteral("Admin");

//! The screens of later features stand as empty pages titled like their entry.
DrawerItemData::PageFactory placeholder(const QString &title)
{
    // The title is captured by value, since the factory is stored in the table and runs long after
    // the argument is gone. Each call creates a new page without a parent, so the caller has to
    // take ownership.
    return [title](ProviderContainer &) -> QWidget * { return new ShellPlaceholderPage(title); };
}

// The id is stored twice, as the entry's id and as its pageId, so a page registered under the id
// replaces this entry's factory. Without a `page` argument the std::function is empty and the
// placeholder is used, so an entry made here has a factory in either case.
DrawerItemData entry(const QString &id, QChar icon, const QString &label, std::optional<QString> section, const QString &permission,
                     DrawerItemData::PageFactory page = {})
{
    return DrawerItemData{id, icon, label, std::move(section), page ? std::move(page) : placeholder(label), permission, id};
}

// With no id, such an entry is never found by drawerPositionOfId(); with no permission,
// isVisibleFor() accepts it for any signed-in user.
DrawerItemData plain(const QString &pageId, QChar icon, const QString &label, std::optional<QString> section = std::nullopt)
{
    return DrawerItemData{std::nullopt, icon, label, std::move(section), {}, std::nullopt, pageId};
}

} // namespace

QWidget *buildDrawerPage(ProviderContainer &container, const DrawerItemData &item)
{
    // The registry is asked on each call, so a page registered after the tables were built is
    // still found. A null pointer means that nothing is registered for the id.
    if (const PageFactory *registered = container.read(appRegistriesProvider)->page(item.pageId)) {
        QWidget *page = registered->build(container);
        // A screen shared by several entries is named by the entry that shows it.
        if (page && !page->property("pageTitle").isValid())
            page->setProperty("pageTitle", item.label);
        return page;
    }
    // Entries made by entry() end here at the latest. Waiter and manager entries have an empty
    // factory, which must not be called, and go on to the placeholder.
    if (item.page)
        return item.page(container);
    return new ShellPlaceholderPage(item.label);
}

bool DrawerItemData::isVisibleFor(const std::optional<User> &user) const
{
    if (!user)
        return false;
    // This comes before the permission test, so a super_admin sees an entry even when the
    // permission is missing from the user's own list.
    if (user->hasRole(Roles::superAdmin))
        return true;
    if (permission)
        return user->hasPermission(*permission);
    return true;
}

const QList<DrawerItemData> &waiterDrawerItems()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing.
    static const QList<DrawerItemData> items{
        plain(DrawerIds::pos, AdminDrawerGlyph::pos, QStringLiteral("Menu"), QStringLiteral("Service")),
        plain(DrawerIds::orders, AdminDrawerGlyph::orders, QStringLiteral("Orders")),
        plain(QStringLiteral("table-pos"), AdminDrawerGlyph::tablePos, QStringLiteral("Tables")),
    };
    return items;
}

const QList<DrawerItemData> &managerDrawerItems()
{
    // Only the first entry of a group names the section here: "Operations" stands at dashboard and
    // covers the four entries after it. Inserting an entry shifts the page index of those below.
    static const QList<DrawerItemData> items{
        plain(QStringLiteral("dashboard"), AdminDrawerGlyph::dashboard, QStringLiteral("Dashboard"), Operations),
        plain(DrawerIds::pos, AdminDrawerGlyph::pos, QStringLiteral("POS")),
        plain(DrawerIds::orders, AdminDrawerGlyph::orders, QStringLiteral("Orders")),
        plain(DrawerIds::kds, AdminDrawerGlyph::kds, QStringLiteral("KDS")),
        plain(QStringLiteral("table-pos"), AdminDrawerGlyph::tablePos, QStringLiteral("Table POS")),
        plain(QStringLiteral("categories"), AdminDrawerGlyph::categories, QStringLiteral("Categories"), Management),
        plain(QStringLiteral("menu-mgmt"), AdminDrawerGlyph::menuMgmt, QStringLiteral("Menu Mgmt")),
        plain(QStringLiteral("table-mgmt"), AdminDrawerGlyph::tableMgmt, QStringLiteral("Table Mgmt")),
        plain(DrawerIds::printer, AdminDrawerGlyph::printer, QStringLiteral("Printer"), Settings),
    };
    return items;
}

const QList<DrawerItemData> &adminDrawerItems()
{
    // Several entries share a permission and so appear or vanish together: "view_tables" governs
    // both table-pos and table-mgmt, "manage_settings" both printer and updates. Updates is the
    // one entry with a factory of its own; the others fall back to a placeholder titled with their
    // label.
    static const QList<DrawerItemData> items{
        entry(QStringLiteral("dashboard"), AdminDrawerGlyph::dashboard, QStringLiteral("Dashboard"), Operations, QStringLiteral("view_dashboard")),
        entry(DrawerIds::pos, AdminDrawerGlyph::pos, QStringLiteral("POS"), std::nullopt, QStringLiteral("manage_pos")),
        entry(DrawerIds::orders, AdminDrawerGlyph::orders, QStringLiteral("Orders"), std::nullopt, QStringLiteral("view_order_history")),
        entry(DrawerIds::kds, AdminDrawerGlyph::kds, QStringLiteral("KDS"), std::nullopt, QStringLiteral("view_kds")),
        entry(QStringLiteral("table-pos"), AdminDrawerGlyph::tablePos, QStringLiteral("Table POS"), std::nullopt, QStringLiteral("view_tables")),
        entry(QStringLiteral("categories"), AdminDrawerGlyph::categories, QStringLiteral("Categories"), Management, QStringLiteral("manage_categories")),
        entry(QStringLiteral("menu-mgmt"), AdminDrawerGlyph::menuMgmt, QStringLiteral("Menu Mgmt"), std::nullopt, QStringLiteral("manage_menu_items")),
        entry(QStringLiteral("table-mgmt"), AdminDrawerGlyph::tableMgmt, QStringLiteral("Table Mgmt"), std::nullopt, QStringLiteral("view_tables")),
        entry(DrawerIds::printer, AdminDrawerGlyph::printer, QStringLiteral("Printer"), Settings, QStringLiteral("manage_settings")),
        entry(DrawerIds::updates, AdminDrawerGlyph::updates, QStringLiteral("Updates"), Settings, QStringLiteral("manage_settings"),
              [](ProviderContainer &) -> QWidget * { return new AppUpdatesSettingsView; }),
        entry(QStringLiteral("reports"), AdminDrawerGlyph::reports, QStringLiteral("Reports"), Admin, QStringLiteral("view_reports")),
        entry(QStringLiteral("staff"), AdminDrawerGlyph::staff, QStringLiteral("Staff"), std::nullopt, QStringLiteral("manage_staff")),
        entry(QStringLiteral("inventory"), AdminDrawerGlyph::inventory, QStringLiteral("Inventory"), std::nullopt, QStringLiteral("manage_inventory")),
        entry(QStringLiteral("recipes"), AdminDrawerGlyph::recipes, QStringLiteral("Recipes"), std::nullopt, QStringLiteral("manage_recipes")),
        entry(QStringLiteral("wastage"), AdminDrawerGlyph::wastage, QStringLiteral("Wastage"), std::nullopt, QStringLiteral("manage_wastage")),
        entry(QStringLiteral("crm"), AdminDrawerGlyph::crm, QStringLiteral("CRM"), std::nullopt, QStringLiteral("manage_customers")),
        entry(QStringLiteral("reservations"), AdminDrawerGlyph::reservations, QStringLiteral("Reservations"), std::nullopt, QStringLiteral("manage_reservations")),
        entry(QStringLiteral("offers"), AdminDrawerGlyph::offers, QStringLiteral("Offers"), std::nullopt, QStringLiteral("manage_offers")),
        entry(QStringLiteral("payment-settings"), AdminDrawerGlyph::payments, QStringLiteral("Payment Settings"), Settings, QStringLiteral("manage_payments")),
        entry(QStringLiteral("taxes"), AdminDrawerGlyph::taxes, QStringLiteral("Taxes"), Settings, QStringLiteral("manage_taxes")),
        entry(QStringLiteral("loyalty"), AdminDrawerGlyph::loyalty, QStringLiteral("Loyalty"), Settings, QStringLiteral("manage_loyalty")),
        entry(QStringLiteral("branding"), AdminDrawerGlyph::branding, QStringLiteral("Branding"), Settings, QStringLiteral("manage_qr_codes")),
        entry(QStringLiteral("branches"), AdminDrawerGlyph::branches, QStringLiteral("Branches"), std::nullopt, QStringLiteral("manage_branches")),
        entry(QStringLiteral("pricing-zones"), AdminDrawerGlyph::zones, QStringLiteral("Pricing Zones"), std::nullopt, QStringLiteral("manage_menu_items")),
        entry(QStringLiteral("qr-codes"), AdminDrawerGlyph::qrCodes, QStringLiteral("QR Codes"), std::nullopt, QStringLiteral("manage_qr_codes")),
    };
    return items;
}

QList<DrawerItemData> visibleDrawerItems(const std::optional<User> &user)
{
    QList<DrawerItemData> out;
    // Filtering closes the gaps, so positions shift. A user holding only "view_kds" and
    // "manage_staff" gets kds at 0 and staff at 1, while the full table has them at 3 and 11.
    for (const DrawerItemData &item : adminDrawerItems()) {
        if (item.isVisibleFor(user))
            out.append(item);
    }
    return out;
}

int drawerPositionOfId(const QList<DrawerItemData> &items, const QString &id)
{
    for (int i = 0; i < items.size(); ++i) {
        // An empty optional never equals a string, so entries without an id are passed over. If an
        // id occurred twice, the first would win.
        if (items.at(i).id == id)
            return i;
    }
    return -1;
}

void setAdminSelectionById(ProviderContainer &container, const QList<DrawerItemData> &visible)
{
    int position = drawerPositionOfId(visible, DrawerIds::kds);
    if (position < 0)
        position = drawerPositionOfId(visible, DrawerIds::orders);
    // Turns the -1 of a failed search into 0. A list of pos, orders, staff gives 1, as kds is
    // absent and orders stands at 1; a list of staff, crm gives 0.
    container.set(adminShellIndexProvider, std::max(position, 0));
}

} // namespace brivanta
