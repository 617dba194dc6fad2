#include "server/backend_server.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

#include "server/auth/access_guard.h"
#include "server/controllers/analytics_controller.h"
#include "server/controllers/branch_controller.h"
#include "server/controllers/broadcasting_controller.h"
#include "server/controllers/category_admin_controller.h"
#include "server/controllers/category_controller.h"
#include "server/controllers/customer_controller.h"
#include "server/controllers/inventory_controller.h"
#include "server/controllers/kds_controller.h"
#include "server/controllers/loyalty_controller.h"
#include "server/controllers/menu_item_admin_controller.h"
#include "server/controllers/menu_item_controller.h"
#include "server/controllers/order_controller.h"
#include "server/controllers/pricing_quote_controller.h"
#include "server/controllers/pricing_zone_admin_controller.h"
#include "server/controllers/pricing_zone_controller.h"
#include "server/controllers/reservation_controller.h"
#include "server/controllers/qr_code_controller.h"
#include "server/controllers/promotion_controller.h"
#include "server/controllers/session_controller.h"
#include "server/controllers/storage_controller.h"
#include "server/controllers/table_admin_controller.h"
#include "server/controllers/table_controller.h"
#include "server/controllers/tax_admin_controller.h"
#include "server/controllers/tax_controller.h"
#include "server/controllers/theme_controller.h"
#include "server/controllers/staff_controller.h"
#include "server/controllers/variation_type_controller.h"
#include "server/controllers/waiter_call_controller.h"
#include "server/http/api_error.h"
#include "server/http/api_reply.h"
#include "server/http/api_request.h"
#include "server/http/fault_injector.h"
#include "server/http/http_listener.h"
#include "server/http/paced_reply.h"
#include "server/http/streamed_envelope.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/http/wire_reply.h"
#include "server/orders/order_service.h"
#include "server/realtime/realtime_hub.h"
#include "server/store/branch_repository.h"
#include "server/store/catalogue_admin_repository.h"
#include "server/store/catalogue_repository.h"
#include "server/store/database.h"
#include "server/store/file_store.h"
#include "server/store/guest_repository.h"
#include "server/store/idempotency_store.h"
#include "server/store/inventory_repository.h"
#include "server/store/login_throttle.h"
#include "server/store/order_repository.h"
#include "server/store/password_hasher.h"
#include "server/store/payment_secret_box.h"
#include "server/store/qr_code_repository.h"
#include "server/store/promotions_repository.h"
#include "server/store/token_repository.h"
#include "server/store/user_repository.h"
#include "server/util/qr_png.h"

