// The kit itself sends the DELETE; the check passes over its folder.
// Read by the check as text only; never compiled.
QCoro::Task<HttpResponse> kitDelete(ApiClient *api, const QString &path) { return sendOrQueue(api, u"DELETE"_s, path); }
QCoro::Task<HttpResponse> kitRequest(ApiClient *api, const QString &path) { return api->del(path); }
