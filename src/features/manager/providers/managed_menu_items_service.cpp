/*
 * Reads, saves and deletes the back office's menu items, and reads or adds variation types. Every
 * write first passes the access check; a save then validates the draft, stages its photo and swaps
 * temporary ids for the backend's. After that it goes one of three ways: into the queued create of
 * an item made offline, to the backend at once, or into the queue with a patch of the stored list.
 * One payload feeds both the form and the queue, so a replayed save carries what a direct one
 * would.
 */
#include "features/manager/providers/managed_menu_items_service.h"

#include <cmath>

#include "core/network/api_client.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/tracked_offline_write.h"
#include "features/admin/providers/branches_provider.h"
#include "features/manager/providers/catalogue_access.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/catalogue_messages.h"
#include "core/platform/photo_files.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString MenuItemsPath = u"/menu-items"_s;
const QString VariationTypesPath = u"/variation-types"_s;
// The draft stores a picked photo's path under this same name and queuedPhoto looks it up here; if
// only one of them changes, the photo is no longer found.
const QString ImageField = u"image"_s;
//! A dish names its category, which may be one made offline; a dish outlives
//! its category and stays on the menu without one.
const QList<OfflineIdField> MenuItemIdFields{{u"category_id"_s, {}, WhenNamedRowGoes::Cleared}};

bool isAmount(double value)
{
    // Infinity passes the comparison, so isfinite is needed to stop it; 0 is a valid amount, -0.5
    // is not.
    return std::isfinite(value) && value >= 0;
}

QString menuItemPath(qint64 id)
{
    return MenuItemsPath + u'/' + QString::number(id);
}

//! The queued create of an item made offline, edited: the new fields, and
//! the create's own photo when no new one was picked.
JsonMap rewriteQueuedCreate(const JsonMap &queued, const ManagedMenuItemDraft &item, qint64 temporaryId)
{
    // Built as a create, without the PUT marker, because the edit goes into a create that is still
    // unsent. The same temporary id goes back in, so the queued create still answers to it.
    JsonMap payload = item.queuedPayload(false, temporaryId);
    if (!payload.contains(OfflineMarkers::filePaths) && queued.value(OfflineMarkers::filePaths).isMap())
        payload.insert(OfflineMarkers::filePaths, queued.value(OfflineMarkers::filePaths));
    return payload;
}

// Gives the trimmed path, or nothing when the payload has no file map, no text under the image
// field or only blanks there.
std::optional<QString> queuedPhoto(const JsonMap &queued)
{
    const JsonValue files = queued.value(OfflineMarkers::filePaths);
    if (!files.isMap())
        return std::nullopt;
    const JsonValue image = files.toMap().value(ImageField);
    if (!image.isString() || image.toString().trimmed().isEmpty())
        return std::nullopt;
    return image.toString().trimmed();
}

} // namespace

const Provider<std::shared_ptr<ManagedMenuItemsService>> managedMenuItemsServiceProvider{
    "managedMenuItemsServiceProvider",
    [](Ref &ref) { return std::make_shared<ManagedMenuItemsService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<JsonMap>> managedMenuItemsProvider{"managedMenuItemsProvider",
                                                              [](Ref ref) -> QCoro::Task<QList<JsonMap>> {
                                                                  ref.watch(currentBranchIdProvider);
                                                                  // The shared pointer lives in this coroutine, so the
                                                                  // service stays alive until the read has finished.
                                                                  auto service = ref.watch(managedMenuItemsServiceProvider);
                                                                  co_return co_await service->getMenuItems();
                                                              },
                                                              Keep::WhileWatched};

const FutureProvider<QList<JsonMap>> variationTypesProvider{"variationTypesProvider",
                                                            [](Ref ref) -> QCoro::Task<QList<JsonMap>> {
                                                                auto service = ref.watch(managedMenuItemsServiceProvider);
                                                                co_return co_await service->getVariationTypes();
                                                            },
                                                            Keep::WhileWatched};

ManagedMenuItemsService::ManagedMenuItemsService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QCoro::Task<QList<JsonMap>> ManagedMenuItemsService::getMenuItems()
{
    QueryParams everyItem{{u"per_page"_s, u"-1"_s}};
    QCoro::Task<QList<JsonMap>> reading =
        CatalogueLists::readList(m_container, m_api.get(), MenuItemsPath, std::move(everyItem), std::nullopt, CatalogueLists::menuItems);
    QList<JsonMap> rows = co_await std::move(reading);
    // Reached only when the read succeeded; a failed one leaves the previously kept list in place.
    m_lastItems.keep(rows);
    co_return rows;
}

QCoro::Task<QList<JsonMap>> ManagedMenuItemsService::getVariationTypes()
{
    QCoro::Task<QList<JsonMap>> reading =
        CatalogueLists::readList(m_container, m_api.get(), VariationTypesPath, {}, std::nullopt, CatalogueLists::variationTypes);
    co_return co_await std::move(reading);
}

QCoro::Task<> ManagedMenuItemsService::createVariationType(QString name)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::MenuItems);
    TrackedOfflineWrite writer(m_container);
    JsonMap body;
    body.insert(u"name"_s, name);
    const QString key = CatalogueLists::variationTypes.resourceKey;
    // Key and name are captured by value, so the shown row does not depend on body, which is moved
    // into the write.
    const auto shown = [key, name](qint64 temporaryId, const JsonMap &) {
        JsonMap row;
        row.insert(u"id"_s, temporaryId);
        row.insert(u"name"_s, name);
        return QList<StoredListPatch>{StoredListPatches::appendOptimistic(key, row)};
    };
    TrackedOfflineWrite::Route route{.list = CatalogueLists::variationTypes, .failureMessage = CatalogueMessages::createVariationTypeFailed};
    QCoro::Task<TrackedOfflineWrite::Created> creating = writer.createRow(m_api.get(), std::move(route), VariationTypesPath, std::move(body), shown);
    co_await std::move(creating);
}

