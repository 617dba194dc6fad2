/*
 * Keeps local copies of what the point of sale shows: lists as JSON text in the offline store,
 * photos as files in a folder. Lists pass through the store under the user and branch that
 * currentPosScope gives at the call. The background menu methods encode and decode on worker
 * threads, and numbered claims in m_newestMenuCopy stop an older menu from replacing a newer one.
 * For photos, cacheMenuImages looks for missing or old files on a worker, then starts a fetchImage
 * per address, with m_inFlight shared between calls. Nothing locks the members, so the worker
 * lambdas work on captured values and leave them alone.
 */
#include "features/pos/providers/offline_pos_cache_service.h"

#include <vector>

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "core/storage/offline_order_store_provider.h"
#include "core/utils/stay_suspended.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// A menu's distinct remote photo addresses, and those without a fresh copy on disk.
struct MenuImageAddresses
{
    QStringList all;
    QStringList stale;
};

// One bad element fails the whole list: records decoded before it are dropped with the exception,
// so a caller gets a complete list or none.
template<class T>
QList<T> decodeRecords(const JsonList &list, const QString &key)
{
    QList<T> records;
    records.reserve(list.size());
    for (const JsonValue &element : list) {
        if (!element.isMap())
            throw JsonError(u"cached \"%1\" holds an element that is not an object"_s.arg(key));
        records.append(T::fromJson(Json::asStringKeyedMap(element)));
    }
    return records;
}

template<class T>
JsonList encodeRecords(const QList<T> &records)
{
    JsonList list;
    for (const T &record : records)
        list.append(record.toJson());
    return list;
}

//! The text Json::write(encodeRecords(records)) gives, written one record at a
//! time: a chain's menu as one JSON tree is several times its text (tens of
//! megabytes held at once), one record's tree is a few hundred bytes.
QString recordsText(const QList<MenuItem> &records)
{
    QByteArray utf8;
    utf8 += '[';
    for (const MenuItem &record : records) {
        // The bracket alone makes the size 1, so the first record gets no comma and later ones do;
        // an empty list comes out as "[]".
        if (utf8.size() > 1)
            utf8 += ',';
        utf8 += Json::write(record.toJson());
    }
    utf8 += ']';
    return QString::fromUtf8(utf8);
}

//! A stored menu decoded on a worker thread; a failure travels as text and
//! is thrown again on the caller's side.
struct StoredMenuDecoded
{
    QList<MenuItem> items;
    QString error;
};

} // namespace

std::optional<PosScope> currentPosScope(ProviderContainer &container)
{
    const std::optional<User> user = container.read(authStateProvider);
    if (!user || !user->tenantId)
        return std::nullopt;
    // The current branch wins over the user's own: with branch 5 current and branch 2 on the user,
    // the scope is branch 5.
    const std::shared_ptr<const Branch> branch = container.read(currentBranchProvider);
    std::optional<qint64> branchId = branch ? std::optional<qint64>(branch->id) : user->branchId;
    if (!branchId)
        return std::nullopt;
    return PosScope{*branchId, *user->tenantId, user->id};
}

const Provider<OfflinePosCacheOptions> offlinePosCacheOptionsProvider{"offlinePosCacheOptionsProvider",
                                                                      [](Ref &) { return OfflinePosCacheOptions{}; }};

const Provider<std::shared_ptr<OfflinePosCacheService>> offlinePosCacheServiceProvider{
    "offlinePosCacheServiceProvider", [](Ref &ref) {
        // The options are read once, when the service is built. The service keeps a plain pointer
        // to the container and does not own it.
        return std::make_shared<OfflinePosCacheService>(ref.container(), ref.read(offlinePosCacheOptionsProvider));
    }};

OfflinePosCacheService::OfflinePosCacheService(ProviderContainer &container, OfflinePosCacheOptions options)
    : m_container(&container)
    , m_options(std::move(options))
{
}

// Defined here because the header only forward-declares QNetworkAccessManager, and the unique_ptr
// needs the complete class to delete it.
OfflinePosCacheService::~OfflinePosCacheService() = default;

// Table 7 gives "menu_items:7" and no table gives "menu_items:0", so id 0 is reserved for the menu
// without a table.
QString OfflinePosCacheService::menuItemsKey(std::optional<qint64> tableId)
{
    return u"menu_items:"_s + QString::number(tableId.value_or(0));
}

