// What the offline delete check must refuse (one of each kind) and allow.
// Read by the check as text only; never compiled.

// Refused:
void editDelete(RowEdit &edit) { edit.method = u"DELETE"_s; }
const Write dropCode{codes, QStringLiteral("DELETE"), u"/codes/4"_s};
QCoro::Task<HttpResponse> plainDelete(ApiClient *api) { return api->del(u"/discounts/3"_s); }
QCoro::Task<HttpResponse> sharedDelete(ApiClient &api) { return api.del(u"/zones/2"_s); }
QNetworkReply *rawDelete(QNetworkAccessManager &nam, const QNetworkRequest &request) { return nam.deleteResource(request); }

// Allowed:
bool withoutBody(const QString &method) { return method == u"DELETE"_s; }
bool withBody(const QString &method) { return method != QStringLiteral("DELETE") && u"PATCH"_s != method; }
QCoro::Task<> keptDelete(TrackedOfflineWrite &writer, ApiClient *api) { co_await writer.deleteRow(api, route, u"/tables"_s, 4); }
QCoro::Task<> simpleDelete(ProviderContainer &c, ApiClient *api) { co_await SimpleOfflineWrite::remove(c, api, route, 5); }
// A comment about "DELETE" and api->del() is no request.
void model(Model &m) { m.deleteLater(); m.model(); }