void ManagedMenuItemsService::validate(const ManagedMenuItemDraft &item)
{
    // The base price is checked even when variations are on and effectivePrice would not use it.
    // Variation prices are checked only when hasVariations is set, since requestFields leaves them
    // out otherwise.
    if (!isAmount(item.price))
        throwCatalogueError(CatalogueMessages::invalidPrice);
    if (item.hasVariations) {
        for (const MenuItemVariation &variation : item.variations) {
            if (!isAmount(variation.price))
                throwCatalogueError(CatalogueMessages::invalidVariationPrice);
        }
    }
    if (item.prepTimeMinutes < 0)
        throwCatalogueError(CatalogueMessages::invalidPrepTime);
}

MultipartBody ManagedMenuItemsService::buildMenuItemFormData(const JsonMap &payload)
{
    MultipartBody form;
    // Drops the offline markers from the fields. The photo further down is therefore looked up in
    // the untouched payload, which still has its path.
    const JsonMap fields = sanitizeQueuedMutationPayload(payload);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const JsonValue value = it.value();
        form.fields.append({Json::textOf(it.key()), Json::isAbsentOrNull(value) ? QString() : Json::textOf(value)});
    }
    if (const std::optional<QString> photo = queuedPhoto(payload)) {
        HttpFilePart part;
        part.field = ImageField;
        part.filePath = *photo;
        part.fileName = PhotoFiles::formFileName(*photo);
        form.files.append(part);
    }
    return form;
}

