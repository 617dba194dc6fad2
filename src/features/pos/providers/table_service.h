#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "features/pos/models/restaurant_table.h"

namespace brivanta {

class ApiClient;

//! The branch's floor tables for the point of sale: read from the backend, kept
//! in the POS offline cache, and answered from that copy when the backend
//! cannot be reached.
class TableService : public std::enable_shared_from_this<TableService>
{
public:
    TableService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! GET "/tables" (all of them). A reply that is not a success gives an empty
    //! list and stores nothing; a good list is stored, then returned. On any
    //! failure (network, reply shape, cache write) the stored tables answer;
    //! without them it fails with "Failed to fetch tables: <error>".
    QCoro::Task<QList<RestaurantTable>> fetchTables();

    //! The list of a successful reply's "data": "tables" as a list, or the "data"
    //! list of a "tables" page (none: empty). Throws JsonError on any other shape.
    static QList<RestaurantTable> tablesFromData(const JsonValue &data);

private:
    ProviderContainer *m_container;
    std::shared_ptr<ApiClient> m_api;
};

//! Rebuilt when the user or the REST client changes.
extern const Provider<std::shared_ptr<TableService>> tableServiceProvider;

//! The branch's tables; read again on a branch change and on invalidation.
//! Dropped with the session.
extern const FutureProvider<QList<RestaurantTable>> tablesProvider;

//! The table the cart belongs to; none at the start. The menu and the price
//! quote follow it. Dropped with the session.
extern const StateProvider<std::optional<RestaurantTable>> selectedTableProvider;

} // namespace brivanta
