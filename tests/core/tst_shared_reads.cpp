// Reads of one resource that are on their way at once go out once, and every
// reader gets the answer; what may have changed since keeps its own read.

#include <QTest>

#include "core/network/api_client.h"
#include "core/platform/preferences_store.h"
#include "support/await.h"
#include "support/request_probe.h"
#include "support/test_backend.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;

namespace {

//! What one read brought back.
struct SharedReadOutcome
{
    bool done = false;
    int status = 0; //!< the reply's status, also of a failure
    qsizetype rows = -1; //!< the rows of "data", when it is a list
};

QueryParams sharedReadsAllRows()
{
    return {{u"per_page"_s, u"-1"_s}};
}

QCoro::Task<> sharedReadsGet(std::shared_ptr<ApiClient> api, QString path, SharedReadOutcome *outcome)
{
    QueryParams query = sharedReadsAllRows();
    try {
        const HttpResponse response = co_await api->get(std::move(path), std::move(query));
        outcome->status = response.status;
        if (response.data().isArray())
            outcome->rows = response.data().toArray().size();
    } catch (const HttpFailure &failure) {
        outcome->status = failure.status().value_or(-1);
    }
    outcome->done = true;
}

QCoro::Task<> sharedReadsWrite(std::shared_ptr<ApiClient> api, bool *done)
{
    try {
        // Refused for its empty cart; a write all the same.
        co_await api->post(u"/pricing/quote"_s, JsonValue(JsonMap()));
    } catch (const HttpFailure &) {
    }
    *done = true;
}

//! What happens between the two reads of one resource.
enum class SharedReadsBetween { Nothing, Write, OtherBranch, Forgotten, FirstEnded };

} // namespace

Q_DECLARE_METATYPE(SharedReadsBetween)

class TestSharedReads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    void readsOfOneResourceGoOutOnce_data()
    {
        QTest::addColumn<SharedReadsBetween>("between");
        QTest::addColumn<int>("refusal"); // 0: the backend answers
        QTest::addColumn<int>("sent");
        QTest::newRow("nothing: one request, both answered") << SharedReadsBetween::Nothing << 0 << 1;
        QTest::newRow("nothing, refused: one request, both refused") << SharedReadsBetween::Nothing << 500 << 1;
        QTest::newRow("a write: the later read is its own") << SharedReadsBetween::Write << 0 << 2;
        QTest::newRow("another branch: its own read") << SharedReadsBetween::OtherBranch << 0 << 2;
        QTest::newRow("news of a change: its own read") << SharedReadsBetween::Forgotten << 0 << 2;
        QTest::newRow("the first ended: no answer is kept") << SharedReadsBetween::FirstEnded << 0 << 2;
    }

    void readsOfOneResourceGoOutOnce()
    {
        QFETCH(SharedReadsBetween, between);
        QFETCH(int, refusal);
        QFETCH(int, sent);
        TestApp app(*m_backend);
        app.signIn(demo::AdminEmail);
        app.preferences().setInt(PrefKeys::branchId, m_backend->mainBranchId());
        auto api = app.container().read(ApiClient::provider);
        // The token is held from here on: both reads go out in this turn.
        TestSupport::await(api->get(u"/me"_s));
        if (refusal)
            m_backend->server().addFault(RequestProbe::forcedReply(u"^/api/categories$"_s, refusal, "{\"success\":false}"));
        m_backend->server().clearRequests();

        SharedReadOutcome first;
        SharedReadOutcome second;
        bool written = between != SharedReadsBetween::Write;
        sharedReadsGet(api, u"/categories"_s, &first);
        switch (between) {
        case SharedReadsBetween::Nothing:
            break;
        case SharedReadsBetween::Write:
            sharedReadsWrite(api, &written);
            break;
        case SharedReadsBetween::OtherBranch:
            app.preferences().setInt(PrefKeys::branchId, m_backend->secondBranchId());
            break;
        case SharedReadsBetween::Forgotten:
            api->httpClient->forgetReadsInFlight();
            break;
        case SharedReadsBetween::FirstEnded:
            QTRY_VERIFY(first.done);
            break;
        }
        sharedReadsGet(api, u"/categories"_s, &second);
        QTRY_VERIFY(first.done && second.done && written);

        int categoryReads = 0;
        for (const RecordedRequest &request : m_backend->server().requests())
            categoryReads += request.path == u"/api/categories"_s ? 1 : 0;
        QCOMPARE(categoryReads, sent);
        const int status = refusal ? refusal : 200;
        QCOMPARE(first.status, status);
        QCOMPARE(second.status, status);
        if (!refusal) {
            // Every reader gets the whole answer, not what another one left of it.
            QVERIFY(first.rows > 0);
            QVERIFY(second.rows > 0);
            if (between != SharedReadsBetween::OtherBranch)
                QCOMPARE(second.rows, first.rows);
        }
    }

private:
    std::unique_ptr<TestBackend> m_backend;
};

BRIVANTA_TEST_GUILESS_MAIN(TestSharedReads)
#include "tst_shared_reads.moc"
