#include "features/admin/providers/branches_service.h"

#include <QFileInfo>

#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/tracked_offline_write.h"
#include "core/storage/upload_folder.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString BranchesKey = QStringLiteral("branches");
const QString LogoPathKey = QStringLiteral("logo_path");
const QString BranchIsActiveKey = QStringLiteral("is_active");
const QString RemoveLogoKey = QStringLiteral("remove_logo");

// Only the boolean true counts as active: 1, "1" or "true" do not.
void normaliseIsActive(JsonMap &map)
{
    if (map.contains(BranchIsActiveKey))
        map.insert(BranchIsActiveKey, map.value(BranchIsActiveKey).isTrue());
}

QString trimmedLogoPath(const JsonMap &fields)
{
    const JsonValue v = fields.value(LogoPathKey);
    if (Json::isAbsentOrNull(v))
        return {};
    return Json::textOf(v).trimmed();
}

QString formText(const JsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return Json::textOf(v);
}

QString branchFailureText(const HttpResponse &response, const QString &fallback)
{
    // The reply's message whenever it is not null, an empty text included.
    return response.message().value_or(fallback);
}

//! A branch write is done when its reply is a success carrying the branch.
void requireBranchReply(const HttpResponse &response, const QString &fallback)
{
    if (!response.isSuccess() || !response.data().isMap())
        throw UserFacingError(branchFailureText(response, fallback));
}

void requireDeleteReply(const HttpResponse &response, const QString &fallback)
{
    if (!response.isSuccess())
        throw UserFacingError(branchFailureText(response, fallback));
}

//! A branch write with its fields: a multipart form when a new logo goes with
//! it (an update then by POST with "_method" = "PUT"), else JSON.
QCoro::Task<HttpResponse> branchRequest(ApiClient *api, QString method, QString path, std::optional<JsonMap> fields, QByteArray key)
{
    if (!fields || method == u"DELETE"_s)
        return TrackedOfflineWrite::jsonRequest(api, method, path, fields, key);
    const auto body = BranchesService::buildBranchRequestBody(*fields, method == u"PUT"_s);
    if (std::holds_alternative<MultipartBody>(body))
        return api->post(path, std::get<MultipartBody>(body), key);
    return TrackedOfflineWrite::jsonRequest(api, method, path, std::get<JsonMap>(body), key);
}

//! The queued form of a branch write: the logo kept as a file marker, a
//! multipart update sent by POST with "_method" = "PUT".
TrackedOfflineWrite::QueuedWrite queuedBranchWrite(const QString &method, const JsonMap &fields)
{
    JsonMap payload = BranchesService::buildQueuedBranchPayload(fields);
    if (method == u"PUT"_s && payload.contains(OfflineMarkers::transport)) {
        payload.insert(QStringLiteral("_method"), QStringLiteral("PUT"));
        return {QStringLiteral("POST"), payload};
    }
    return {method, payload};
}

TrackedOfflineWrite::Route branchRoute(const QString &failureMessage, bool isDelete = false)
{
    return TrackedOfflineWrite::Route{.list = {BranchesKey, false},
                                      .failureMessage = failureMessage,
                                      .request = branchRequest,
                                      .queued = queuedBranchWrite,
                                      .integerIdsOnly = true,
                                      .check = isDelete ? requireDeleteReply : requireBranchReply,
                                      .readBy = {.uniqueFields = {QStringLiteral("slug")}}};
}

//! The fields of an edit written over the stored branch rows; with
//! "remove_logo" true and no new logo the stored logo goes.
StoredListPatch editedBranchRows(QList<qint64> ids, const JsonMap &fields)
{
    StoredListPatch patch = StoredListPatches::mergeIntoRows(BranchesKey, std::move(ids), fields);
    patch.integerIdsOnly = true;
    if (!fields.contains(LogoPathKey) && fields.value(RemoveLogoKey).isTrue()) {
        patch.rewrite = [merge = patch.rewrite](const JsonMap &row, const QString &localUuid) {
            std::optional<JsonMap> merged = merge(row, localUuid);
            merged->insert(LogoPathKey, JsonValue(QCborValue::Null));
            return merged;
        };
    }
    return patch;
}

//! An edit of a branch made offline whose create waits unsent: the create
//! carries the new fields (and the new logo, or none once it was removed).
JsonMap foldedBranchCreate(const JsonMap &queued, const JsonMap &fields)
{
    JsonMap payload = queued;
    const JsonMap edit = BranchesService::buildQueuedBranchPayload(fields);
    for (auto it = edit.begin(); it != edit.end(); ++it)
        payload.insert(it.key(), it.value());
    if (!fields.contains(LogoPathKey) && fields.value(RemoveLogoKey).isTrue()) {
        payload.remove(OfflineMarkers::transport);
        payload.remove(OfflineMarkers::filePaths);
    }
    // A branch that is still to be made has no logo to remove.
    payload.remove(RemoveLogoKey);
    return payload;
}

