#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"
#include "server/store/staff_repository.h"

namespace brivanta::server {

class Database;
class PasswordHasher;
struct ApiRequest;
struct RequestContext;

//! /api/users and /api/roles: the staff accounts of the request's branch
//! ("X-Branch-ID", else the caller's own), for holders of "manage_staff".
//! An account of another tenant or branch is not found. Nobody deletes or
//! deactivates their own account, and only a super_admin creates, changes or
//! deletes a super_admin.
class StaffController : public Controller
{
public:
    StaffController(Database &db, const PasswordHasher &hasher);

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const RequestContext &context) const;
    ApiReply create(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply remove(const ApiRequest &request, const RequestContext &context);

    StaffRecord requireStaff(const ApiRequest &request, const RequestContext &context) const;

    StaffRepository m_staff;
};

} // namespace brivanta::server
