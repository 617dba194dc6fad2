#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QCoroTask>
#include <QNetworkAccessManager>

#include "core/network/http_client.h"
#include "core/providers/provider_container.h"

namespace brivanta {

struct ApiClientOptions
{
    QUrl baseUrl;                      //!< the backend followed by "/api"
    QString frontendOrigin;            //!< sent as "Origin", and with "/" as "Referer"
    std::chrono::milliseconds timeout{15000};
    std::chrono::milliseconds unauthorizedGuard{2000};
};

//! The options of the build; tests override this provider to point at the
//! backend stand-in.
extern const Provider<ApiClientOptions> apiClientOptionsProvider;

//! The one REST client. Adds the session headers (token, branch, origin) to
//! every request bound for the backend, maps failures to the ApiException kinds
//! and ends the session once on a 401.
class ApiClient
{
public:
    ApiClient(ProviderContainer &container, ApiClientOptions options);

    //! Built once per container; never rebuilt, also not on sign-out.
    static const Provider<std::shared_ptr<ApiClient>> provider;

    //! The underlying HTTP client, for requests with options of their own.
    std::shared_ptr<HttpClient> httpClient;

    QCoro::Task<HttpResponse> get(QString path, QueryParams query = {});
    //! The writes take the Idempotency-Key of the user action they belong to
    //! (empty: a new one, see HttpClient): a caller that may try the action
    //! again, or queue it, makes the key first and passes it every time.
    QCoro::Task<HttpResponse> post(QString path, std::optional<JsonValue> data = std::nullopt, QByteArray key = {});
    QCoro::Task<HttpResponse> post(QString path, MultipartBody data, QByteArray key = {});
    //! A POST the backend keeps no key for, sent without an Idempotency-Key:
    //! the sign-in, which a cap on a user's keys must never refuse.
    QCoro::Task<HttpResponse> postWithoutKey(QString path, JsonValue data);
    //! A POST that only reads (the reports take their range in a body, the
    //! pricing quote its cart): handled as a read (see HttpClient), so it
    //! carries no Idempotency-Key, is not counted as a write on its way, the
    //! same one on its way is joined and reads on their way stay joinable.
    QCoro::Task<HttpResponse> postQuery(QString path, JsonValue data);
    QCoro::Task<HttpResponse> patch(QString path, std::optional<JsonValue> data = std::nullopt, QByteArray key = {});
    QCoro::Task<HttpResponse> put(QString path, JsonValue data, QByteArray key = {});
    QCoro::Task<HttpResponse> del(QString path, QByteArray key = {});

    //! True when the address has the origin of the REST base.
    bool isBackendRequest(const QUrl &url) const;

    //! Called once per burst of 401 replies after the session was removed,
    //! before the refused request's failure reaches whoever sent it.
    std::function<void()> onForceLogout;
    //! True for `unauthorizedGuard` after a 401 ended the session: further 401s
    //! belong to the same burst and end nothing.
    bool isUnauthorizedGuardActive() const { return m_unauthorizedGuard; }

    const ApiClientOptions &options() const { return m_options; }

private:
    QCoro::Task<> onRequest(HttpRequest *request);
    QCoro::Task<> onError(HttpFailure *failure);
    //! Ends the session for a 401 when the guard is clear and the request
    //! carried the token stored now; the guard is set before any wait.
    QCoro::Task<> onUnauthorized(FailedRequest request);
    QCoro::Task<> endSessionAfterUnauthorized();

    ProviderContainer &m_container;
    ApiClientOptions m_options;
    bool m_unauthorizedGuard = false;
};

//! The message of the ApiException a failure carries, else the text for its
//! kind: timeouts, connection errors, anything else.
QString userMessageForFailure(const HttpFailure &failure);

//! Whether a failed write counts as offline and may be queued: the cause is a
//! network error, or the transport failed to connect or timed out.
bool shouldQueueOfflineMutation(const HttpFailure &failure);

} // namespace brivanta