namespace brivanta::server {

namespace {

QString randomSecret()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
    return QString::fromLatin1(bytes.toHex());
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

//! From this size on a body goes to the socket behind its own headers instead of
//! being copied into one buffer with them: the socket keeps a reference to a large
//! buffer rather than copying it, and headers and body leave at once (no delay on
//! small segments).
constexpr qsizetype SeparateBodyBytes = 64 * 1024;

void writeRaw(QTcpSocket *socket, const ApiReply &reply, const QByteArray &body)
{
    if (body.size() >= SeparateBodyBytes) {
        socket->write(encodeHttpHead(reply.status, reply.rawContentType, body.size(), reply.rawHeaders));
        socket->write(body);
        return;
    }
    socket->write(encodeHttpReply(reply.status, reply.rawContentType, body, reply.rawHeaders));
}

void writeReply(QTcpSocket *socket, const ApiReply &reply, qsizetype pieceBytes, const std::shared_ptr<int> &going)
{
    if (reply.pieces) {
        QByteArray first = reply.pieces->next(pieceBytes);
        if (reply.pieces->finished()) {
            writeRaw(socket, reply, first);
            return;
        }
        sendInPieces(socket, encodeHttpHead(reply.status, reply.rawContentType, ChunkedBodySize, reply.rawHeaders),
                     std::move(first), reply.pieces, pieceBytes, going);
        return;
    }
    if (reply.rawBody) {
        writeRaw(socket, reply, *reply.rawBody);
        return;
    }
    socket->write(encodeHttpReply(reply.status, "application/json", QJsonDocument(reply.body()).toJson(QJsonDocument::Compact)));
}

//! Runs `then` once no reply is going out a piece at a time on the socket (at once
//! when none is): replies go out in the order of their requests, so one sent behind
//! another (pipelined) waits until the reply still going out has ended.
void whenEarlierRepliesAreOut(QTcpSocket *socket, QObject *context, std::function<void()> then)
{
    if (QObject *going = socket ? replyGoingOut(socket) : nullptr)
        QObject::connect(going, &QObject::destroyed, context, std::move(then));
    else
        then();
}

void writeForced(QTcpSocket *socket, int status, const QByteArray &body)
{
    QJsonParseError error;
    QJsonDocument::fromJson(body, &error);
    const QByteArrayView type = error.error == QJsonParseError::NoError ? "application/json" : "text/plain";
    socket->write(encodeHttpReply(status, type, body));
}

} // namespace

BackendServer::BackendServer(BackendServerOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_database(std::make_unique<Database>(m_options.databasePath))
    , m_hasher(std::make_unique<PasswordHasher>(m_options.passwordIterations))
    , m_users(std::make_unique<UserRepository>(*m_database, *m_hasher))
    , m_tokens(std::make_unique<TokenRepository>(*m_database))
    , m_branches(std::make_unique<BranchRepository>(*m_database))
    , m_catalogue(std::make_unique<CatalogueRepository>(*m_database))
    , m_catalogueAdmin(std::make_unique<CatalogueAdminRepository>(*m_database))
    , m_orders(std::make_unique<OrderRepository>(*m_database))
    , m_guests(std::make_unique<GuestRepository>(*m_database))
    , m_qrCodes(std::make_unique<QrCodeRepository>(*m_database))
    , m_qrImages(std::make_unique<QrPngCache>())
    , m_promotions(std::make_unique<PromotionsRepository>(*m_database))
    , m_inventory(std::make_unique<InventoryRepository>(*m_database))
    , m_files(std::make_unique<FileStore>(*m_database))
    , m_paymentSecrets(std::make_unique<PaymentSecretBox>(
          m_options.paymentSecretKey.isEmpty() ? PaymentSecretBox::generateKey() : m_options.paymentSecretKey))
    , m_idempotency(std::make_unique<IdempotencyStore>(*m_database, *m_paymentSecrets, [this] { return now(); },
                                                       m_options.idempotencyKeyLifetime, m_options.keptReplies))
    , m_throttle(std::make_unique<LoginThrottle>(*m_database, m_options.loginMaxFailures, m_options.loginThrottleWindow))
    , m_guard(std::make_unique<AccessGuard>(*m_users, *m_tokens, *m_branches))
    , m_orderService(std::make_unique<OrderService>(
          *m_database, *m_orders, *m_catalogue, [this] { return now(); },
          // Queued: the signal fires once the change is stored and the reply is on its way.
          [this](qint64 branchId, qint64 orderId, bool created) {
              QMetaObject::invokeMethod(this, [this, branchId, orderId, created] {
                  Q_EMIT onOrderEvent(branchId, orderId, created);
              }, Qt::QueuedConnection);
          }))
    , m_router(std::make_unique<Router>())
    , m_faults(std::make_unique<FaultInjector>())
{
    if (m_options.realtimeSecret.isEmpty())
        m_options.realtimeSecret = randomSecret();
    try {
        m_database->open();
        m_branches->sealClearSecrets(*m_paymentSecrets);
        m_branches->dropCopiedKeyIds();
        m_idempotency->sweep();
    } catch (const std::exception &error) {
        m_lastError = QString::fromStdString(error.what());
    }
    // Old replies go apart from the writes, which never wait for it.
    auto *sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, [this] {
        try {
            if (m_database->isOpen())
                m_idempotency->sweep();
        } catch (const std::exception &error) {
            qWarning().noquote() << QStringLiteral("[BackendServer] letting old kept replies go failed: %1").arg(QString::fromUtf8(error.what()));
        }
    });
    if (m_options.keptReplySweepEvery.count() > 0)
        sweep->start(m_options.keptReplySweepEvery);
    // An order's lines take their dishes' recipe amounts off the stock as they are
    // placed, and as a round or a raised quantity adds units, in the change's own
    // transaction; a lowered or removed line gives back what its units took. Only
    // the lines do: a cancelled order's dishes were cooked, and merged lines (with
    // what they took) were taken by their own order.
    m_orderService->setLinesChangedStep([this](const OrderRecord &order, const QList<OrderService::LineChange> &changes) {
        QList<StockLineChange> lines;
        lines.reserve(changes.size());
        for (const OrderService::LineChange &change : changes) {
            StockLineChange line{change.line.id, change.line.menuItemId, {}, change.units, change.isNew};
            for (const OrderItemAddonRecord &addon : change.line.addons)
                line.addons.append({addon.addonId, addon.quantityPerUnit});
            lines << line;
        }
        m_inventory->takeForLines(order.tenantId, order.branchId, lines, now());
    });
    registerRoutes();
    m_listener = new HttpListener([this](const QHttpServerRequest &request, QTcpSocket *socket) {
        handleHttp(request, socket);
    }, this);
    m_realtime = new RealtimeHub(*m_listener, m_options.realtimeKey, m_options.realtimeSecret, this);
    connect(this, &BackendServer::onOrderEvent, m_realtime, &RealtimeHub::publishOrderEvent);
    connect(m_realtime, &RealtimeHub::signedIn, this, [this](const QHostAddress &peer, quint16 peerPort, qint64 userId) {
        if (!m_tcpServer)
            return;
        const auto user = userId != 0 ? m_users->findById(userId) : std::nullopt;
        m_tcpServer->markSignedIn(peer, peerPort, ConnectionOwner{userId, user ? user->tenantId.value_or(0) : 0});
    });
}

BackendServer::~BackendServer()
{
    stop();
    // The hub and the listener (children) go before the database the listener calls into.
    delete m_realtime;
    m_realtime = nullptr;
    delete m_listener;
    m_listener = nullptr;
}

void BackendServer::registerRoutes()
{
    m_controllers.push_back(std::make_unique<SessionController>(*m_users, *m_tokens, *m_throttle, *m_idempotency, *m_guard,
                                                                *m_hasher, [this] { return now(); }, m_options.tokenLifetime));
    m_controllers.push_back(std::make_unique<BranchController>(*m_branches, *m_files, *m_paymentSecrets));
    m_controllers.push_back(std::make_unique<StaffController>(*m_database, *m_hasher));
    m_controllers.push_back(std::make_unique<StorageController>(*m_files));
    m_controllers.push_back(std::make_unique<ThemeController>(*m_database, *m_files));
    m_controllers.push_back(std::make_unique<CategoryController>(*m_catalogue));
    const auto origin = [this] { return baseUrl().toString(QUrl::RemovePath | QUrl::StripTrailingSlash); };
    m_controllers.push_back(std::make_unique<MenuItemController>(*m_catalogue, origin));
    m_controllers.push_back(std::make_unique<MenuItemAdminController>(*m_catalogue, *m_catalogueAdmin, *m_files, origin));
    m_controllers.push_back(std::make_unique<VariationTypeController>(*m_catalogueAdmin));
    m_controllers.push_back(std::make_unique<CategoryAdminController>(*m_catalogueAdmin));
    m_controllers.push_back(std::make_unique<TableAdminController>(*m_catalogue, *m_catalogueAdmin, *m_orders));
    m_controllers.push_back(std::make_unique<TaxAdminController>(*m_catalogueAdmin));
    m_controllers.push_back(std::make_unique<TableController>(*m_catalogue, *m_orders));
    m_controllers.push_back(std::make_unique<PricingZoneController>(*m_catalogue));
    m_controllers.push_back(std::make_unique<PricingZoneAdminController>(*m_catalogue, *m_promotions));
    m_controllers.push_back(std::make_unique<PromotionController>(*m_promotions));
    m_controllers.push_back(std::make_unique<LoyaltyController>(*m_promotions, [this] { return now(); }));
    m_controllers.push_back(std::make_unique<TaxController>(*m_catalogue));
    m_controllers.push_back(std::make_unique<OrderController>(*m_orderService, *m_orders, *m_branches, m_options.timeZone));
    m_controllers.push_back(std::make_unique<PricingQuoteController>(*m_orderService));
    m_controllers.push_back(std::make_unique<KdsController>(*m_orderService, *m_orders));
    m_controllers.push_back(std::make_unique<AnalyticsController>(*m_database, *m_branches, [this] { return now(); }, m_options.timeZone));
    m_controllers.push_back(std::make_unique<CustomerController>(*m_guests, [this] { return now(); }));
    m_controllers.push_back(
        std::make_unique<InventoryController>(*m_inventory, *m_catalogue, *m_branches, [this] { return now(); }, m_options.timeZone));
    m_controllers.push_back(std::make_unique<ReservationController>(*m_guests, *m_branches, [this] { return now(); }, m_options.timeZone));
    m_controllers.push_back(std::make_unique<QrCodeController>(*m_catalogue, *m_qrCodes, *m_qrImages, origin, [this] { return now(); }));
    m_controllers.push_back(std::make_unique<WaiterCallController>(*m_qrCodes, [this] { return now(); }));
    m_controllers.push_back(
        std::make_unique<BroadcastingController>(*m_guard, m_options.realtimeKey, m_options.realtimeSecret,
                                                 // A websocket that joins with the signature counts as this user's.
                                                 [this](const QString &socketId, qint64 userId) {
                                                     if (m_realtime)
                                                         m_realtime->noteSigner(socketId, userId);
                                                 }));
    for (const auto &controller : m_controllers)
        controller->registerRoutes(*m_router);
}

bool BackendServer::start()
{
    if (!m_database->isOpen()) {
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("The database is not open.");
        return false;
    }
    if (isListening())
        return true;
    auto *tcpServer = new ConnectionGuard(
        m_options.limits,
        [this](const QByteArray &method, const QString &path) { return m_router->bodyLimit(method, path) == BodyLimit::Upload; },
        [this](const QByteArray &authorization) -> std::optional<ConnectionOwner> {
            const auto user = m_guard->signedInUser(authorization, now());
            if (!user)
                return std::nullopt;
            return ConnectionOwner{user->id, user->tenantId.value_or(0)};
        },
        m_listener);
    const quint16 wanted = m_port != 0 ? m_port : m_options.port;
    if (!tcpServer->listen(m_options.address, wanted)) {
        m_lastError = tcpServer->errorString();
        delete tcpServer;
        return false;
    }
    m_tcpServer = tcpServer;
    m_port = tcpServer->serverPort();
    m_listener->bind(tcpServer);
    return true;
}

void BackendServer::stop()
{
    if (!m_tcpServer)
        return;
    m_tcpServer->close();
    if (m_realtime)
        m_realtime->dropAll();
    // Keep-alive connections would otherwise still carry requests to a "stopped" server.
    const auto sockets = m_tcpServer->findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets)
        socket->abort();
    m_tcpServer->deleteLater();
    m_tcpServer = nullptr;
}

