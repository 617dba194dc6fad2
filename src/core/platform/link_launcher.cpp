/*
 * Checks link text and passes only an accepted address to the overridable open(), so a subclass
 * that records instead of launching still runs behind the same checks.
 */
#include "core/platform/link_launcher.h"

#include <QDesktopServices>

namespace brivanta {

std::optional<QUrl> LinkLauncher::webAddress(const QString &link)
{
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict parsing rejects malformed text that QUrl's default tolerant mode would try to repair.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

bool LinkLauncher::openWebLink(const QString &link)
{
    const std::optional<QUrl> url = webAddress(link);
    if (!url)
        return false;
    open(*url);
    return true;
}

void LinkLauncher::open(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

} // namespace brivanta
