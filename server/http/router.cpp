/*
 * Turns route patterns into regular expressions and finds the route for a method and path. add()
 * compiles a pattern once; match() tries the routes in the order they were added, so the earlier
 * of two that fit wins. pathWith() goes the other way, from parameters back to a path.
 */
#include "server/http/router.h"

namespace brivanta::server {

void Router::add(QByteArray method, const QString &pattern, RouteHandler handler, Access access, BodyLimit bodyLimit,
                 Repeat repeat)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([a-zA-Z_]+)\\}"));
    Route route;
    route.method = std::move(method);
    route.path = pattern;
    route.access = access;
    route.bodyLimit = bodyLimit;
    route.repeat = repeat;
    route.handler = std::move(handler);

    QString regex = QStringLiteral("^");
    qsizetype last = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const auto m = it.next();
        // Fixed text is escaped so that a '.' in it matches only a dot. "/api/orders/{id}" in
        // effect becomes "^/api/orders/([^/]+)/?\z", with "id" as the first name.
        regex += QRegularExpression::escape(pattern.mid(last, m.capturedStart() - last));
        regex += QStringLiteral("([^/]+)");
        route.paramNames << m.captured(1);
        last = m.capturedEnd();
    }
    regex += QRegularExpression::escape(pattern.mid(last)) + QStringLiteral("/?\\z"); // "$" would also match before a final newline
    route.pattern = QRegularExpression(regex);
    m_routes.append(std::move(route));
}

QString Router::Route::pathWith(const QHash<QString, QString> &params) const
{
    // One pass over the pattern: a value is never read as a name.
    QString filled;
    qsizetype at = 0;
    while (at < path.size()) {
        const qsizetype open = path.indexOf(QLatin1Char('{'), at);
        const qsizetype close = open < 0 ? -1 : path.indexOf(QLatin1Char('}'), open);
        // Without a further complete placeholder, the rest is copied as it stands.
        if (close < 0) {
            filled += QStringView(path).sliced(at);
            break;
        }
        filled += QStringView(path).sliced(at, open - at);
        filled += params.value(path.sliced(open + 1, close - open - 1));
        at = close + 1;
    }
    return filled;
}

Router::Match Router::match(const QByteArray &method, const QString &path) const
{
    Match result;
    for (const Route &route : m_routes) {
        const auto m = route.pattern.match(path);
        if (!m.hasMatch())
            continue;
        result.pathKnown = true;
        // The search goes on, as a later route may have the same path with this method.
        if (route.method != method)
            continue;
        // Points into m_routes: a later add() may move the routes and leave it dangling.
        result.route = &route;
        // Group 0 is the whole match, so the first name pairs with group 1.
        for (int i = 0; i < route.paramNames.size(); ++i)
            result.params.insert(route.paramNames.at(i), m.captured(i + 1));
        return result;
    }
    return result;
}

BodyLimit Router::bodyLimit(const QByteArray &method, const QString &path) const
{
    const Match found = match(method, path);
    return found.route ? found.route->bodyLimit : BodyLimit::Standard;
}

} // namespace brivanta::server
