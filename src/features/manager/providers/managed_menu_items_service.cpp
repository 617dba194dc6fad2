#include "features/manager/providers/managed_menu_items_service.h"

#include <cmath>

#include "core/network/api_client.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_sync_service.h"
#include "features/admin/providers/branches_provider.h"
#include "features/manager/providers/catalogue_access.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_messages.h"
#include "features/manager/providers/catalogue_offline_writer.h"
#include "features/manager/providers/menu_photo_files.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString MenuItemsPath = u"/menu-items"_s;
const QString VariationTypesPath = u"/variation-types"_s;
const QString ImageField = u"image"_s;

bool isAmount(double value)
{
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
    JsonMap payload = item.queuedPayload(false, temporaryId);
    if (!payload.contains(OfflineMarkers::filePaths) && queued.value(OfflineMarkers::filePaths).isMap())
        payload.insert(OfflineMarkers::filePaths, queued.value(OfflineMarkers::filePaths));
    return payload;
}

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
                                                                  ref.watch(currentBranchProvider);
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
    CatalogueOfflineWriter writer(m_container);
    QueryParams everyItem{{u"per_page"_s, u"-1"_s}};
    QCoro::Task<QList<JsonMap>> reading = writer.readList(m_api.get(), MenuItemsPath, std::move(everyItem), std::nullopt, CatalogueLists::menuItems);
    co_return co_await std::move(reading);
}

QCoro::Task<QList<JsonMap>> ManagedMenuItemsService::getVariationTypes()
{
    CatalogueOfflineWriter writer(m_container);
    QCoro::Task<QList<JsonMap>> reading = writer.readList(m_api.get(), VariationTypesPath, {}, std::nullopt, CatalogueLists::variationTypes);
    co_return co_await std::move(reading);
}

QCoro::Task<> ManagedMenuItemsService::createVariationType(QString name)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::MenuItems);
    CatalogueOfflineWriter writer(m_container);
    JsonMap body;
    body.insert(u"name"_s, name);
    const QString key = CatalogueLists::variationTypes.resourceKey;
    const auto shown = [key, name](qint64 temporaryId) {
        JsonMap row;
        row.insert(u"id"_s, temporaryId);
        row.insert(u"name"_s, name);
        return QList<CatalogueListPatch>{CataloguePatches::prependOptimistic(key, row)};
    };
    QCoro::Task<> creating = writer.createRow(m_api.get(), CatalogueLists::variationTypes, VariationTypesPath, body,
                                              CatalogueMessages::createVariationTypeFailed, shown);
    co_await std::move(creating);
}

void ManagedMenuItemsService::validate(const ManagedMenuItemDraft &item)
{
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
    const JsonMap fields = sanitizeQueuedMutationPayload(payload);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const JsonValue value = it.value();
        form.fields.append({Json::textOf(it.key()), Json::isAbsentOrNull(value) ? QString() : Json::textOf(value)});
    }
    if (const std::optional<QString> photo = queuedPhoto(payload)) {
        HttpFilePart part;
        part.field = ImageField;
        part.filePath = *photo;
        part.fileName = MenuPhotoFiles::formFileName(*photo);
        form.files.append(part);
    }
    return form;
}

QCoro::Task<> ManagedMenuItemsService::saveMenuItem(ManagedMenuItemDraft item)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::MenuItems);
    validate(item);
    // The photo sent now and the one a queued save sends later are the same
    // copy in the upload folder.
    if (item.imageFilePath && !item.imageFilePath->trimmed().isEmpty())
        item.imageFilePath = MenuPhotoFiles::stageForUpload(*item.imageFilePath);
    else
        item.imageFilePath.reset();

    const CatalogueList &list = CatalogueLists::menuItems;
    CatalogueOfflineWriter writer(m_container);
    QList<qint64> rowIds;
    if (item.id && *item.id < 0) {
        const qint64 temporaryId = *item.id;
        ManagedMenuItemDraft shown = item;
        if (!shown.imageFilePath) {
            // The row shows the photo its queued create will still send.
            const std::optional<OfflineQueuedMutation> queued = writer.queuedCreateFor(list, temporaryId);
            if (const std::optional<QString> photo = queued && queued->payload ? queuedPhoto(*queued->payload) : std::nullopt)
                shown.existingImagePath = photo;
        }
        const auto rewrite = [&item, temporaryId](const JsonMap &queued) { return rewriteQueuedCreate(queued, item, temporaryId); };
        const QList<CatalogueListPatch> patches{CataloguePatches::replaceRows(list.resourceKey, {temporaryId}, shown.toOptimisticMap(temporaryId), true)};
        if (writer.updateLocalQueuedCreate(list, temporaryId, rewrite, patches) == CatalogueOfflineWriter::LocalOutcome::Handled)
            co_return;
        const std::optional<CatalogueOfflineWriter::WriteTarget> target = writer.targetFor(temporaryId);
        if (!target)
            throwCatalogueError(CatalogueMessages::rowNotOnServer);
        item.id = target->id;
        rowIds = target->rowIds;
    } else if (item.id) {
        rowIds = {*item.id};
    }

    const bool isUpdate = item.id.has_value();
    const std::optional<qint64> temporaryId = isUpdate ? std::nullopt : std::optional<qint64>(nextOfflineEntityId());
    const JsonMap payload = item.queuedPayload(isUpdate, temporaryId);
    const QString path = isUpdate ? menuItemPath(*item.id) : MenuItemsPath;
    MultipartBody form = buildMenuItemFormData(payload);
    QCoro::Task<HttpResponse> request = m_api->post(path, std::move(form));
    QCoro::Task<bool> sending = CatalogueOfflineWriter::sendWrite(std::move(request), CatalogueMessages::saveMenuItemFailed);
    if (!co_await std::move(sending))
        co_return;
    const CatalogueListPatch patch = isUpdate ? CataloguePatches::replaceRows(list.resourceKey, rowIds, item.toOptimisticMap(*item.id))
                                              : CataloguePatches::prependOptimistic(list.resourceKey, item.toOptimisticMap(*temporaryId));
    writer.queueAndPatch(list, u"POST"_s, path, payload, {patch});
}

QCoro::Task<> ManagedMenuItemsService::deleteMenuItem(qint64 id)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::MenuItemDeletes);
    CatalogueOfflineWriter writer(m_container);
    QCoro::Task<> deleting = writer.deleteRow(m_api.get(), CatalogueLists::menuItems, MenuItemsPath, id, CatalogueMessages::deleteMenuItemFailed);
    co_await std::move(deleting);
}

void ManagedMenuItemsService::importMenuItemsFromJson()
{
    throw UnsupportedOperationError(CatalogueMessages::menuImportUnavailable);
}

} // namespace brivanta