int BackendServer::openConnections() const
{
    return m_tcpServer ? m_tcpServer->openConnections() : 0;
}

bool BackendServer::isListening() const
{
    return m_tcpServer && m_tcpServer->isListening();
}

quint16 BackendServer::port() const
{
    return m_port;
}

QUrl BackendServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    const QHostAddress host = m_options.address == QHostAddress::LocalHost || m_options.address == QHostAddress::Any
                                  ? QHostAddress(QHostAddress::LocalHost)
                                  : m_options.address;
    url.setHost(host.toString());
    url.setPort(m_port);
    return url;
}

QUrl BackendServer::realtimeUrl() const
{
    QUrl url = baseUrl();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/app/") + m_options.realtimeKey);
    url.setQuery(QStringLiteral("protocol=7&client=test&version=1.0"));
    return url;
}

void BackendServer::addFault(FaultRule rule)
{
    m_faults->add(std::move(rule));
}

void BackendServer::clearFaults()
{
    m_faults->clear();
}

QDateTime BackendServer::now() const
{
    return m_options.clock ? m_options.clock().toUTC() : QDateTime::currentDateTimeUtc();
}

void BackendServer::handleHttp(const QHttpServerRequest &raw, QTcpSocket *socket)
{
    ApiRequest request;
    request.method = methodName(raw.method());
    request.path = raw.url().path();
    request.query = raw.query();
    request.headers = raw.headers();
    request.body = raw.body();
    if (m_options.recordRequests)
        m_requests.append(RecordedRequest{request.method, request.path, request.query, request.headers, request.body});

    const QPointer<QTcpSocket> liveSocket(socket);
    const std::optional<FaultRule> fault = m_faults->take(request.method, request.path);

    if (fault && fault->afterRoute) {
        // The write is stored now; what happens to its reply is the fault.
        const ApiReply reply = dispatch(request);
        noteHandled(request.method, request.path, reply.status);
        if (fault->stopListening) {
            // Not from inside the socket's own read handler: on the next turn.
            QTimer::singleShot(0, this, [this] { stop(); });
            return;
        }
        if (fault->dropConnection) {
            QTimer::singleShot(fault->delay, this, [liveSocket] {
                if (liveSocket)
                    liveSocket->abort();
            });
            return;
        }
        QTimer::singleShot(fault->delay, this, [this, reply, liveSocket] {
            whenEarlierRepliesAreOut(liveSocket, this, [this, reply, liveSocket] {
                if (liveSocket)
                    writeReply(liveSocket, reply, m_options.replyPieceBytes, m_repliesGoingOut);
            });
        });
        return;
    }

    if (fault && fault->dropConnection) {
        // Closing from inside the socket's own read handler is avoided: close on the next turn.
        QTimer::singleShot(fault->delay, this, [liveSocket] {
            if (liveSocket)
                liveSocket->abort();
        });
        return;
    }

    auto answer = [this, request, fault, liveSocket]() mutable {
        int status = 0;
        if (fault && fault->status) {
            status = *fault->status;
            if (liveSocket)
                writeForced(liveSocket, status, fault->body);
        } else {
            const ApiReply reply = dispatch(request);
            status = reply.status;
            // A client that gave up during a delay has no socket left to write to.
            if (liveSocket)
                writeReply(liveSocket, reply, m_options.replyPieceBytes, m_repliesGoingOut);
        }
        noteHandled(request.method, request.path, status);
    };

    if (fault && fault->delay.count() > 0)
        QTimer::singleShot(fault->delay, this, [this, liveSocket, answer = std::move(answer)]() mutable {
            whenEarlierRepliesAreOut(liveSocket, this, std::move(answer));
        });
    else
        whenEarlierRepliesAreOut(socket, this, std::move(answer));
}

