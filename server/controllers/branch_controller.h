#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class BranchRepository;
class FileStore;
class PaymentSecretBox;
struct ApiRequest;
struct RequestContext;

//! /api/branches and the branch payment credentials: the branches of the caller's tenant.
//! Writes take JSON, or multipart with text fields and a "logo" file part.
class BranchController : public Controller
{
public:
    BranchController(BranchRepository &branches, FileStore &files, const PaymentSecretBox &secrets)
        : m_branches(branches), m_files(files), m_secrets(secrets) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const RequestContext &context) const;
    ApiReply create(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply remove(const ApiRequest &request, const RequestContext &context);
    ApiReply saveCredentials(const ApiRequest &request, const RequestContext &context);

    BranchRepository &m_branches;
    FileStore &m_files;
    const PaymentSecretBox &m_secrets;
};

} // namespace brivanta::server
