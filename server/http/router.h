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

using RouteHandler = std::function<ApiReply(const ApiRequest &, const RequestContext &)>;

//! Matches "METHOD /path" against patterns such as "/api/orders/{id}/splits".
class Router
{
public:
    struct Route {
        QByteArray method;
        QRegularExpression pattern;
        QStringList paramNames;
        Access access = Access::Scoped;
        RouteHandler handler;
    };

    struct Match {
        const Route *route = nullptr;
        QHash<QString, QString> params;
        bool pathKnown = false; //!< some route has this path, maybe with another method
    };

    void add(QByteArray method, const QString &pattern, RouteHandler handler, Access access = Access::Scoped);

    Match match(const QByteArray &method, const QString &path) const;

private:
    QList<Route> m_routes;
};

} // namespace brivanta::server
