#include "server/realtime/channel_signature.h"

#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include "server/store/password_hasher.h"

namespace brivanta::server {

QString ChannelSignature::sign(const QString &appKey, const QString &appSecret, const QString &socketId, const QString &channel)
{
    const QByteArray mac = QMessageAuthenticationCode::hash((socketId + QLatin1Char(':') + channel).toUtf8(),
                                                            appSecret.toUtf8(), QCryptographicHash::Sha256);
    return appKey + QLatin1Char(':') + QString::fromLatin1(mac.toHex());
}

bool ChannelSignature::verify(const QString &appKey, const QString &appSecret, const QString &socketId,
                              const QString &channel, const QString &auth)
{
    return PasswordHasher::constantTimeEquals(sign(appKey, appSecret, socketId, channel).toUtf8(), auth.toUtf8());
}

bool ChannelSignature::isSocketId(const QString &socketId)
{
    // Anchored over the whole text ("$" alone would also accept a trailing newline), and
    // ASCII digits only ("\d" also takes other scripts' digits).
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,12}\\.[0-9]{1,12}")));
    return pattern.match(socketId).hasMatch();
}

} // namespace brivanta::server