// The draft is taken by value, so it lives across the suspension and can be rewritten with the
// staged photo and resolved ids. Permission and validation come first, so a refused save neither
// copies a photo nor touches the queue.
QCoro::Task<> ManagedMenuItemsService::saveMenuItem(ManagedMenuItemDraft item)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::MenuItems);
    validate(item);
    // The photo sent now and the one a queued save sends later are the same
    // copy in the upload folder.
    if (item.imageFilePath && !item.imageFilePath->trimmed().isEmpty())
        item.imageFilePath = PhotoFiles::stageForUpload(*item.imageFilePath);
    else
        item.imageFilePath.reset();

    const StoredList &list = CatalogueLists::menuItems;
    TrackedOfflineWrite writer(m_container);
    // An editor left open across a sync still holds the temporary ids of a
    // category or variation type made offline: they become the backend's
    // ids, and while their creates wait the save waits behind them.
    const ReferencedRows referenced = resolveReferences(writer, item);
    // The ids under which the stored list may hold this item; they choose the rows that the final
    // patch replaces.
    QList<qint64> rowIds;
    // True means the write depends on a row whose create still waits, so it is queued without a
    // try at sending.
    bool behindCreate = referenced.waitsForCreate;
    if (item.id && *item.id < 0) {
        const qint64 temporaryId = *item.id;
        // A copy, so that the photo found in the queue affects the shown row only and not the
        // payload.
        ManagedMenuItemDraft shown = item;
        if (!shown.imageFilePath) {
            // The row shows the photo its queued create will still send.
            const std::optional<OfflineQueuedMutation> queued = writer.queuedCreateFor(temporaryId);
            if (const std::optional<QString> photo = queued && queued->payload ? queuedPhoto(*queued->payload) : std::nullopt)
                shown.existingImagePath = photo;
        }
        const auto rewrite = [&item, temporaryId](const JsonMap &queued) { return rewriteQueuedCreate(queued, item, temporaryId); };
        const QList<StoredListPatch> patches{StoredListPatches::replaceRows(list.resourceKey, {temporaryId}, shown.toOptimisticMap(temporaryId), true)};
        // Handled means the waiting create now carries the edit and there is nothing more to send.
        // Otherwise the edit cannot go into a queued create and needs a target row of its own.
        if (writer.updateLocalQueuedCreate(temporaryId, rewrite, list.branchScoped, patches) == TrackedOfflineWrite::LocalOutcome::Handled)
            co_return;
        const std::optional<TrackedOfflineWrite::WriteTarget> target = writer.targetFor(temporaryId);
        if (!target)
            TrackedOfflineWrite::refuseRowNotOnServer();
        // From here the save is an ordinary update: an item edited as -7 whose target is 412 goes
        // to /menu-items/412, with 412 in the shown row.
        item.id = target->id;
        rowIds = target->rowIds;
        behindCreate = behindCreate || target->behindCreate;
    } else if (item.id) {
        rowIds = {*item.id};
    }

    const bool isUpdate = item.id.has_value();
    // Set exactly when item.id is empty, which is what makes the dereferences in the patch below
    // valid. The queued payload and the shown row share this id.
    const std::optional<qint64> temporaryId = isUpdate ? std::nullopt : std::optional<qint64>(nextOfflineEntityId());
    const JsonMap payload = item.queuedPayload(isUpdate, temporaryId);
    const QString path = isUpdate ? menuItemPath(*item.id) : MenuItemsPath;
    // Its key goes out with the request and the same attempt is handed to queueAndPatch, so a
    // queued write stays tied to the try before it.
    WriteAttempt attempt;
    if (!behindCreate) {
        MultipartBody form = buildMenuItemFormData(payload);
        QCoro::Task<HttpResponse> request = m_api->post(path, std::move(form), attempt.key);
        QCoro::Task<bool> sending = TrackedOfflineWrite::sendWrite(&attempt, std::move(request), CatalogueMessages::saveMenuItemFailed);
        // False ends the save here; true means the write still has to be queued.
        if (!co_await std::move(sending))
            co_return;
    }
    const StoredListPatch patch = isUpdate ? StoredListPatches::replaceRows(list.resourceKey, rowIds, item.toOptimisticMap(*item.id))
                                           : StoredListPatches::appendOptimistic(list.resourceKey, item.toOptimisticMap(*temporaryId));
    // Updates are queued as POST too, since the payload holds the _method field.
    writer.queueAndPatch(list, u"POST"_s, path, payload, {patch}, MenuItemIdFields, attempt);
}

ManagedMenuItemsService::ReferencedRows ManagedMenuItemsService::resolveReferences(TrackedOfflineWrite &writer, ManagedMenuItemDraft &item)
{
    ReferencedRows referenced;
    // The flag only ever turns on: a waiting category followed by a variation type the backend
    // already has still leaves the save waiting.
    const auto resolved = [&writer, &referenced](qint64 id) {
        const std::optional<TrackedOfflineWrite::ResolvedId> found = writer.resolve(id);
        if (!found)
            TrackedOfflineWrite::refuseRowNotOnServer();
        referenced.waitsForCreate = referenced.waitsForCreate || found->waitsForCreate;
        return found->id;
    };
    item.categoryId = resolved(item.categoryId);
    if (item.variationTypeId)
        item.variationTypeId = resolved(*item.variationTypeId);
    return referenced;
}

QCoro::Task<RowDeletion> ManagedMenuItemsService::deleteMenuItem(qint64 id)
{
    // Deleting has its own access area, apart from the one that covers saving.
    CatalogueAccess::require(m_container, CatalogueAccess::Area::MenuItemDeletes);
    TrackedOfflineWrite writer(m_container);
    TrackedOfflineWrite::Route route{.list = CatalogueLists::menuItems, .failureMessage = CatalogueMessages::deleteMenuItemFailed};
    QCoro::Task<RowDeletion> deleting = writer.deleteRowReporting(m_api.get(), std::move(route), MenuItemsPath, id);
    const RowDeletion outcome = co_await std::move(deleting);
    co_return outcome;
}

void ManagedMenuItemsService::importMenuItemsFromJson()
{
    throw UnsupportedOperationError(CatalogueMessages::menuImportUnavailable);
}

} // namespace brivanta
