#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>

#include "core/network/http_client.h"
#include "core/providers/provider_container.h"
#include "core/utils/kept_off_thread.h"
#include "core/utils/json.h"
#include "features/manager/providers/managed_menu_item_draft.h"

namespace brivanta {

struct RowDeletion;

class ApiClient;
class TrackedOfflineWrite;

//! The back office's menu items and variation types. Reads go through the
//! resource cache ("menu_items:0" per branch, the key of the POS's offline
//! menu; "variation_types" once per user), so the last copy answers offline.
//! Writes that cannot reach the backend are queued and shown at once in the
//! stored list (TrackedOfflineWrite); they complete as if they had been
//! sent. A write the signed-in user may not make, or with a value that is not
//! a number, is refused with a CatalogueException before anything is sent or
//! queued. The service invalidates no provider.
class ManagedMenuItemsService
{
public:
    ManagedMenuItemsService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! GET "/menu-items" with per_page = -1: every item of the branch.
    QCoro::Task<QList<JsonMap>> getMenuItems();
    //! GET "/variation-types".
    QCoro::Task<QList<JsonMap>> getVariationTypes();
    //! POST "/variation-types" {name}. Offline, a row {id: temporary, name}
    //! is put last in "variation_types". Fails with the backend's message or
    //! "Failed to create variation type.".
    QCoro::Task<> createVariationType(QString name);
    //! Creates (no id) or updates the item as a multipart form: POST
    //! "/menu-items", or POST "/menu-items/<id>" with "_method" = "PUT". A
    //! picked photo is sent as the file part "image" (a copy in the upload
    //! folder); without one the item keeps its photo. An item made offline is
    //! edited inside its queued create (keeping the create's photo unless a new
    //! one was picked), or, once that create was replayed, on the backend's
    //! row. Fails with the backend's message or "Failed to save menu item.";
    //! a photo that cannot be read fails the save and nothing is queued.
    QCoro::Task<> saveMenuItem(ManagedMenuItemDraft item);
    //! DELETE "/menu-items/<id>". An item made offline whose create still
    //! waits is dropped with it and nothing is sent. Fails with the backend's
    //! message or "Failed to delete menu item.".
    //! Answers what became of the row (a page says so).
    QCoro::Task<RowDeletion> deleteMenuItem(qint64 id);
    //! Always throws UnsupportedOperationError("Menu JSON import is available
    //! in the offline desktop build only."); reads and changes nothing.
    [[noreturn]] void importMenuItemsFromJson();

    //! The multipart form of a queued or direct save: the payload's fields
    //! without the "_offline_" markers, as text (integers in decimal, decimals
    //! in their shortest form with at least one decimal, null as empty text),
    //! then the photo of "_offline_file_paths"."image" (trimmed) as the file
    //! part "image", named by PhotoFiles::formFileName.
    static MultipartBody buildMenuItemFormData(const JsonMap &payload);

    //! Throws CatalogueException when a price, variation price or preparation
    //! time is not a finite number of 0 or more.
    static void validate(const ManagedMenuItemDraft &item);

private:
    struct ReferencedRows
    {
        bool waitsForCreate = false;
    };
    //! The item's category and variation type with the backend's ids for rows
    //! made offline whose creates were replayed; waitsForCreate while one
    //! still waits in the queue. Throws UserFacingError when one is neither.
    static ReferencedRows resolveReferences(TrackedOfflineWrite &writer, ManagedMenuItemDraft &item);

    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
    //! The last item list answered, let go off the UI thread (a chain's menu).
    KeptOffThread<QList<JsonMap>> m_lastItems;
};

//! Built with the REST client; lives as long as the container.
extern const Provider<std::shared_ptr<ManagedMenuItemsService>> managedMenuItemsServiceProvider;

//! The branch's menu item rows; read again when the branch changes.
extern const FutureProvider<QList<JsonMap>> managedMenuItemsProvider;

//! The tenant's variation type rows ({id, name}); does not follow the branch.
extern const FutureProvider<QList<JsonMap>> variationTypesProvider;

} // namespace brivanta