// Encodes and writes before it returns, on the caller's thread. Without a scope the list is
// dropped silently, so a caller can't tell from the return that nothing was stored.
void OfflinePosCacheService::writeList(const QString &key, const JsonList &list)
{
    const std::optional<PosScope> scope = currentPosScope(*m_container);
    if (!scope)
        return;
    auto store = m_container->read(offlineOrderStoreProvider);
    store->cacheBranchResource(scope->userId, scope->tenantId, scope->branchId, key, QString::fromUtf8(Json::write(list)));
}

// None means there is no scope or no stored row. A stored empty list comes back as an empty list
// instead, so callers can tell "nothing cached" from "cached as empty".
std::optional<JsonList> OfflinePosCacheService::readList(const QString &key)
{
    const std::optional<PosScope> scope = currentPosScope(*m_container);
    if (!scope)
        return std::nullopt;
    auto store = m_container->read(offlineOrderStoreProvider);
    const std::optional<OfflineCachedResource> row = store->getCachedBranchResource(scope->userId, scope->branchId, key);
    if (!row)
        return std::nullopt;
    // The row is free text to the store, so its shape is checked here before the elements are
    // decoded by decodeRecords.
    const JsonValue value = Json::parse(row->payloadJson.toUtf8());
    if (!value.isArray())
        throw JsonError(u"cached \"%1\" is not a list"_s.arg(key));
    return value.toArray();
}

void OfflinePosCacheService::cacheCategories(const QList<Category> &categories)
{
    writeList(QLatin1String(CategoriesKey), encodeRecords(categories));
}

std::optional<QList<Category>> OfflinePosCacheService::getCachedCategories()
{
    const QString key = QLatin1String(CategoriesKey);
    const std::optional<JsonList> list = readList(key);
    if (!list)
        return std::nullopt;
    return decodeRecords<Category>(*list, key);
}

// The claim comes first so that a background copy of the same row that is still encoding finds a
// higher number when it resumes and gives up, instead of writing its older menu over this one.
void OfflinePosCacheService::cacheMenuItems(const QList<MenuItem> &items, std::optional<qint64> tableId)
{
    claimMenuCopy(menuCopySlot(tableId));
    writeList(menuItemsKey(tableId), encodeRecords(items));
}

// Names one stored menu row for the claims: user 3, branch 5 and table 7 give "3/5/menu_items:7".
// Menus of different tables, branches or users therefore don't cancel each other.
QString OfflinePosCacheService::menuCopySlot(std::optional<qint64> tableId) const
{
    const std::optional<PosScope> scope = currentPosScope(*m_container);
    if (!scope)
        return {};
    return u"%1/%2/%3"_s.arg(scope->userId).arg(scope->branchId).arg(menuItemsKey(tableId));
}

// One counter serves all slots. It goes up before use, so the first claim is 1 and differs from
// the 0 that a lookup gives for an unknown slot.
quint64 OfflinePosCacheService::claimMenuCopy(const QString &slot)
{
    const quint64 copy = ++m_menuCopies;
    m_newestMenuCopy.insert(slot, copy);
    return copy;
}

// Scope, slot and claim are taken before the first wait, so the order of the calls decides which
// menu is newest, not the order in which the encodings finish. A change of user or branch during
// the encoding does not redirect the write.
QCoro::Task<> OfflinePosCacheService::cacheMenuItemsInBackground(QList<MenuItem> items, std::optional<qint64> tableId)
{
    const std::optional<PosScope> scope = currentPosScope(*m_container);
    if (!scope)
        co_return;
    auto store = m_container->read(offlineOrderStoreProvider);
    const QString slot = menuCopySlot(tableId);
    const quint64 copy = claimMenuCopy(slot);
    // Turns null when the container is destroyed. It is tested after the wait and before any
    // member is used again.
    const QPointer<ProviderContainer> owner(m_container);
    // The worker gets its own list by move, so it shares nothing with this object while it
    // encodes.
    QFuture<QString> encoding = QtConcurrent::run([items = std::move(items)] { return recordsText(items); });
    QString payload = co_await encoding;
    // The future's own copy is let go here, while this one still shares it, so
    // that the text is not freed on this thread when the future goes.
    (void)encoding.takeResult();
    // The application ended while the menu was encoded: its store is closed
    // and its folder may be gone, so nothing is written (a write would open
    // the database again and make the folder anew).
    if (!owner)
        co_return;
    // If this call claimed 4 and a later one claimed 5 for the same slot, the lookup gives 5 and
    // this text is dropped. A claim of 5 for another slot leaves the lookup at 4, and the write
    // goes on.
    if (m_newestMenuCopy.value(slot) != copy) {
        // A newer menu came while this one was encoding: it is written instead.
        // The text is let go on a worker (megabytes for a chain's menu).
        QThreadPool::globalInstance()->start([payload = std::move(payload)]() mutable { QString gone = std::move(payload); });
        co_return;
    }
    QString key = menuItemsKey(tableId);
    co_await store->cacheBranchResourceInBackground(scope->userId, scope->tenantId, scope->branchId, std::move(key),
                                                    std::move(payload));
}

