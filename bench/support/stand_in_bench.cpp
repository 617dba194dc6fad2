#include "stand_in_bench.h"

#include "core/network/http_client.h"
#include "server/backend_server.h"

#include <algorithm>
#include <initializer_list>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "bench_support.h"

using namespace Qt::StringLiterals;

namespace brivanta::bench {

namespace {

//! The reply's body once it has finished; dies unless its status is one of `good`.
//! Taken as the application's HTTP client takes it: piece by piece as it arrives,
//! a large body (with an announced length or sent in chunks without one) kept in
//! its pieces and joined once at the end (the client joins on a worker thread).
QByteArray finishedBody(QNetworkReply *reply, const QString &what, std::initializer_list<int> good)
{
    // Caps what the reply buffers, so the body must be drained on readyRead; a body larger than
    // the cap would otherwise stall and never finish.
    reply->setReadBufferSize(HttpReadPieceBytes);
    HttpReplyBody body;
    const auto takePiece = [&body, reply] { body.take(*reply); };
    const QMetaObject::Connection reading = QObject::connect(reply, &QNetworkReply::readyRead, reply, takePiece);
    QElapsedTimer waited;
    waited.start();
    while (!reply->isFinished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (waited.elapsed() > 300000)
            die(u"%1 had no answer"_s.arg(what));
    }
    // Bytes may remain between the last readyRead and the finish, so one more piece is taken by
    // hand before joining.
    QObject::disconnect(reading);
    takePiece();
    // A reply that never got an HTTP answer has no status attribute and reads as 0, so connection
    // failures also end in die().
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (std::find(good.begin(), good.end(), status) == good.end())
        die(u"%1 answered %2"_s.arg(what).arg(status));
    return body.joined();
}

} // namespace

StandInClient::StandInClient(const QUrl &serverBase)
    : m_base(serverBase)
{
}

QNetworkRequest StandInClient::request(const QString &path, const QString &query) const
{
    QUrl url = m_base;
    // A path such as "orders" becomes "/api/orders", while "/orders" is used as it stands.
    url.setPath(path.startsWith(u'/') ? path : u"/api/"_s + path);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    // Before signing in the token is empty, so the login request goes out without this header.
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token);
    if (m_branch > 0)
        request.setRawHeader("X-Branch-ID", QByteArray::number(m_branch));
    return request;
}

void StandInClient::signIn(const QString &email, const QString &password)
{
    const QByteArray body = post(u"login"_s, QJsonDocument(QJsonObject{{u"email"_s, email}, {u"password"_s, password}}).toJson());
    // A missing "data" or "token", or a body that is not JSON, falls through to an empty string,
    // which the check below turns into a failure.
    m_token = QJsonDocument::fromJson(body).object().value(u"data"_s).toObject().value(u"token"_s).toString().toUtf8();
    if (m_token.isEmpty())
        die(u"signing in as %1 failed"_s.arg(email));
}

QByteArray StandInClient::get(const QString &path, const QString &query)
{
    return finishedBody(m_network.get(request(path, query)), u"GET "_s + path, {200});
}

QByteArray StandInClient::post(const QString &path, const QByteArray &json)
{
    return finishedBody(m_network.post(request(path, {}), json), u"POST "_s + path, {200, 201});
}

SeededStandIn seedStandIn(const QString &databasePath, const QString &password)
{
    server::BackendServerOptions options;
    options.databasePath = databasePath;
    options.passwordIterations = 1000;
    options.recordRequests = false;
    SeededStandIn standIn;
    // The server must exist first because the seeder writes through it. It is returned unstarted,
    // with the seed result beside it.
    standIn.server = std::make_unique<server::BackendServer>(options);
    server::SeedOptions seedOptions;
    seedOptions.password = password;
    seedOptions.passwordIterations = 1000;
    standIn.seed = server::seedDemo(*standIn.server, seedOptions);
    return standIn;
}

} // namespace brivanta::bench
