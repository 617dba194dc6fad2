/*
 * Keeps the tenant's tax rules in step between the backend and two stored lists, the full one and
 * the one in force. A write checks access and any body first, then hands the request to
 * TrackedOfflineWrite; creates and edits add callbacks that say how the stored lists look while
 * the write waits. The patches of an edit share one row: the merge into the full list fills it and
 * the active list's patch reads it, so the merge has to come first. Reads go through
 * CatalogueLists.
 */
#include "features/manager/providers/managed_taxes_service.h"

#include <cmath>
#include <functional>
#include <memory>

#include "core/network/api_client.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/utils/app_parser.h"
#include "features/admin/providers/branches_provider.h"
#include "core/storage/tracked_offline_write.h"
#include "features/manager/providers/catalogue_access.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/catalogue_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString TaxesPath = u"/taxes"_s;
const QString TaxIsActiveKey = u"is_active"_s;

// Only an absent key takes the fallback; a key sent as null keeps its null.
JsonValue taxValueOr(const JsonMap &body, const QString &key, const JsonValue &fallback)
{
    const JsonValue value = body.value(key);
    return value.isUndefined() ? fallback : value;
}

//! Whether the price quote applies the rule (a missing flag counts as on).
bool isActive(const JsonMap &row)
{
    return AppParser::toBool(row.value(TaxIsActiveKey), true);
}

// The row shown until the backend answers with its own. A body of {name, rate: 5} gives an active,
// exclusive percentage rule of 5 with a null description.
JsonMap createdTaxRow(qint64 id, const JsonMap &body)
{
    JsonMap row;
    row.insert(u"id"_s, id);
    row.insert(u"name"_s, taxValueOr(body, u"name"_s, QString()));
    row.insert(u"rate"_s, taxValueOr(body, u"rate"_s, qint64(0)));
    row.insert(u"type"_s, taxValueOr(body, u"type"_s, u"percentage"_s));
    row.insert(TaxIsActiveKey, taxValueOr(body, TaxIsActiveKey, true));
    row.insert(u"is_inclusive"_s, taxValueOr(body, u"is_inclusive"_s, false));
    row.insert(u"description"_s, taxValueOr(body, u"description"_s, JsonValue(nullptr)));
    return row;
}

