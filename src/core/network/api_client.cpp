#include "core/network/api_client.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include "core/config/env_config.h"
#include "core/network/backend_reachability.h"
#include "core/network/session_token_store.h"
#include "core/platform/preferences_store.h"

namespace brivanta {

const StateProvider<bool> backendReachableProvider{"backendReachableProvider", [](Ref &) { return true; }, Keep::Alive};

namespace {

void apiClientNoteReachable(ProviderContainer &container, bool reached)
{
    if (container.read(backendReachableProvider) != reached)
        container.set(backendReachableProvider, reached);
}

//! Sends through the client and notes that the backend answered.
QCoro::Task<HttpResponse> apiClientSend(ProviderContainer *container, std::shared_ptr<HttpClient> http, HttpRequest request)
{
    const QPointer<ProviderContainer> alive = container;
    HttpResponse response = co_await http->send(std::move(request));
    if (alive)
        apiClientNoteReachable(*alive, true);
    co_return response;
}

//! The write carries the action's key when the caller has one; else the HTTP
//! client gives it a new one.
void apiClientKeyWrite(HttpRequest &request, const QByteArray &key)
{
    if (!key.isEmpty())
        request.setHeader(IdempotencyKeyHeader, key);
}

HttpRequest apiClientJsonPost(QString path, std::optional<JsonValue> data)
{
    HttpRequest r;
    r.method = "POST";
    r.path = std::move(path);
    r.json = std::move(data);
    return r;
}

} // namespace

const Provider<ApiClientOptions> apiClientOptionsProvider{"apiClientOptionsProvider", [](Ref &) {
                                                               return ApiClientOptions{EnvConfig::apiBaseUrl(), EnvConfig::frontendOrigin()};
                                                           }};

const Provider<std::shared_ptr<ApiClient>> ApiClient::provider{"ApiClient.provider", [](Ref &ref) {
                                                                   return std::make_shared<ApiClient>(ref.container(), ref.read(apiClientOptionsProvider));
                                                               }};

ApiClient::ApiClient(ProviderContainer &container, ApiClientOptions options)
    : m_container(container)
    , m_options(std::move(options))
{
    // Owned by the container: when it ends, replies still in flight are
    // destroyed with the manager and the coroutines waiting on them never
    // resume into services that are gone.
    QPointer<QNetworkAccessManager> network = new QNetworkAccessManager(&container);
    HttpClientOptions httpOptions;
    httpOptions.baseUrl = m_options.baseUrl;
    httpOptions.connectTimeout = m_options.timeout;
    httpOptions.sendTimeout = m_options.timeout;
    httpOptions.receiveTimeout = m_options.timeout;
    httpClient = std::make_shared<HttpClient>(network, httpOptions);
    // The hooks capture this client; the container owns both and ends them together.
    httpClient->addHooks({[this](HttpRequest *r) { return onRequest(r); }, [this](HttpFailure *f) { return onError(f); }});
}

bool ApiClient::isBackendRequest(const QUrl &url) const
{
    return sameOrigin(url, m_options.baseUrl);
}

QCoro::Task<> ApiClient::onRequest(HttpRequest *request)
{
    if (!isBackendRequest(request->url))
        co_return;
    HttpRequest *r = request;
    // A new token or branch applies from the next request: the token store
    // holds a copy that every write and removal replaces, the branch is read
    // from the preferences each time.
    // The first read of the token waits for the keychain; the container, and
    // this client with it, may end meanwhile (the application closing).
    const QPointer<ProviderContainer> alive = &m_container;
    auto tokens = m_container.read(sessionTokenStoreProvider);
    const std::optional<QString> token = co_await tokens->readToken();
    if (!alive) {
        HttpFailure cancelled(HttpFailureKind::Cancelled, *r, std::nullopt, QStringLiteral("closed while the session token was read"));
        cancelled.setSentNothing(true);
        const std::exception_ptr closing = std::make_exception_ptr(cancelled);
        std::rethrow_exception(closing);
    }
    const auto prefs = m_container.read(preferencesStoreProvider);
    const std::optional<qint64> branchId = prefs->getInt(PrefKeys::branchId);
    if (token) {
        r->setHeader("Authorization", "Bearer " + token->toUtf8());
        r->sentToken = token;
    }
    if (branchId && !r->hasHeader("X-Branch-ID"))
        r->setHeader("X-Branch-ID", QByteArray::number(*branchId));
    r->setHeader("Origin", m_options.frontendOrigin.toUtf8());
    r->setHeader("Referer", m_options.frontendOrigin.toUtf8() + '/');
}

QCoro::Task<> ApiClient::onUnauthorized(FailedRequest request)
{
    // Decided before the first wait: every 401 of a burst reaches this point
    // one after the other on the event loop, and only the first may end the
    // session. The held copy of the token answers at once; the credential
    // store is asked only when no copy is held (a write to it failed).
    if (m_unauthorizedGuard || !request.sentToken || !isBackendRequest(request.url))
        co_return;
    auto tokens = m_container.read(sessionTokenStoreProvider);
    const std::optional<std::optional<QString>> held = tokens->heldToken();
    if (held && *held != request.sentToken)
        co_return;
    m_unauthorizedGuard = true;
    if (!held) {
        const QPointer<ProviderContainer> alive = &m_container;
        std::optional<QString> current;
        try {
            current = co_await tokens->readToken();
        } catch (const std::exception &e) {
            // The stored token cannot be told: a refused session ends.
            qDebug().noquote() << QStringLiteral("Read Token Error: %1").arg(QString::fromUtf8(e.what()));
            current = request.sentToken;
        }
        if (!alive)
            co_return;
        if (current != request.sentToken) {
            m_unauthorizedGuard = false;
            co_return;
        }
    }
    co_await endSessionAfterUnauthorized();
}

QCoro::Task<> ApiClient::endSessionAfterUnauthorized()
{
    const QPointer<ProviderContainer> alive = &m_container;
    auto tokens = m_container.read(sessionTokenStoreProvider);
    try {
        co_await tokens->removeToken();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Remove Token Error: %1").arg(QString::fromUtf8(e.what()));
    }
    if (!alive)
        co_return;
    const auto prefs = m_container.read(preferencesStoreProvider);
    try {
        prefs->remove(PrefKeys::branchId);
        prefs->remove(PrefKeys::cachedUser);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Remove Session Error: %1").arg(QString::fromUtf8(e.what()));
    }
    if (onForceLogout)
        onForceLogout();
    QTimer::singleShot(m_options.unauthorizedGuard, &m_container, [guard = &m_unauthorizedGuard, alive = QPointer<ProviderContainer>(&m_container)]() {
        if (alive)
            *guard = false;
    });
}

QCoro::Task<> ApiClient::onError(HttpFailure *failure)
{
    HttpFailure *f = failure;
    const std::optional<int> status = f->status();
    const JsonValue body = f->response() ? f->response()->body : JsonValue();
    if (status == 401) {
        // Only a 401 for the token stored now ends the session: one for a
        // request sent without a token, or with an older one, leaves a
        // session signed in meanwhile alone.
        FailedRequest failedRequest = f->request();
        co_await onUnauthorized(failedRequest);
        f->setCause(ApiException::unauthorized());
    } else if (status == 403) {
        f->setCause(ApiException::forbidden(body));
    } else if (status == 422) {
        f->setCause(ApiException::validation(body));
    } else if (status == 429) {
        f->setCause(ApiException::tooManyRequests(body));
    } else if (status && *status >= 500) {
        f->setCause(ApiException::server());
    } else if (!status
               && (f->kind() == HttpFailureKind::ConnectionTimeout || f->kind() == HttpFailureKind::SendTimeout
                   || f->kind() == HttpFailureKind::ReceiveTimeout || f->kind() == HttpFailureKind::ConnectionError || f->socketError())) {
        f->setCause(ApiException::network());
    }
    // A status is the backend's answer; a request that never got one says
    // the backend is out of reach, whatever the network interfaces say.
    if (isBackendRequest(f->request().url)) {
        if (status)
            apiClientNoteReachable(m_container, true);
        else if (f->kind() != HttpFailureKind::Cancelled)
            apiClientNoteReachable(m_container, false);
    }
}

QCoro::Task<HttpResponse> ApiClient::get(QString path, QueryParams query)
{
    HttpRequest r;
    r.method = "GET";
    r.path = std::move(path);
    r.query = std::move(query);
    co_return co_await apiClientSend(&m_container, httpClient, std::move(r));
}

QCoro::Task<HttpResponse> ApiClient::post(QString path, std::optional<JsonValue> data, QByteArray key)
{
    HttpRequest r = apiClientJsonPost(std::move(path), std::move(data));
    apiClientKeyWrite(r, key);
    co_return co_await apiClientSend(&m_container, httpClient, std::move(r));
}

QCoro::Task<HttpResponse> ApiClient::postWithoutKey(QString path, JsonValue data)
{
    HttpRequest r = apiClientJsonPost(std::move(path), std::move(data));
    r.keyless = true;
    co_return co_await apiClientSend(&m_container, httpClient, std::move(r));
}

QCoro::Task<HttpResponse> ApiClient::postQuery(QString path, JsonValue data)
{
    HttpRequest r = apiClientJsonPost(std::move(path), std::move(data));
    r.readOnly = true;
    co_return co_await apiClientSend(&m_container, httpClient, std::move(r));
}

QCoro::Task<HttpResponse> ApiClient::post(QString path, MultipartBody data, QByteArray key)
{
    HttpRequest r;
    r.method = "POST";
    r.path = std::move(path);
    r.multipart = std::move(data);
    apiClientKeyWrite(r, key);
    co_return co_await apiClientSend(&m_container, httpClient, std::move(r));
}

QCoro::Task<HttpResponse> ApiClient::patch(QString path, std::optional<JsonValue> data, QByteArray key)
{
    HttpRequest r;
    r.method = "PATCH";
    r.path = std::move(path);
    r.json = std::move(data);
    apiClientKeyWrite(r, key);
    co_return co_await apiClientSend(&m_container, httpClient, std::move(r));
}

QCoro::Task<HttpResponse> ApiClient::put(QString path, JsonValue data, QByteArray key)
{
    HttpRequest r;
    r.method = "PUT";
    r.path = std::move(path);
    r.json = std::move(data);
    apiClientKeyWrite(r, key);
    co_return co_await apiClientSend(&m_container, httpClient, std::move(r));
}

QCoro::Task<HttpResponse> ApiClient::del(QString path, QByteArray key)
{
    HttpRequest r;
    r.method = "DELETE";
    r.path = std::move(path);
    apiClientKeyWrite(r, key);
    co_return co_await apiClientSend(&m_container, httpClient, std::move(r));
}

QString userMessageForFailure(const HttpFailure &failure)
{
    if (failure.cause())
        return failure.cause()->message();
    switch (failure.kind()) {
    case HttpFailureKind::ConnectionTimeout:
    case HttpFailureKind::SendTimeout:
    case HttpFailureKind::ReceiveTimeout:
        return ApiMessages::timedOut;
    case HttpFailureKind::ConnectionError:
        return ApiMessages::noInternet;
    default:
        return ApiMessages::somethingWrong;
    }
}

bool shouldQueueOfflineMutation(const HttpFailure &failure)
{
    if (failure.cause() && failure.cause()->isNetwork())
        return true;
    switch (failure.kind()) {
    case HttpFailureKind::ConnectionError:
    case HttpFailureKind::ConnectionTimeout:
    case HttpFailureKind::ReceiveTimeout:
    case HttpFailureKind::SendTimeout:
        return true;
    default:
        return false;
    }
}

} // namespace brivanta
