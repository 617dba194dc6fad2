#pragma once

#include <QHostAddress>
#include <QTimeZone>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

#include "server/http/connection_guard.h"
#include "server/http/fault_rule.h"
#include "server/http/router.h"
#include "server/http/recorded_request.h"
#include "server/store/kept_reply_limits.h"
#include "server/util/clock.h"

class QHttpServerRequest;
class QTcpServer;
class QTcpSocket;

namespace brivanta::server {

class AccessGuard;
class BranchRepository;
class CatalogueAdminRepository;
class CatalogueRepository;
class Controller;
class Database;
class FaultInjector;
class FileStore;
class GuestRepository;
class IdempotencyStore;
class InventoryRepository;
class HttpListener;
class LoginThrottle;
class OrderRepository;
class OrderService;
class PasswordHasher;
class PaymentSecretBox;
class QrCodeRepository;
class QrPngCache;
class PromotionsRepository;
class RealtimeHub;
class Router;
class TokenRepository;
class UserRepository;
struct ApiReply;
struct ApiRequest;

struct BackendServerOptions {
    QString databasePath = QStringLiteral(":memory:");
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0; //!< 0 picks a free port
    int passwordIterations = 120000;
    std::chrono::seconds tokenLifetime = std::chrono::hours(24 * 30);
    //! How long the reply of a write sent with an "Idempotency-Key" is kept to answer
    //! a repeat of it: longer than a terminal keeps a write waiting offline.
    std::chrono::seconds idempotencyKeyLifetime = std::chrono::hours(24 * 90);
    //! What a scope of keys, and a tenant in all, may keep of those keys and replies.
    KeptReplyLimits keptReplies;
    //! How often the replies older than idempotencyKeyLifetime are let go (and once at
    //! start): apart from the writes, which never wait for it.
    std::chrono::milliseconds keptReplySweepEvery = std::chrono::hours(1);
    int loginMaxFailures = 5;
    std::chrono::seconds loginThrottleWindow{60};
    QString realtimeKey = QStringLiteral("brivantalocalrealtime1");
    QString realtimeSecret; //!< empty: a random secret for this run
    //! The key that seals payment gateway secrets in the database (32 bytes; see
    //! PaymentSecretBox). Empty: a random key for this run, which only suits a database
    //! that lives no longer than the process (":memory:").
    QByteArray paymentSecretKey;
    Clock clock;            //!< empty: the system clock (UTC)
    //! The days of a branch without a time zone of its own (order date filters, the
    //! dashboard and the reports when the caller sends no offset).
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    bool logRequests = false; //!< one line per request: method, path, status; nothing else
    bool recordRequests = true; //!< keep requests() for tests; the executable turns it off (they hold secrets)
    ConnectionLimits limits;     //!< body sizes, header and idle timeouts, open connections
    //! A reply made a piece at a time (all orders) is made and sent this much at a
    //! time; one that fits in its first piece goes whole, with a Content-Length.
    qsizetype replyPieceBytes = 256 * 1024;
};

//! The backend stand-in: REST over QtHttpServer with its data in SQLite. Runs as the
//! brivanta-server executable and, in-process, as the test backend, where it also
//! injects faults and records the requests it received.
class BackendServer : public QObject
{
    Q_OBJECT

public:
    explicit BackendServer(BackendServerOptions options = {}, QObject *parent = nullptr);
    ~BackendServer() override;

    //! Listens on the configured address (port 0: an ephemeral port; after stop(): the
    //! port used before). False when the database could not be opened or the port is
    //! taken; see lastError().
    bool start();
    //! Closes the listener and every open connection: clients now get "connection refused".
    void stop();
    bool isListening() const;
    quint16 port() const;
    //! Connections open now (websockets included).
    int openConnections() const;
    //! Replies made a piece at a time that are still going out.
    int repliesGoingOut() const { return *m_repliesGoingOut; }
    //! The piece size of such replies from now on (tests make large replies of few orders).
    void setReplyPieceBytes(qsizetype bytes) { m_options.replyPieceBytes = bytes; }
    //! "http://127.0.0.1:<port>" (the configured host); REST lives under "/api".
    QUrl baseUrl() const;
    QString lastError() const { return m_lastError; }

