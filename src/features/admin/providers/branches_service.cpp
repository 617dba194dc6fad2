#include "features/admin/providers/branches_service.h"

#include <QFileInfo>

#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/upload_folder.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"

namespace brivanta {

namespace {

const QString BranchesKey = QStringLiteral("branches");
const QString LogoPathKey = QStringLiteral("logo_path");
const QString IsActiveKey = QStringLiteral("is_active");
const QString RemoveLogoKey = QStringLiteral("remove_logo");

QString branchPath(qint64 id)
{
    return QStringLiteral("/branches/%1").arg(id);
}

// Only the boolean true counts as active: 1, "1" or "true" do not.
void normaliseIsActive(JsonMap &map)
{
    if (map.contains(IsActiveKey))
        map.insert(IsActiveKey, map.value(IsActiveKey).isTrue());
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

QString failureText(const HttpResponse &response, const QString &fallback)
{
    // The reply's message whenever it is not null, an empty text included.
    return response.message().value_or(fallback);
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
    auto api = m_api;
    const auto body = buildBranchRequestBody(fields, false);
    // Each request is built into a named local first: GCC 12 destroys
    // temporaries inside a co_await expression twice.
    const QString path = QStringLiteral("/branches");
    try {
        HttpResponse response;
        if (std::holds_alternative<MultipartBody>(body)) {
            MultipartBody form = std::get<MultipartBody>(body);
            response = co_await api->post(path, form);
        } else {
            std::optional<JsonValue> json = JsonValue(std::get<JsonMap>(body));
            response = co_await api->post(path, json);
        }
        if (!response.isSuccess() || !response.data().isMap())
            throw UserFacingError(failureText(response, BranchMessages::createFailed));
        co_return Branch::fromJson(response.data().toMap());
    } catch (const HttpFailure &failure) {
        if (!shouldQueueOfflineMutation(failure))
            throw;
    }

    const qint64 tempId = nextOfflineEntityId();
    JsonMap payload = buildQueuedBranchPayload(fields);
    // The temporary-id marker lets the replay rewrite later edits and deletes of
    // this branch to the id the backend assigns.
    payload.insert(OfflineMarkers::tempId, tempId);
    auto queue = m_container.read(offlineMutationQueueServiceProvider);
    const QString localUuid = queue->queueMutation(QStringLiteral("POST"), QStringLiteral("/branches"), BranchesKey, payload, false);

    JsonMap row;
    row.insert(QStringLiteral("id"), tempId);
    for (const QString &key : {QStringLiteral("name"), QStringLiteral("slug")}) {
        const JsonValue v = fields.value(key);
        row.insert(key, v.isString() ? v : JsonValue(QString()));
    }
    for (const QString &key : {QStringLiteral("address"), QStringLiteral("phone"), LogoPathKey}) {
        const JsonValue v = fields.value(key);
        row.insert(key, v.isString() ? v : JsonValue(QCborValue::Null));
    }
    row.insert(IsActiveKey, fields.contains(IsActiveKey) ? fields.value(IsActiveKey).isTrue() : true);
    row.insert(OfflineMarkers::localUuid, localUuid);
    const Branch branch = Branch::fromJson(row);

    JsonMap cachedRow = branch.toJson();
    cachedRow.insert(OfflineMarkers::localUuid, localUuid);
    m_container.read(offlineResourceCacheServiceProvider)->mutateCachedMapList([cachedRow](QList<JsonMap> rows) {
        rows.prepend(cachedRow);
        return rows;
    }, BranchesKey, false);
    co_return branch;
}

QCoro::Task<Branch> BranchesService::updateBranch(qint64 id, JsonMap fields)
{
    auto api = m_api;
    const auto body = buildBranchRequestBody(fields, true);
    const QString path = branchPath(id);
    try {
        HttpResponse response;
        if (std::holds_alternative<MultipartBody>(body)) {
            MultipartBody form = std::get<MultipartBody>(body);
            response = co_await api->post(path, form);
        } else {
            JsonValue json = JsonValue(std::get<JsonMap>(body));
            response = co_await api->put(path, json);
        }
        if (!response.isSuccess() || !response.data().isMap())
            throw UserFacingError(failureText(response, BranchMessages::updateFailed));
        co_return Branch::fromJson(response.data().toMap());
    } catch (const HttpFailure &failure) {
        if (!shouldQueueOfflineMutation(failure))
            throw;
    }

    JsonMap payload = buildQueuedBranchPayload(fields);
    const bool multipart = payload.contains(OfflineMarkers::transport);
    if (multipart)
        payload.insert(QStringLiteral("_method"), QStringLiteral("PUT"));
    auto queue = m_container.read(offlineMutationQueueServiceProvider);
    queue->queueMutation(multipart ? QStringLiteral("POST") : QStringLiteral("PUT"), branchPath(id), BranchesKey, payload, false);

    const bool removeLogo = !fields.contains(LogoPathKey) && fields.value(RemoveLogoKey).isTrue();
    m_container.read(offlineResourceCacheServiceProvider)->mutateCachedMapList([id, fields, removeLogo](QList<JsonMap> rows) {
        for (JsonMap &row : rows) {
            const JsonValue rowId = row.value(QStringLiteral("id"));
            if (!rowId.isInteger() || rowId.toInteger() != id)
                continue;
            for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                row.insert(it.key(), it.value());
            if (removeLogo)
                row.insert(LogoPathKey, JsonValue(QCborValue::Null));
        }
        return rows;
    }, BranchesKey, false);

    const BranchList branches = co_await getBranches();
    for (const auto &branch : branches) {
        if (branch->id == id)
            co_return *branch;
    }
    throw UserFacingError(QStringLiteral("Branch not found."));
}

QCoro::Task<> BranchesService::deleteBranch(qint64 id)
{
    auto api = m_api;
    const QString path = branchPath(id);
    try {
        const HttpResponse response = co_await api->del(path);
        if (!response.isSuccess())
            throw UserFacingError(failureText(response, BranchMessages::deleteFailed));
        co_return;
    } catch (const HttpFailure &failure) {
        if (!shouldQueueOfflineMutation(failure))
            throw;
    }
    m_container.read(offlineMutationQueueServiceProvider)->queueMutation(QStringLiteral("DELETE"), branchPath(id), BranchesKey, std::nullopt, false);
    m_container.read(offlineResourceCacheServiceProvider)->mutateCachedMapList([id](QList<JsonMap> rows) {
        QList<JsonMap> kept;
        for (const JsonMap &row : rows) {
            const JsonValue rowId = row.value(QStringLiteral("id"));
            if (!(rowId.isInteger() && rowId.toInteger() == id))
                kept.append(row);
        }
        return kept;
    }, BranchesKey, false);
}

QCoro::Task<Branch> BranchesService::savePaymentCredentials(qint64 branchId, QString keyId, QString keySecret)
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
    const HttpResponse response = co_await api->post(path, request);
    request.reset();
    if (!response.isSuccess() || !response.data().isMap())
        throw UserFacingError(failureText(response, BranchMessages::credentialsFailed));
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