ApiReply BackendServer::runIdempotent(const Router::Route &route, const ApiRequest &request, const RequestContext &context)
{
    // Every write (placing an order too: its client_order_uuid still answers the order
    // it placed, whatever key comes with it) is sent with one key per action, the same
    // on each try of it. Reads need none, whatever they carry (a quote or a report is
    // worked out again); signing in and out answer repeats themselves.
    if (request.method == "GET" || route.repeat != Repeat::StoredReply)
        return route.handler(request, context);
    const std::optional<QByteArray> key = IdempotencyStore::keyOf(request);
    if (!key)
        return route.handler(request, context);

    // A signed-in caller's keys are its own; a guest's (no account) are its QR code's,
    // named by the path, within the QR code's restaurant (a guest's waiter call is the
    // only write without an account that keeps its reply). The key names the request
    // it came with (another one under it is refused). The route and the keeping of its
    // reply run in one transaction with nothing in between (one thread, no waiting):
    // both are stored in one commit or neither is, and a repeat that arrives while the
    // first try's reply is held or lost finds it kept.
    const QString path = route.pathWith(request.pathParams);
    IdempotencyStore::Scope scope;
    if (context.signedIn()) {
        scope = m_idempotency->userScope(context.tenantId.value_or(0), context.userId);
    } else {
        // An unknown code keeps nothing: its write is refused.
        const auto code = m_qrCodes->codeByUuid(request.pathParams.value(QStringLiteral("uuid")));
        scope = m_idempotency->guestScope(code ? code->tenantId : 0, path);
    }
    const QByteArray digest = m_idempotency->requestDigest(request, path, context.branchId);
    ApiReply reply;
    m_idempotency->transaction([&] {
        if (const auto stored = m_idempotency->find(scope, *key, request.method, path, digest)) {
            reply = IdempotencyStore::replay(*stored);
            return;
        }
        reply = route.handler(request, context);
        if (auto kept = IdempotencyStore::toKeep(request, reply)) {
            kept->path = path;
            kept->requestDigest = digest;
            m_idempotency->save(scope, *key, *kept);
        }
    });
    return reply;
}

void BackendServer::noteHandled(const QByteArray &method, const QString &path, int status)
{
    if (m_options.logRequests)
        qInfo().noquote() << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(method), path).arg(status);
    Q_EMIT requestHandled(QString::fromLatin1(method), path, status);
}

ApiReply BackendServer::dispatch(ApiRequest &request)
{
    try {
        const Router::Match match = m_router->match(request.method, request.path);
        if (!match.route) {
            if (match.pathKnown)
                throw ApiError(ApiError::Kind::MethodNotAllowed, QStringLiteral("Method not allowed."));
            throw ApiError::notFound();
        }
        request.pathParams = match.params;
        const RequestContext context = m_guard->authenticate(request, match.route->access, now());
        if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
            RequestFields::checkEveryText(request);
        return runIdempotent(*match.route, request, context);
    } catch (const ApiError &error) {
        return replyForError(error);
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("[BackendServer] %1 %2 failed: %3")
                                    .arg(QString::fromLatin1(request.method), request.path, QString::fromUtf8(error.what()));
        return replyForError(ApiError(ApiError::Kind::Internal, QStringLiteral("Server error.")));
    }
}

} // namespace brivanta::server
