#pragma once

#include <QJsonObject>
#include <QTimeZone>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"
#include "server/util/clock.h"

namespace brivanta::server {

class BranchRepository;
class CatalogueRepository;
class InventoryRepository;
struct ApiRequest;
struct IngredientRecord;
struct RequestContext;

//! The branch's inventory, scoped to the caller's tenant and the request's
//! branch (a row of another branch or tenant, or an unknown id, answers 404):
//!
//! - Ingredients (/api/ingredients): the complete list for "manage_inventory",
//!   "manage_recipes" or "manage_wastage" (the recipe and wastage dialogs pick
//!   from it); create, update, delete and POST /{id}/restock {quantity,
//!   unit_cost?} need "manage_inventory". A name is required; stock, threshold
//!   and costs are numbers of at least 0; a restock adds more than 0. Sales and
//!   wastage may take a stock below 0: an update takes that stock sent back
//!   unchanged, never a new one below 0.
//! - Open low-stock alerts (GET /api/inventory/low-stock-alerts,
//!   "manage_inventory"): an alert is open while the stock is at or below the
//!   threshold, and closed by a restock (or any change) above it.
//! - Recipes (/api/recipes, "manage_recipes"): a menu item of the branch, a
//!   name, a description and ingredient lines {id, amount > 0}; one recipe per
//!   menu item. POST /{id}/sync-ingredients replaces the lines; a create may
//!   carry them too. An order's lines take their recipe amounts off the stock
//!   as they are placed, and as rounds and quantity changes add or take units
//!   away, and give back what they took (OrderService, through
//!   InventoryRepository::takeForLines).
//! - Wastage (/api/wastage, "manage_wastage"): pages of 15, newest first, with
//!   an optional reason; an entry costs its quantity times the ingredient's
//!   unit cost and lowers the stock (below 0 too: the loss happened, whatever the
//!   stock said), a deleted one puts the quantity back.
//!   GET /api/wastage-summary: the current month's loss (the branch's time
//!   zone, else the server's) with the five costliest ingredients.
//!
//! Each refusal of a value is a 422 naming its field.
class InventoryController : public Controller
{
public:
    InventoryController(InventoryRepository &inventory, const CatalogueRepository &catalogue, BranchRepository &branches, Clock clock,
                        QTimeZone timeZone)
        : m_inventory(inventory), m_catalogue(catalogue), m_branches(branches), m_clock(std::move(clock)), m_timeZone(std::move(timeZone))
    {
    }

    void registerRoutes(Router &router) override;

    //! The wastage reasons, in the order the screens offer them.
    static const QStringList &wastageReasons();
    //! Entries per wastage page.
    static constexpr qint64 WastagePerPage = 15;

private:
    ApiReply listIngredients(const RequestContext &context) const;
    ApiReply createIngredient(const ApiRequest &request, const RequestContext &context);
    ApiReply updateIngredient(const ApiRequest &request, const RequestContext &context);
    ApiReply deleteIngredient(const ApiRequest &request, const RequestContext &context);
    ApiReply restock(const ApiRequest &request, const RequestContext &context);
    ApiReply lowStockAlerts(const RequestContext &context) const;

    ApiReply listRecipes(const RequestContext &context) const;
    ApiReply createRecipe(const ApiRequest &request, const RequestContext &context);
    ApiReply updateRecipe(const ApiRequest &request, const RequestContext &context);
    ApiReply deleteRecipe(const ApiRequest &request, const RequestContext &context);
    ApiReply syncRecipeIngredients(const ApiRequest &request, const RequestContext &context);

    ApiReply listWastage(const ApiRequest &request, const RequestContext &context) const;
    ApiReply logWastage(const ApiRequest &request, const RequestContext &context);
    ApiReply deleteWastage(const ApiRequest &request, const RequestContext &context);
    ApiReply wastageSummary(const RequestContext &context) const;

    IngredientRecord requireIngredient(const ApiRequest &request, const RequestContext &context) const;

    InventoryRepository &m_inventory;
    const CatalogueRepository &m_catalogue;
    BranchRepository &m_branches;
    Clock m_clock;
    QTimeZone m_timeZone;
};

} // namespace brivanta::server