std::optional<QList<MenuItem>> OfflinePosCacheService::getCachedMenuItems(std::optional<qint64> tableId)
{
    const QString key = menuItemsKey(tableId);
    const std::optional<JsonList> list = readList(key);
    if (!list)
        return std::nullopt;
    return decodeRecords<MenuItem>(*list, key);
}

std::optional<QList<MenuItem>> OfflinePosCacheService::getFallbackCachedMenuItems()
{
    return getCachedMenuItems(std::nullopt);
}

QCoro::Task<std::optional<QList<MenuItem>>> OfflinePosCacheService::getCachedMenuItemsInBackground(std::optional<qint64> tableId)
{
    const std::optional<PosScope> scope = currentPosScope(*m_container);
    if (!scope)
        co_return std::nullopt;
    // Holds the service while the coroutine is suspended, even if the caller lets go of it.
    // shared_from_this needs an object owned by a shared_ptr, which the provider ensures with
    // make_shared.
    const auto keepAlive = shared_from_this();
    const QPointer<ProviderContainer> owner(m_container);
    auto store = m_container->read(offlineOrderStoreProvider);
    QString key = menuItemsKey(tableId);
    // The store takes this copy by move; the original key is still needed for the error texts of
    // the decoding.
    QString rowKey = key;
    QCoro::Task<std::optional<OfflineCachedResource>> reading =
        store->getCachedBranchResourceInBackground(scope->userId, scope->branchId, std::move(rowKey));
    std::optional<OfflineCachedResource> row = co_await std::move(reading);
    // The container may go away during a wait, so this stands after both waits, before their
    // results are used.
    co_await staySuspendedIfGone(owner);
    if (!row)
        co_return std::nullopt;
    // Parsed and decoded off this thread: only the models come back.
    QFuture<StoredMenuDecoded> decoding = QtConcurrent::run([text = std::move(row->payloadJson), key] {
        // Problems with the stored JSON are caught inside the worker and carried back as text, so
        // the JsonError is raised in the coroutine, where the caller awaits it.
        StoredMenuDecoded decoded;
        try {
            const JsonValue value = Json::parse(text.toUtf8());
            if (!value.isArray())
                throw JsonError(u"cached \"%1\" is not a list"_s.arg(key));
            decoded.items = decodeRecords<MenuItem>(value.toArray(), key);
        } catch (const JsonError &error) {
            decoded.error = error.message();
        }
        return decoded;
    });
    StoredMenuDecoded decoded = co_await decoding;
    co_await staySuspendedIfGone(owner);
    // An empty text stands for success. Otherwise the items are left out and the caller gets the
    // same kind of exception as from getCachedMenuItems.
    if (!decoded.error.isEmpty())
        throw JsonError(decoded.error);
    co_return std::move(decoded.items);
}

void OfflinePosCacheService::cacheTables(const QList<RestaurantTable> &tables)
{
    writeList(QLatin1String(TablesKey), encodeRecords(tables));
}

std::optional<QList<RestaurantTable>> OfflinePosCacheService::getCachedTables()
{
    const QString key = QLatin1String(TablesKey);
    const std::optional<JsonList> list = readList(key);
    if (!list)
        return std::nullopt;
    return decodeRecords<RestaurantTable>(*list, key);
}

// ---------------------------------------------------------------- images

