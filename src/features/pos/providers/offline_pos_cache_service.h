#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QHash>
#include <QSet>
#include <QString>

#include "core/providers/provider_container.h"
#include "features/pos/models/menu_item.h"
#include "features/pos/models/restaurant_table.h"

class QNetworkAccessManager;

namespace brivanta {

//! Which rows of the local database the point of sale works with: the signed-in
//! user, the user's tenant, and the branch on screen (else the user's own).
struct PosScope
{
    qint64 branchId = 0;
    qint64 tenantId = 0;
    qint64 userId = 0;

    bool operator==(const PosScope &) const = default;
};

//! The POS scope now: none without a signed-in user, without a tenant id on the
//! user, or when neither a current branch nor the user's own branch is known.
std::optional<PosScope> currentPosScope(ProviderContainer &container);

struct OfflinePosCacheOptions
{
    //! Folder of the downloaded menu photos; empty: "image_cache" beside the
    //! folder of the local database (so inside the application's data folder).
    QString imageCacheDirectory;
    //! A photo larger than this is not kept (the download is aborted).
    qint64 maxImageBytes = 5 * 1024 * 1024;
    //! Longest silence while a photo downloads.
    std::chrono::milliseconds imageTimeout{20000};
    //! A cached photo older than this is fetched again.
    std::chrono::seconds imageMaxAge{std::chrono::hours(24 * 7)};
};

//! The options of the build; tests override it to shorten limits.
extern const Provider<OfflinePosCacheOptions> offlinePosCacheOptionsProvider;

//! Typed copies of the point of sale's menu, categories and tables, so the POS
//! works without the backend, plus a file cache of the menu's photos.
//!
//! Lists are stored as JSON (the models' written forms) in the shared resource
//! table of the local database, scoped by currentPosScope() at call time. The
//! list methods are synchronous because the store is: a database failure throws
//! OfflineStoreError; a stored copy that does not decode throws JsonError.
//! Without a scope writes do nothing and reads give none.
class OfflinePosCacheService : public std::enable_shared_from_this<OfflinePosCacheService>
{
public:
    OfflinePosCacheService(ProviderContainer &container, OfflinePosCacheOptions options = {});
    ~OfflinePosCacheService();

    static constexpr auto CategoriesKey = "categories";
    static constexpr auto TablesKey = "tables";
    //! "menu_items:" followed by the table id, 0 for the menu without a table.
    static QString menuItemsKey(std::optional<qint64> tableId);

    void cacheCategories(const QList<Category> &categories);
    std::optional<QList<Category>> getCachedCategories();

    //! Stored under menuItemsKey(tableId): the menu as priced for that table.
    void cacheMenuItems(const QList<MenuItem> &items, std::optional<qint64> tableId);
    //! As cacheMenuItems, with the encoding and the write off the UI thread (a
    //! chain's menu is megabytes of JSON). The scope is taken when called; reads
    //! see the new copy at once. Fails as the write fails.
    QCoro::Task<> cacheMenuItemsInBackground(QList<MenuItem> items, std::optional<qint64> tableId);
    //! Only the copy of that table (no fallback).
    std::optional<QList<MenuItem>> getCachedMenuItems(std::optional<qint64> tableId);
    //! The copy of the menu fetched without a table.
    std::optional<QList<MenuItem>> getFallbackCachedMenuItems();
    //! As getCachedMenuItems, with the copy read on the store's background
    //! worker and decoded on a worker thread (a chain's menu is tens of
    //! megabytes): the UI thread never waits on it. Fails as getCachedMenuItems.
    QCoro::Task<std::optional<QList<MenuItem>>> getCachedMenuItemsInBackground(std::optional<qint64> tableId);

    void cacheTables(const QList<RestaurantTable> &tables);
    std::optional<QList<RestaurantTable>> getCachedTables();

    //! Downloads the items' photos (http and https addresses only, trimmed, each
    //! once) into the image cache, all at once. Completes when every download
    //! has ended; never fails: each failure is logged as "Menu image cache
    //! failed for <address>: <error>". A reply that is not an image or exceeds
    //! the size limit is discarded. Photos cached recently, or being fetched by
    //! an earlier call, are not fetched again.
    QCoro::Task<> cacheMenuImages(QList<MenuItem> items);

    //! The cached file of a photo address, when it has been downloaded.
    std::optional<QString> cachedImagePath(const QString &address);
    //! The folder of the image cache; empty when no data folder is known.
    QString imageCacheDirectory();
    //! The cache's file name of an address: the hex SHA-256 of its UTF-8 text,
    //! so nothing of the address itself reaches the file system.
    static QString imageFileName(const QString &address);
    //! True for addresses that begin with "http://" or "https://" (any case).
    static bool isRemoteImageAddress(const QString &address);

private:
    void writeList(const QString &key, const JsonList &list);
    std::optional<JsonList> readList(const QString &key);
    QCoro::Task<> fetchImage(QString address, QString directory);

    ProviderContainer *m_container;
    OfflinePosCacheOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QSet<QString> m_inFlight;
    // The newest menu copy handed over for each stored row (user, branch and
    // key): a copy still encoding on a worker when a newer one came is not
    // written over it, whichever finishes encoding first.
    QHash<QString, quint64> m_newestMenuCopy;
    quint64 m_menuCopies = 0;
    QString menuCopySlot(std::optional<qint64> tableId) const;
    quint64 claimMenuCopy(const QString &slot);
};

//! The one POS cache; built once, watches nothing.
extern const Provider<std::shared_ptr<OfflinePosCacheService>> offlinePosCacheServiceProvider;

} // namespace brivanta
