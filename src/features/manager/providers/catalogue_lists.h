#pragma once

#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/network/http_client.h"
#include "core/storage/stored_list.h"
#include "core/utils/json.h"

namespace brivanta {

class ApiClient;
class ProviderContainer;
struct ReplayedCreate;

// How the catalogue services read the backend's list replies. Rows are plain
// JSON objects with the backend's snake-case keys (StoredRows reads them).
namespace CatalogueReplies {

//! The rows of a list reply. Only a body whose "success" is the boolean true
//! is read: with `nestedKey`, data[nestedKey] as a list, or the list under
//! data[nestedKey]["data"]; then data as a list; then data["data"] as a list;
//! anything else gives no rows. Any other body throws CatalogueException with
//! StoredRows::replyMessage(body, "Request failed.").
QList<JsonMap> extractListPayload(const JsonValue &body, const std::optional<QString> &nestedKey = std::nullopt);

} // namespace CatalogueReplies

// The stored catalogue lists. "menu_items:0", "categories" and "tables" are
// also the keys of the POS offline copies, so rows written here (optimistic
// ones included) show on the POS menu and floor while it is offline.
namespace CatalogueLists {
inline const StoredList menuItems{QStringLiteral("menu_items:0"), true};
inline const StoredList variationTypes{QStringLiteral("variation_types"), false};
inline const StoredList categories{QStringLiteral("categories"), true};
inline const StoredList tables{QStringLiteral("tables"), true};
inline const StoredList taxes{QStringLiteral("taxes"), false};
inline const StoredList activeTaxes{QStringLiteral("active_taxes"), false};

//! GET of the path through the resource cache: the reply's rows
//! (CatalogueReplies::extractListPayload) are stored under the list's key and
//! returned. When the request fails in any way the stored rows answer
//! instead; only without a stored copy does the failure reach the caller.
//! The client is borrowed for the duration of the call.
QCoro::Task<QList<JsonMap>> readList(ProviderContainer &container, ApiClient *api, QString path, QueryParams query,
                                     std::optional<QString> nestedKey, StoredList list);

//! The sync run's report that a queued create reached the backend: a create
//! of a catalogue list (or of a pricing zone, which tables name) has its
//! temporary id rewritten to the new one in every stored catalogue list.
//! Creates of other resources are ignored.
void recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create);
} // namespace CatalogueLists

} // namespace brivanta