bool OfflinePosCacheService::isRemoteImageAddress(const QString &address)
{
    return address.startsWith(u"http://"_s, Qt::CaseInsensitive) || address.startsWith(u"https://"_s, Qt::CaseInsensitive);
}

QString OfflinePosCacheService::imageFileName(const QString &address)
{
    // Gives 64 hex digits without a file extension. Writer and reader must hash the same text,
    // which is why both trim the address first; a stray space would give another name and the
    // photo would not be found.
    return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A folder set in the options wins. Otherwise a database at /data/app/db/pos.sqlite has the folder
// /data/app/db, and the path cleans up to /data/app/image_cache. The folder is not created here
// but by fetchImage when it saves a photo.
QString OfflinePosCacheService::imageCacheDirectory()
{
    if (!m_options.imageCacheDirectory.isEmpty())
        return m_options.imageCacheDirectory;
    // Beside the database folder, so the photos live (and are removed) with
    // the rest of the terminal's offline data.
    const QString databasePath = m_container->read(offlineOrderStoreProvider)->databasePath();
    if (databasePath.isEmpty())
        return {};
    // Worked out from the path alone: every card a grid paints asks for it,
    // and QDir::cdUp would look at the disk each time.
    return QDir::cleanPath(QFileInfo(databasePath).absolutePath() + u"/../image_cache"_s);
}

// Looks at the disk only and ignores the photo's age: a file past imageMaxAge is still returned,
// so an old photo stays visible until a new download replaces it.
std::optional<QString> OfflinePosCacheService::cachedImagePath(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (!isRemoteImageAddress(trimmed))
        return std::nullopt;
    const QString directory = imageCacheDirectory();
    if (directory.isEmpty())
        return std::nullopt;
    const QString path = QDir(directory).filePath(imageFileName(trimmed));
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

QCoro::Task<> OfflinePosCacheService::cacheMenuImages(QList<MenuItem> items)
{
    // Downloads outlive the caller's interest (it does not wait), so they keep
    // the service, and with it the network manager, alive until they end.
    const std::shared_ptr<OfflinePosCacheService> keepAlive = weak_from_this().lock();
    // Read before the worker starts, because it may go through the container; the worker then gets
    // the finished path as a value.
    const QString directory = imageCacheDirectory();
    // Gathering the menu's addresses, hashing each and looking at its file
    // are done on a worker: a chain's menu has tens of thousands of items and
    // thousands of photos, more than a frame's work.
    const QDateTime freshAfter = QDateTime::currentDateTimeUtc().addSecs(-m_options.imageMaxAge.count());
    QFuture<MenuImageAddresses> checking = QtConcurrent::run([items = std::move(items), directory, freshAfter] {
        MenuImageAddresses found;
        // The set answers "seen before" quickly, while the list keeps the addresses in menu order.
        // Ten items with one photo give one address.
        QSet<QString> seen;
        for (const MenuItem &item : items) {
            const QString address = item.imagePath.value_or(QString()).trimmed();
            if (isRemoteImageAddress(address) && !seen.contains(address)) {
                seen.insert(address);
                found.all.append(address);
            }
        }
        // Without a folder no file can be checked. The addresses still go back, so that the caller
        // can log a failure for each.
        if (directory.isEmpty())
            return found;
        for (const QString &address : std::as_const(found.all)) {
            // A file counts as fresh when it was written after the cut-off. With the default of
            // seven days, a photo saved six days ago is kept, and one saved eight days ago or
            // missing is fetched.
            const QFileInfo cached(QDir(directory).filePath(imageFileName(address)));
            if (!(cached.exists() && cached.lastModified().toUTC() > freshAfter))
                found.stale.append(address);
        }
        return found;
    });
    const MenuImageAddresses found = co_await checking;
    if (found.all.isEmpty())
        co_return;
    if (directory.isEmpty()) {
        for (const QString &address : found.all)
            qDebug().noquote() << u"Menu image cache failed for %1: no data folder"_s.arg(address);
        co_return;
    }
    // Made when first needed and reused by later calls. This runs after the wait, back in the
    // coroutine and not on the worker, since the manager has to be used from the thread it lives
    // in.
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();

    const QStringList &stale = found.stale;
    std::vector<QCoro::Task<>> downloads;
    for (const QString &address : stale) {
        // An address that an earlier call is still fetching is left to that call, and this one
        // does not wait for it. The check works because fetchImage enters the address before its
        // first wait.
        if (m_inFlight.contains(address))
            continue;
        // Tasks start at once; awaiting them one by one below only collects them.
        downloads.push_back(fetchImage(address, directory));
    }
    for (QCoro::Task<> &download : downloads)
        co_await std::move(download);
}

// Takes its strings by value because the coroutine can outlive the references it was called with.
// Problems are gathered in `failure` and logged at the end, so one bad photo does not stop the
// others.
QCoro::Task<> OfflinePosCacheService::fetchImage(QString address, QString directory)
{
    m_inFlight.insert(address);
    QString failure;
    try {
        QNetworkRequest request{QUrl(address)};
        // Never from https down to http, and never to another scheme.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // A sixth redirect ends the request with a network error, which is handled like other
        // network failures below.
        request.setMaximumRedirectsAllowed(5);
        QPointer<QNetworkReply> reply = m_network->get(request);

        const qint64 maxBytes = m_options.maxImageBytes;
        // The lambdas hold these flags by reference. They live in the coroutine's frame next to
        // the timer, and the connections end with the timer, so no lambda runs after the flags are
        // gone.
        bool timedOut = false;
        bool tooLarge = false;
        QTimer timer;
        timer.setSingleShot(true);
        // Limits silence, not total time, because the handlers below start it again whenever data
        // arrives. With the default 20 seconds, a slow photo that sends something every 10 seconds
        // may take a minute.
        timer.start(m_options.imageTimeout);
        QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, r = reply.data()] {
            // The flag is set before abort() because aborting finishes the reply, and the code
            // after the wait needs the flag to know the reason.
            timedOut = true;
            r->abort();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, [&tooLarge, &timer, this, maxBytes, r = reply.data()] {
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            // Stops a photo whose declared length is over the limit before its body is downloaded.
            if (length.isValid() && length.toLongLong() > maxBytes) {
                tooLarge = true;
                r->abort();
                return;
            }
            timer.start(m_options.imageTimeout);
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, [&tooLarge, &timer, this, maxBytes, r = reply.data()](qint64 received, qint64) {
            // Covers replies that declare no length or a wrong one. With the default limit of
            // 5242880 bytes, a photo of exactly that size passes and one byte more aborts it.
            if (received > maxBytes) {
                tooLarge = true;
                r->abort();
                return;
            }
            timer.start(m_options.imageTimeout);
        });

        // A reply that has already finished would not send the signal again, and waiting for it
        // would not end.
        if (!reply->isFinished())
            co_await qCoro(reply.data(), &QNetworkReply::finished);
        timer.stop();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Status, error and body are copied out before the reply is handed to deleteLater.
        const QNetworkReply::NetworkError networkError = reply->error();
        const QString networkErrorText = reply->errorString();
        const QByteArray data = tooLarge || timedOut ? QByteArray() : reply->readAll();
        reply->deleteLater();

        // Decoded only to check that the body is an image; the file gets the bytes as they were
        // received.
        QImage image;
        // The first match gives the logged reason. The two flags come before the network error
        // because an aborted reply also reports an error, which would hide the real cause.
        if (tooLarge || data.size() > maxBytes)
            failure = u"larger than %1 bytes"_s.arg(maxBytes);
        else if (timedOut)
            failure = u"timed out"_s;
        else if (networkError != QNetworkReply::NoError)
            failure = networkErrorText;
        else if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299)
            failure = u"HTTP status %1"_s.arg(status.toInt());
        else if (!image.loadFromData(data))
            failure = u"not an image"_s;
        else if (!QDir().mkpath(directory))
            failure = u"cannot create %1"_s.arg(directory);
        else {
            // QSaveFile writes to a temporary file and puts it in place on commit, so
            // cachedImagePath does not find a half-written photo, and a failed write leaves the
            // older one as it was.
            QSaveFile file(QDir(directory).filePath(imageFileName(address)));
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
                failure = file.errorString();
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Reached after success, failure and caught exceptions alike. An address left in the set would
    // be skipped by later calls; once removed, a failed photo can be tried again with the next
    // menu.
    m_inFlight.remove(address);
    if (!failure.isEmpty())
        qDebug().noquote() << u"Menu image cache failed for %1: %2"_s.arg(address, failure);
}

} // namespace brivanta
