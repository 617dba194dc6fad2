/*
 * Turns free text into a slug by lower-casing, replacing, then trimming.
 */
#include "server/util/slug.h"

#include <QRegularExpression>

namespace brivanta::server {

QString slugFrom(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression edges(QStringLiteral("^-+|-+$"));
    QString slug = text.trimmed().toLower();
    slug.replace(separators, QStringLiteral("-"));
    // Replacing leaves at most one dash per end; text without a-z or 0-9 ends up empty.
    slug.remove(edges);
    return slug;
}

} // namespace brivanta::server
