#pragma once

#include <functional>
#include <optional>

#include <QChar>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "features/auth/models/user.h"

class QWidget;

namespace brivanta {

//! One entry of a shell's navigation drawer.
struct DrawerItemData
{
    using PageFactory = std::function<QWidget *(ProviderContainer &)>;

    std::optional<QString> id; //!< admin entries only
    QChar icon;
    QString label;
    std::optional<QString> section; //!< a heading is shown above the entry
    PageFactory page;               //!< admin entries only: builds the entry's page
    std::optional<QString> permission;
    //! The page a feature registered for this entry (AppRegistries::addPage)
    //! replaces `page`; for admin entries it is the entry id.
    QString pageId;

    //! False without a user; true for a super_admin; else the user must hold
    //! the permission (exact, case-sensitive) when the entry names one.
    bool isVisibleFor(const std::optional<User> &user) const;
};

// Entry ids the application navigates to directly.
namespace DrawerIds {
inline const QString pos = QStringLiteral("pos");
inline const QString orders = QStringLiteral("orders");
inline const QString kds = QStringLiteral("kds");
inline const QString printer = QStringLiteral("printer");
inline const QString updates = QStringLiteral("updates");
} // namespace DrawerIds

//! The entry's page: the one a feature registered for its page id, else its
//! own factory, else an empty page titled like the entry.
QWidget *buildDrawerPage(ProviderContainer &container, const DrawerItemData &item);

//! The waiter's three entries; position = page index of the waiter shell.
const QList<DrawerItemData> &waiterDrawerItems();
//! The manager's nine entries; position = page index of the manager shell.
const QList<DrawerItemData> &managerDrawerItems();
//! Every back-office page, in drawer order.
const QList<DrawerItemData> &adminDrawerItems();

//! The admin entries the user may see, in table order.
QList<DrawerItemData> visibleDrawerItems(const std::optional<User> &user);
//! Position of the entry with that id in the list; -1 when absent.
int drawerPositionOfId(const QList<DrawerItemData> &items, const QString &id);
//! Sets adminShellIndexProvider to the position of "kds" in `visible`, else of
//! "orders", else 0 (also for an empty list). The admin's bell uses it.
void setAdminSelectionById(ProviderContainer &container, const QList<DrawerItemData> &visible);

} // namespace brivanta
