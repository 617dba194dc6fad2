#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"
#include "features/admin/models/staff_models.h"

namespace brivanta {

class ApiClient;

//! The staff accounts of the current branch and the roles. Reads go through
//! the resource cache ("staff_list" per branch, "staff_roles" per user) and
//! fall back to the last good copy. Edits and deletes are the kit's offline
//! writes: queued and shown in the stored list when the backend cannot be
//! reached. A new account needs the backend: its password must never wait in
//! the queue or the cache, so an offline create fails with the network
//! failure and nothing is kept.
class StaffService
{
public:
    StaffService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! GET "/users"; fails with "Failed to load staff" (or the network or
    //! decoding error) without a good stored copy.
    QCoro::Task<QList<StaffMember>> getStaff();
    //! GET "/roles"; fails with "Failed to load roles" likewise.
    QCoro::Task<QList<StaffRole>> getRoles();

    //! POST "/users" with name, email, password, phone (only when given) and
    //! role, in that order, under `key` (empty: a new one; a form tried again
    //! by hand passes the key of its save, see FormSaveKey). Fails with the
    //! backend's message, else "Failed to create staff"; every transport
    //! failure reaches the caller.
    QCoro::Task<> createStaff(QString name, QString email, QString password, std::optional<QString> phone, QString role, QByteArray key = {});
    //! PUT "/users/<id>" with the data as given; fails with the backend's
    //! message, else "Failed to update staff". Queued offline for the branch
    //! the data's "branch_id" names (else the current one; a branch_id that is
    //! no integer fails with "Failed to update staff" and queues nothing); the
    //! stored row takes the data, and a new role becomes its "roles" too.
    QCoro::Task<> updateStaff(qint64 id, JsonMap data);
    //! DELETE "/users/<id>"; fails with the backend's message, else "Failed to
    //! delete staff". Queued offline.
    QCoro::Task<> deleteStaff(qint64 id);

    //! The request body of a create, keys in the order they are sent.
    static JsonMap createBody(const QString &name, const QString &email, const QString &password,
                              const std::optional<QString> &phone, const QString &role);
    //! The list of a "/users" reply's data: data itself, data.users or
    //! data.data when a list, else empty. Throws JsonError for a null data.
    static JsonValue staffPayload(const JsonValue &data);

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<StaffService>> staffServiceProvider;
//! The current branch's staff; read again after a branch switch.
extern const FutureProvider<QList<StaffMember>> staffListProvider;
//! The roles; kept until invalidated.
extern const FutureProvider<QList<StaffRole>> staffRolesProvider;

} // namespace brivanta