    //! Adds a fault rule; the first matching live rule wins.
    void addFault(FaultRule rule);
    void clearFaults();

    //! The requests received since the start or the last clearRequests(), oldest first.
    QList<RecordedRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    const BackendServerOptions &options() const { return m_options; }
    QDateTime now() const;

    Database &database() { return *m_database; }
    UserRepository &users() { return *m_users; }
    BranchRepository &branches() { return *m_branches; }
    TokenRepository &tokens() { return *m_tokens; }
    CatalogueRepository &catalogue() { return *m_catalogue; }
    OrderRepository &orders() { return *m_orders; }
    //! Customers and reservations.
    GuestRepository &guests() { return *m_guests; }
    //! Ingredients, recipes and the wastage log.
    InventoryRepository &inventory() { return *m_inventory; }
    //! The order rules the controllers use (the seed places its open orders through it).
    OrderService &orderService() { return *m_orderService; }
    const PasswordHasher &passwordHasher() const { return *m_hasher; }
    const PaymentSecretBox &paymentSecrets() const { return *m_paymentSecrets; }
    const Router &router() const { return *m_router; }
    //! The QR code images drawn so far, kept for the next request.
    const QrPngCache &qrImages() const { return *m_qrImages; }
    //! The websocket side: realtime test switches (refuse, close, raw frames) live there.
    RealtimeHub &realtime() { return *m_realtime; }
    //! "ws://127.0.0.1:<port>/app/<key>?protocol=7&client=test&version=1.0"
    QUrl realtimeUrl() const;

Q_SIGNALS:
    //! After every order create (created = true) or change in a branch.
    void onOrderEvent(qint64 branchId, qint64 orderId, bool created);
    //! After every reply: method, path and status only.
    void requestHandled(const QString &method, const QString &path, int status);

private:
    void handleHttp(const QHttpServerRequest &request, QTcpSocket *socket);
    ApiReply dispatch(ApiRequest &request);
    void noteHandled(const QByteArray &method, const QString &path, int status);
    //! Runs the route; a write sent with an "Idempotency-Key" seen before answers the
    //! stored reply instead.
    ApiReply runIdempotent(const Router::Route &route, const ApiRequest &request, const RequestContext &context);
    void registerRoutes();

    BackendServerOptions m_options;
    QString m_lastError;
    quint16 m_port = 0;

    std::unique_ptr<Database> m_database;
    std::unique_ptr<PasswordHasher> m_hasher;
    std::unique_ptr<UserRepository> m_users;
    std::unique_ptr<TokenRepository> m_tokens;
    std::unique_ptr<BranchRepository> m_branches;
    std::unique_ptr<CatalogueRepository> m_catalogue;
    std::unique_ptr<CatalogueAdminRepository> m_catalogueAdmin;
    std::unique_ptr<OrderRepository> m_orders;
    std::unique_ptr<GuestRepository> m_guests;
    std::unique_ptr<QrCodeRepository> m_qrCodes;
    std::unique_ptr<QrPngCache> m_qrImages;
    std::unique_ptr<PromotionsRepository> m_promotions;
    std::unique_ptr<InventoryRepository> m_inventory;
    std::unique_ptr<FileStore> m_files;
    std::unique_ptr<PaymentSecretBox> m_paymentSecrets;
    std::unique_ptr<IdempotencyStore> m_idempotency;
    std::unique_ptr<LoginThrottle> m_throttle;
    std::unique_ptr<AccessGuard> m_guard;
    std::unique_ptr<OrderService> m_orderService;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<FaultInjector> m_faults;
    std::vector<std::unique_ptr<Controller>> m_controllers;

    HttpListener *m_listener = nullptr;
    RealtimeHub *m_realtime = nullptr;
    ConnectionGuard *m_tcpServer = nullptr;
    QList<RecordedRequest> m_requests;
    //! Shared with each such reply, which may outlive the server's own objects.
    std::shared_ptr<int> m_repliesGoingOut = std::make_shared<int>(0);
};

} // namespace brivanta::server