//! The row shown for a branch made offline.
JsonMap offlineBranchRow(qint64 id, const JsonMap &fields)
{
    JsonMap row;
    row.insert(QStringLiteral("id"), id);
    for (const QString &key : {QStringLiteral("name"), QStringLiteral("slug")}) {
        const JsonValue v = fields.value(key);
        row.insert(key, v.isString() ? v : JsonValue(QString()));
    }
    for (const QString &key : {QStringLiteral("address"), QStringLiteral("phone"), LogoPathKey}) {
        const JsonValue v = fields.value(key);
        row.insert(key, v.isString() ? v : JsonValue(QCborValue::Null));
    }
    row.insert(BranchIsActiveKey, fields.contains(BranchIsActiveKey) ? fields.value(BranchIsActiveKey).isTrue() : true);
    return Branch::fromJson(row).toJson();
}

} // namespace

const Provider<std::shared_ptr<BranchesService>> branchesServiceProvider{
    "branchesServiceProvider", [](Ref &ref) { return std::make_shared<BranchesService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<BranchList> branchesProvider{"branchesProvider",
                                                  [](Ref ref) -> QCoro::Task<BranchList> {
                                                      auto service = ref.watch(branchesServiceProvider);
                                                      co_return co_await service->getBranches();
                                                  },
                                                  Keep::Session};

BranchesService::BranchesService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

std::variant<JsonMap, MultipartBody> BranchesService::buildBranchRequestBody(const JsonMap &fields, bool isUpdate)
{
    JsonMap map = fields;
    normaliseIsActive(map);
    const QString logo = trimmedLogoPath(map);
    map.remove(LogoPathKey);
    if (logo.isEmpty())
        return map;
    if (isUpdate)
        map.insert(QStringLiteral("_method"), QStringLiteral("PUT"));
    const QFileInfo file(logo);
    if (!file.isFile() || !file.isReadable())
        throw UserFacingError(QStringLiteral("The logo file %1 could not be read.").arg(file.fileName()));
    MultipartBody body;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        body.fields.append({Json::textOf(it.key()), formText(it.value())});
    body.files.append(HttpFilePart{QStringLiteral("logo"), logo, file.fileName(), {}});
    return body;
}

JsonMap BranchesService::buildQueuedBranchPayload(const JsonMap &fields)
{
    JsonMap map = fields;
    normaliseIsActive(map);
    const QString logo = trimmedLogoPath(map);
    map.remove(LogoPathKey);
    if (!logo.isEmpty()) {
        // The replay may only ever attach files the application owns.
        const QString copy = UploadFolder::copyIn(logo);
        map.insert(OfflineMarkers::transport, OfflineMarkers::multipartTransport);
        JsonMap files;
        files.insert(QStringLiteral("logo"), copy);
        map.insert(OfflineMarkers::filePaths, files);
    }
    return map;
}

QCoro::Task<JsonValue> BranchesService::fetchBranches()
{
    auto api = m_api;
    const HttpResponse response = co_await api->get(QStringLiteral("/branches"));
    if (!response.isSuccess())
        throw UserFacingError(BranchMessages::loadFailed);
    const JsonValue data = response.data();
    if (data.isArray())
        co_return data;
    if (data.isMap() && data.toMap().value(QStringLiteral("data")).isArray())
        co_return data.toMap().value(QStringLiteral("data"));
    co_return JsonValue(JsonList());
}

BranchList BranchesService::decodeBranches(const JsonValue &value)
{
    if (!value.isArray())
        throw JsonError(QStringLiteral("the branch list must be a list"));
    BranchList out;
    for (const JsonValue &item : value.toArray()) {
        if (item.isMap())
            out.append(std::make_shared<const Branch>(Branch::fromJson(Json::asStringKeyedMap(item))));
    }
    return out;
}

QCoro::Task<BranchList> BranchesService::getBranches()
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<BranchList(const JsonValue &)> decode = &BranchesService::decodeBranches;
    std::function<QCoro::Task<JsonValue>()> fetch = [this]() { return fetchBranches(); };
    const QString key = BranchesKey;
    co_return co_await cache->readThrough<BranchList>(decode, fetch, key, false);
}

QCoro::Task<Branch> BranchesService::createBranch(JsonMap fields)
{
    // The request body is built first: a logo that cannot be read fails
    // before anything is sent or queued.
    buildBranchRequestBody(fields, false);
    // The temporary id lets later edits and deletes of this branch reach the
    // row the backend makes.
    const auto shown = [](qint64 temporaryId, const JsonMap &sent) {
        return QList<StoredListPatch>{StoredListPatches::appendOptimistic(BranchesKey, offlineBranchRow(temporaryId, sent))};
    };
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<TrackedOfflineWrite::Created> creating =
        writer.createRow(m_api.get(), branchRoute(BranchMessages::createFailed), QStringLiteral("/branches"), fields, shown);
    const TrackedOfflineWrite::Created created = co_await std::move(creating);
    if (created.reply)
        co_return Branch::fromJson(created.reply->data().toMap());
    co_return Branch::fromJson(offlineBranchRow(created.temporaryId, fields));
}

QCoro::Task<Branch> BranchesService::updateBranch(qint64 id, JsonMap fields)
{
    buildBranchRequestBody(fields, true);
    TrackedOfflineWrite::RowEdit edit;
    edit.body = fields;
    edit.fold = foldedBranchCreate;
    edit.shownInQueuedCreate = [](qint64 temporaryId, const JsonMap &sent) { return QList<StoredListPatch>{editedBranchRows({temporaryId}, sent)}; };
    edit.shownWhenQueued = [](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &sent) {
        return QList<StoredListPatch>{editedBranchRows(target.rowIds, sent)};
    };
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<std::optional<HttpResponse>> updating =
        writer.updateRow(m_api.get(), branchRoute(BranchMessages::updateFailed), QStringLiteral("/branches"), id, std::move(edit));
    const std::optional<HttpResponse> reply = co_await std::move(updating);
    if (reply)
        co_return Branch::fromJson(reply->data().toMap());
    // Queued: the branch as the stored list now shows it (under the
    // backend's id once a branch made offline has one).
    const std::optional<TrackedOfflineWrite::WriteTarget> target = writer.targetFor(id);
    const QList<qint64> ids = target ? target->rowIds : QList<qint64>{id};
    for (const JsonMap &row : m_container.read(offlineResourceCacheServiceProvider)->getCachedMapList(BranchesKey, false)) {
        const JsonValue rowId = row.value(QStringLiteral("id"));
        if (rowId.isInteger() && ids.contains(rowId.toInteger()))
            co_return Branch::fromJson(row);
    }
    // The edit is queued even when no list was ever stored: the branch is the
    // current one (or a bare row of that id) with the edit written over it.
    const auto current = m_container.read(currentBranchProvider);
    JsonMap base = current && ids.contains(current->id) ? current->toJson() : JsonMap();
    base.insert(QStringLiteral("id"), ids.value(0, id));
    JsonMap edited = fields;
    if (edited.contains(QStringLiteral("is_active")))
        edited.insert(QStringLiteral("is_active"), edited.value(QStringLiteral("is_active")).isTrue());
    const StoredListPatch patch = editedBranchRows({ids.value(0, id)}, edited);
    co_return Branch::fromJson(patch.applyTo({base}, QString()).value(0, base));
}

QCoro::Task<> BranchesService::deleteBranch(qint64 id)
{
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<> deleting = writer.deleteRow(m_api.get(), branchRoute(BranchMessages::deleteFailed, true), QStringLiteral("/branches"), id);
    co_await std::move(deleting);
}

QCoro::Task<Branch> BranchesService::savePaymentCredentials(qint64 branchId, QString keyId, QString keySecret, QByteArray key)
{
    auto api = m_api;
    JsonMap body;
    body.insert(QStringLiteral("razorpay_key_id"), keyId);
    body.insert(QStringLiteral("razorpay_key_secret"), keySecret);
    // Only the request carries the secret; it is dropped here and never logged.
    keySecret.fill(u'\0');
    keySecret.clear();
    const QString path = QStringLiteral("/payment/onboarding/%1/credentials").arg(branchId);
    std::optional<JsonValue> request = JsonValue(body);
    body = JsonMap();
    const HttpResponse response = co_await api->post(path, request, key);
    request.reset();
    if (!response.isSuccess() || !response.data().isMap())
        throw UserFacingError(branchFailureText(response, BranchMessages::credentialsFailed));
    const Branch branch = Branch::fromJson(response.data().toMap());
    const JsonMap json = branch.toJson();
    m_container.read(offlineResourceCacheServiceProvider)->mutateCachedMapList([branchId, json](QList<JsonMap> rows) {
        for (JsonMap &row : rows) {
            const JsonValue rowId = row.value(QStringLiteral("id"));
            if (rowId.isInteger() && rowId.toInteger() == branchId)
                row = json;
        }
        return rows;
    }, BranchesKey, false);
    const auto current = m_container.read(currentBranchProvider);
    if (current && current->id == branchId)
        m_container.set(currentBranchProvider, std::shared_ptr<const Branch>(std::make_shared<const Branch>(branch)));
    co_return branch;
}

} // namespace brivanta
