#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <functional>

#include "server/auth/request_context.h"
#include "server/http/api_reply.h"
#include "server/http/api_request.h"

namespace brivanta::server {

//! Who may call a route.
enum class Access {
    Public,    //!< no token (login only)
    Signed,    //!< a valid token; "X-Branch-ID" is not looked at (/me must work with a stale branch)
    Scoped,    //!< a valid token and, when sent, an "X-Branch-ID" the user may use
};

//! How large a body a route takes: JSON bodies stay small; file uploads may be larger.
enum class BodyLimit {
    Standard,
    Upload,
};

//! What a write sent again with the same "Idempotency-Key" is answered.
enum class Repeat {
    StoredReply, //!< the reply stored the first time (BackendServer keeps it); the route does not run again
    ByRoute,     //!< the route answers a repeat itself (a sign-out, its token gone by then; a sign-in, keeping nothing)
    Afresh,      //!< the route changes nothing (a read sent as a POST): a repeat runs it again and nothing is kept
};

//! A path parameter with this name names a branch: the access guard checks that the caller
//! may use it, as it checks "X-Branch-ID".
inline const QString BranchPathParam = QStringLiteral("branchId");

using RouteHandler = std::function<ApiReply(const ApiRequest &, const RequestContext &)>;

//! Matches "METHOD /path" against patterns such as "/api/orders/{id}/splits".
class Router
{
public:
    struct Route {
        QByteArray method;
        QString path; //!< as registered, e.g. "/api/orders/{id}/splits"
        QRegularExpression pattern;
        QStringList paramNames;
        Access access = Access::Scoped;
        BodyLimit bodyLimit = BodyLimit::Standard;
        Repeat repeat = Repeat::StoredReply;
        RouteHandler handler;

        //! The path with the matched parameters in place of their names: one text for
        //! every spelling of the path the route takes (with or without a final "/").
        QString pathWith(const QHash<QString, QString> &params) const;
    };

    struct Match {
        const Route *route = nullptr;
        QHash<QString, QString> params;
        bool pathKnown = false; //!< some route has this path, maybe with another method
    };

    void add(QByteArray method, const QString &pattern, RouteHandler handler, Access access = Access::Scoped,
             BodyLimit bodyLimit = BodyLimit::Standard, Repeat repeat = Repeat::StoredReply);

    Match match(const QByteArray &method, const QString &path) const;
    //! The body limit of the route for the request line; Standard when no route matches.
    BodyLimit bodyLimit(const QByteArray &method, const QString &path) const;
    const QList<Route> &routes() const { return m_routes; }

private:
    QList<Route> m_routes;
};

} // namespace brivanta::server
