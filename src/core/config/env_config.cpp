/*
 * Resolves addresses and the realtime key on each call, an environment variable winning over the
 * compiled-in value; version and build number come from the build alone. The API address extends
 * the backend origin, which the frontend and realtime addresses use only when they have no setting
 * of their own.
 */
#include "core/config/env_config.h"

#include <QProcessEnvironment>

namespace brivanta {

namespace {

// A run against another backend without rebuilding: the README's run command
// sets this to the stand-in it starts. Unset, the build settings apply.
QString overrideOrBuild(const char *envName, const char *buildValue)
{
    // A variable set to empty text counts as unset, so it cannot blank a build value.
    const QString fromEnv = qEnvironmentVariable(envName);
    return fromEnv.isEmpty() ? QString::fromUtf8(buildValue) : fromEnv;
}

QString trimmedOrigin(QString s)
{
    // Every trailing slash goes, so appending /api never gives a double slash.
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

} // namespace

namespace EnvConfig {

QString backendOrigin()
{
    return trimmedOrigin(overrideOrBuild("BRIVANTA_BACKEND_URL", BRIVANTA_BACKEND_URL));
}

QUrl apiBaseUrl()
{
    return QUrl(backendOrigin() + QStringLiteral("/api"));
}

QString frontendOriginFrom(const QString &configured)
{
    const QUrl url(configured);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return configured;
    QString origin = url.scheme() + QStringLiteral("://") + url.host();
    // QUrl reports -1 when no port is given. https with 443 gets no suffix, https with 8443 keeps
    // :8443, and other schemes keep any explicit port.
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1;
    if (url.port() != -1 && url.port() != defaultPort)
        origin += u':' + QString::number(url.port());
    return origin;
}

QString frontendOrigin()
{
    QString configured = overrideOrBuild("BRIVANTA_FRONTEND_ORIGIN", BRIVANTA_FRONTEND_ORIGIN);
    if (configured.isEmpty())
        configured = backendOrigin();
    return frontendOriginFrom(configured);
}

QUrl realtimeBaseUrl()
{
    const QString configured = overrideOrBuild("BRIVANTA_REALTIME_URL", BRIVANTA_REALTIME_URL);
    if (!configured.isEmpty())
        return QUrl(trimmedOrigin(configured));
    QUrl url(backendOrigin());
    // Only the scheme changes, so host and port carry over; anything but https becomes ws.
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    return url;
}

QString realtimeKey()
{
    return overrideOrBuild("BRIVANTA_REALTIME_KEY", BRIVANTA_REALTIME_KEY);
}

QString appVersion()
{
    return QStringLiteral(BRIVANTA_VERSION);
}

QString buildNumber()
{
    return QStringLiteral(BRIVANTA_BUILD_NUMBER);
}

} // namespace EnvConfig

} // namespace brivanta