// The id goes in first and the body over it, so an "id" in the body would win here; mergeRule sets
// the id again for that reason.
JsonMap editedTaxRow(qint64 id, const JsonMap &body)
{
    JsonMap row;
    row.insert(u"id"_s, id);
    for (auto it = body.begin(); it != body.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

//! The active list follows the rule's flag: an active rule is replaced in
//! place, or added at the end when the list lacks it; an inactive one leaves.
//! `rule` gives the rule as it reads once edited, at the time of the patch.
StoredListPatch followActiveFlag(QList<qint64> ids, std::function<JsonMap()> rule, bool keepLocalUuid)
{
    StoredListPatch patch;
    patch.resourceKey = ManagedTaxesService::ActiveTaxesKey;
    patch.ids = std::move(ids);
    // An empty answer keeps the rule out of the active list. The row is built anew on each call,
    // so a uuid that marks it as made offline is lost unless it is put back here.
    const auto shown = [rule, keepLocalUuid](const QString &localUuid) -> std::optional<JsonMap> {
        JsonMap row = rule();
        if (!isActive(row))
            return std::nullopt;
        if (keepLocalUuid && !localUuid.isEmpty())
            row.insert(OfflineMarkers::localUuid, localUuid);
        return row;
    };
    // The stored active row is ignored: the replacement comes whole from `rule`, and the same
    // function serves a list that lacks the row.
    patch.rewrite = [shown](const JsonMap &, const QString &localUuid) { return shown(localUuid); };
    patch.whenMissing = shown;
    return patch;
}

//! The body written over the stored rule in "taxes"; the rule as it then
//! reads (or {id} and the body when the list lacks it) goes to `edited`, for
//! the active list's patch that runs next in the same transaction.
StoredListPatch mergeRule(QList<qint64> ids, qint64 id, JsonMap body, std::shared_ptr<JsonMap> edited)
{
    *edited = editedTaxRow(id, body);
    StoredListPatch patch = StoredListPatches::mergeIntoRows(CatalogueLists::taxes.resourceKey, std::move(ids), body);
    // The capture copies the merge before patch.rewrite is replaced, so the wrapper calls the old
    // function and not itself.
    patch.rewrite = [merge = patch.rewrite, id, edited](const JsonMap &row, const QString &localUuid) {
        std::optional<JsonMap> merged = merge(row, localUuid);
        *edited = *merged;
        // The shared row takes the id of the write's target, whichever of `ids` the stored row was
        // found under; the row kept in "taxes" is returned as the merge left it.
        edited->insert(u"id"_s, id);
        return merged;
    };
    return patch;
}

// Create, update and delete share this route and differ only in the failure message.
TrackedOfflineWrite::Route taxRoute(const QString &failureMessage)
{
    // Every order placed or changed is priced with the rules then in force.
    return TrackedOfflineWrite::Route{.list = CatalogueLists::taxes, .failureMessage = failureMessage, .readBy = {.orders = true}};
}

} // namespace

const Provider<std::shared_ptr<ManagedTaxesService>> managedTaxesServiceProvider{
    "managedTaxesServiceProvider",
    [](Ref &ref) { return std::make_shared<ManagedTaxesService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<JsonMap>> managedTaxesProvider{"managedTaxesProvider",
                                                          [](Ref ref) -> QCoro::Task<QList<JsonMap>> {
                                                              // The value is not used; watching it is what ties
                                                              // this list to the branch.
                                                              ref.watch(currentBranchIdProvider);
                                                              // The local pointer keeps the service alive while
                                                              // the read is suspended.
                                                              auto service = ref.watch(managedTaxesServiceProvider);
                                                              co_return co_await service->getTaxes();
                                                          },
                                                          Keep::WhileWatched};

ManagedTaxesService::ManagedTaxesService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QList<JsonMap> ManagedTaxesService::rulesFromData(const JsonValue &data)
{
    // The shared list reader takes a whole reply, so the bare data is wrapped as a successful one.
    JsonMap envelope;
    envelope.insert(u"success"_s, true);
    envelope.insert(u"data"_s, data);
    try {
        return CatalogueReplies::extractListPayload(envelope);
    } catch (const JsonError &) {
        return {};
    }
}

QCoro::Task<QList<JsonMap>> ManagedTaxesService::getTaxes()
{
    QCoro::Task<QList<JsonMap>> reading = CatalogueLists::readList(m_container, m_api.get(), TaxesPath, {}, u"taxes"_s, CatalogueLists::taxes);
    co_return co_await std::move(reading);
}

QCoro::Task<QList<JsonMap>> ManagedTaxesService::getActiveTaxes()
{
    // No field name is given here, where getTaxes names "taxes" as the field of data that holds
    // the rows.
    QCoro::Task<QList<JsonMap>> reading =
        CatalogueLists::readList(m_container, m_api.get(), u"/taxes-active"_s, {}, std::nullopt, CatalogueLists::activeTaxes);
    co_return co_await std::move(reading);
}

void ManagedTaxesService::validate(const JsonMap &body)
{
    const JsonValue rate = body.value(u"rate"_s);
    // An edit may leave the rate out; a create without one is shown offline with rate 0.
    if (rate.isUndefined())
        return;
    // The type is tested before the value, so a rate sent as text ("5") or as null is refused. The
    // finite test is needed for NaN, which the comparison with 0 would let through.
    const bool number = rate.isInteger() || rate.isDouble();
    if (!number || !std::isfinite(rate.toDouble()) || rate.toDouble() < 0)
        throwCatalogueError(CatalogueMessages::invalidRate);
}

QCoro::Task<> ManagedTaxesService::createTax(JsonMap body)
{
    // Both checks run before the writer exists, so a refused call sends nothing and queues
    // nothing.
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Taxes);
    validate(body);
    TrackedOfflineWrite writer(m_container);
    // Runs with the temporary id the writer gives the row; both lists get the same row under it.
    const auto shown = [](qint64 temporaryId, const JsonMap &sent) {
        const JsonMap row = createdTaxRow(temporaryId, sent);
        QList<StoredListPatch> patches{StoredListPatches::appendOptimistic(CatalogueLists::taxes.resourceKey, row)};
        // The finished row is tested, not the body, so a rule sent without is_active enters the
        // active list by its default.
        if (isActive(row))
            patches.append(StoredListPatches::appendOptimistic(ActiveTaxesKey, row));
        return patches;
    };
    QCoro::Task<TrackedOfflineWrite::Created> creating =
        writer.createRow(m_api.get(), taxRoute(CatalogueMessages::createTaxFailed), TaxesPath, std::move(body), shown);
    co_await std::move(creating);
}

QCoro::Task<> ManagedTaxesService::updateTax(qint64 id, JsonMap body)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Taxes);
    validate(body);
    TrackedOfflineWrite writer(m_container);
    TrackedOfflineWrite::RowEdit edit;
    edit.body = std::move(body);
    // A create that waits unsent is sent as the rule now reads.
    edit.fold = [](const JsonMap &, const JsonMap &sent) { return sent; };
    // The fold above drops the queued body for the new one, and the row shown is likewise built
    // from the id and the new body alone. Fields the body leaves out are therefore gone from both;
    // only the local uuid is carried over.
    edit.shownInQueuedCreate = [](qint64 temporaryId, const JsonMap &sent) {
        const JsonMap row = editedTaxRow(temporaryId, sent);
        return QList<StoredListPatch>{StoredListPatches::replaceRows(CatalogueLists::taxes.resourceKey, {temporaryId}, row, true),
                                      followActiveFlag({temporaryId}, [row] { return row; }, true)};
    };
    edit.shownWhenQueued = [](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &sent) {
        // The active list must judge the merged rule, not the body. A rule switched off and then
        // sent {rate: 7} has no flag in its body, which alone would count as active; merged with
        // the stored row it still reads is_active false and stays out. The pointer is shared
        // because the second patch reads the row only when it runs, after the first has filled it.
        auto edited = std::make_shared<JsonMap>();
        return QList<StoredListPatch>{mergeRule(target.rowIds, target.id, sent, edited),
                                      followActiveFlag(target.rowIds, [edited] { return *edited; }, false)};
    };
    QCoro::Task<std::optional<HttpResponse>> updating = writer.updateRow(m_api.get(), taxRoute(CatalogueMessages::updateTaxFailed), TaxesPath, id, std::move(edit));
    co_await std::move(updating);
}

QCoro::Task<RowDeletion> ManagedTaxesService::deleteTax(qint64 id)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Taxes);
    TrackedOfflineWrite writer(m_container);
    // The route names only the "taxes" list, so the active list is passed as a further one the row
    // must leave.
    QCoro::Task<RowDeletion> deleting = writer.deleteRowReporting(m_api.get(), taxRoute(CatalogueMessages::deleteTaxFailed), TaxesPath, id, {ActiveTaxesKey});
    const RowDeletion outcome = co_await std::move(deleting);
    co_return outcome;
}

} // namespace brivanta
