#pragma once

#include <memory>
#include <variant>

#include <QCoroTask>
#include <QList>

#include "core/network/api_client.h"
#include "core/providers/provider_container.h"
#include "core/utils/json.h"
#include "features/admin/models/branch_models.h"

namespace brivanta {

//! Shared objects: choosing an entry of the list as the current branch keeps
//! its identity, so choosing the current one again notifies nobody.
using BranchList = QList<std::shared_ptr<const Branch>>;

namespace BranchMessages {
inline const QString loadFailed = QStringLiteral("Failed to load branches");
inline const QString createFailed = QStringLiteral("Failed to create branch");
inline const QString updateFailed = QStringLiteral("Failed to update branch");
inline const QString deleteFailed = QStringLiteral("Failed to delete branch");
inline const QString credentialsFailed = QStringLiteral("Failed to update payment credentials");
} // namespace BranchMessages

//! The branch endpoints. Reads go through the resource cache ("branches",
//! branch 0); writes that fail for want of a network are queued and applied to
//! the cached list at once. Failures are UserFacingError with the text to show;
//! REST failures other than network errors pass through as HttpFailure.
class BranchesService
{
public:
    BranchesService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    QCoro::Task<BranchList> getBranches();
    //! Fields: "name", "slug", "address", "phone", "logo_path" (a newly picked
    //! local file), "remove_logo", "is_active".
    QCoro::Task<Branch> createBranch(JsonMap fields);
    QCoro::Task<Branch> updateBranch(qint64 id, JsonMap fields);
    QCoro::Task<> deleteBranch(qint64 id);
    //! Sends the gateway key id and secret once, under `key` (empty: a new
    //! one; the form passes the key of its save, see FormSaveKey); nothing of
    //! them is kept on the terminal, and nothing is queued: every failure
    //! reaches the caller.
    QCoro::Task<Branch> savePaymentCredentials(qint64 branchId, QString keyId, QString keySecret, QByteArray key = {});

    //! The request body: JSON, or a multipart form when a new logo goes with it
    //! (an update then carries "_method" = "PUT").
    static std::variant<JsonMap, MultipartBody> buildBranchRequestBody(const JsonMap &fields, bool isUpdate);
    //! The queued payload: the same fields, the logo as a file marker.
    static JsonMap buildQueuedBranchPayload(const JsonMap &fields);

private:
    QCoro::Task<JsonValue> fetchBranches();
    static BranchList decodeBranches(const JsonValue &value);

    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<BranchesService>> branchesServiceProvider;
//! Every branch of the tenant, in the backend's order.
extern const FutureProvider<BranchList> branchesProvider;

} // namespace brivanta
