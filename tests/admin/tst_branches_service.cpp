/*
 * Checks how the branches service builds its requests and how it reads, saves and deletes
 * branches, online and offline. The first two tests look at the request body alone; the others
 * take the service from a signed-in app, and stop the server where the terminal has to be offline.
 * Offline writes are then checked in two places that must agree, the cached list of branches and
 * the queue of pending mutations.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/upload_folder.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"
#include "features/admin/providers/branches_service.h"
#include "features/auth/providers/auth_providers.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using TestSupport::await;

namespace {

// Lets a test write a payload inline as key and value pairs. A key given twice goes through insert
// twice, so keep the keys distinct.
JsonMap fields(std::initializer_list<std::pair<QString, JsonValue>> entries)
{
    JsonMap map;
    for (const auto &[k, v] : entries)
        map.insert(k, v);
    return map;
}

// The name logo.png matters, since the multipart test compares it with the file name in the form.
// The file is closed when `f` leaves scope, so the returned path is ready to be read, for as long
// as the caller keeps its temporary folder.
QString writePng(const QString &dir)
{
    const QString path = dir + QStringLiteral("/logo.png");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // A valid 1x1 PNG.
    f.write(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="));
    return path;
}

} // namespace

class TestBranchesService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A backend and an app for each test: one test may stop the server or add branches without the
    // next one noticing.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
        m_app->signIn(demo::AdminEmail);
    }
    void cleanup()
    {
        // The app goes first, as it was built on a reference to the backend.
        m_app.reset();
        m_backend.reset();
    }

    void requestBodies_data()
    {
        QTest::addColumn<JsonMap>("input");
        QTest::addColumn<bool>("isUpdate");
        QTest::addColumn<bool>("multipart");
        QTest::addColumn<bool>("expectActive");
        // The number 1 is not the boolean true, and the body must not turn it into true.
        QTest::newRow("is_active 1 is false") << fields({{QStringLiteral("name"), QStringLiteral("A")}, {QStringLiteral("is_active"), 1}}) << false << false << false;
        // A path of blanks counts as no logo, so even this update stays JSON instead of becoming a
        // form.
        QTest::newRow("blank logo gives json") << fields({{QStringLiteral("logo_path"), QStringLiteral("   ")}, {QStringLiteral("is_active"), true}}) << true << false << true;
    }

    void requestBodies()
    {
        QFETCH(JsonMap, input);
        QFETCH(bool, isUpdate);
        QFETCH(bool, multipart);
        QFETCH(bool, expectActive);
        const auto body = BranchesService::buildBranchRequestBody(input, isUpdate);
        QCOMPARE(std::holds_alternative<MultipartBody>(body), multipart);
        // Both rows expect JSON, so this get succeeds. A row with `multipart` true would make it
        // throw std::bad_variant_access.
        const JsonMap json = std::get<JsonMap>(body);
        // The key names a file on this terminal; even a blank one is dropped from the JSON.
        QVERIFY(!json.contains(QStringLiteral("logo_path")));
        QCOMPARE(json.value(QStringLiteral("is_active")).isTrue(), expectActive);
    }

    // An update with a logo becomes a form that names its real method in the `_method` field. Form
    // fields hold text, so the null phone is expected as an empty text and not left out.
    void multipartUpdateCarriesMethodAndLogo()
    {
        QTemporaryDir dir;
        const QString logo = writePng(dir.path());
        const auto body = BranchesService::buildBranchRequestBody(fields({{QStringLiteral("name"), QStringLiteral("Main")}, {QStringLiteral("logo_path"), logo}, {QStringLiteral("phone"), JsonValue(QCborValue::Null)}}), true);
        const auto &form = std::get<MultipartBody>(body);
        QVERIFY(form.fields.contains(qMakePair(QStringLiteral("_method"), QStringLiteral("PUT"))));
        QVERIFY(form.fields.contains(qMakePair(QStringLiteral("phone"), QString())));
        QCOMPARE(form.files.size(), 1);
        // The input's logo_path becomes the file field "logo", under the file's own name without
        // its folder.
        QCOMPARE(form.files[0].field, QStringLiteral("logo"));
        QCOMPARE(form.files[0].fileName, QStringLiteral("logo.png"));
        // A logo that cannot be found fails while the body is built, before a request exists.
        QVERIFY_THROWS_EXCEPTION(UserFacingError, BranchesService::buildBranchRequestBody(fields({{QStringLiteral("logo_path"), dir.path() + QStringLiteral("/missing.png")}}), false));
    }

    // Creates, edits and deletes one branch on the running server. The list holds two branches at
    // the start and two again at the end, so the delete really took the new one away.
    void onlineReadsAndWrites()
    {
        auto service = m_app->container().read(branchesServiceProvider);
        const BranchList branches = await(service->getBranches());
        QCOMPARE(branches.size(), 2);
        QCOMPARE(branches[0]->name, QStringLiteral("Main Branch"));

        const Branch created = await(service->createBranch(fields({{QStringLiteral("name"), QStringLiteral("Harbour")}, {QStringLiteral("slug"), QStringLiteral("harbour")}})));
        // An id from the server is positive, while a branch created offline gets a negative one
        // until it is sent; the sign tells the two apart.
        QVERIFY(created.id > 0);
        QTemporaryDir dir;
        const Branch updated = await(service->updateBranch(created.id, fields({{QStringLiteral("name"), QStringLiteral("Harbour Front")}, {QStringLiteral("logo_path"), writePng(dir.path())}})));
        QCOMPARE(updated.name, QStringLiteral("Harbour Front"));
        QVERIFY(updated.logoPath && !updated.logoPath->isEmpty());
        await(service->deleteBranch(created.id));
        QCOMPARE(await(service->getBranches()).size(), 2);
    }

    // Follows the queue through three offline writes. The create queues a POST, the edit of the
    // main branch a PUT, and the delete takes the POST out again, so one PUT is left. The cached
    // list goes from two rows to three and back to two.
    void offlineWritesAreQueuedAndShownAtOnce()
    {
        auto service = m_app->container().read(branchesServiceProvider);
        await(service->getBranches()); // fills the cache
        m_backend->server().stop();

        QTemporaryDir dir;
        const QString logo = writePng(dir.path());
        const Branch created = await(service->createBranch(fields({{QStringLiteral("name"), QStringLiteral("Pop-up")}, {QStringLiteral("logo_path"), logo}})));
        QVERIFY(created.id < 0);
        // The returned branch shows the picked file itself, although the queue works from a copy.
        QCOMPARE(created.logoPath, std::optional<QString>(logo));

        auto cache = m_app->container().read(offlineResourceCacheServiceProvider);
        const QList<JsonMap> rows = cache->getCachedMapList(QStringLiteral("branches"), false);
        QCOMPARE(rows.size(), 3);
        // Put last, where the backend lists a new branch.
        QCOMPARE(rows.last().value(QStringLiteral("id")).toInteger(), created.id);
        QVERIFY(rows.last().value(OfflineMarkers::localUuid).isString());

        auto store = m_app->container().read(offlineOrderStoreProvider);
        const User user = *m_app->container().read(authStateProvider);
        auto queued = store->getPendingMutations(user.id);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued[0].httpMethod, QStringLiteral("POST"));
        QCOMPARE(queued[0].branchId, 0);
        const JsonMap payload = *queued[0].payload;
        // The temporary id is the link between the returned branch, the cached row and the queued
        // create, so it must be the same in all three.
        QCOMPARE(payload.value(OfflineMarkers::tempId).toInteger(), created.id);
        // The queued create points at a copy in the upload folder, so that sending it later does
        // not depend on the picked file still being there.
        const QString copied = payload.value(OfflineMarkers::filePaths).toMap().value(QStringLiteral("logo")).toString();
        QVERIFY(copied != logo);
        QVERIFY(UploadFolder::contains(copied));
        QVERIFY(!UploadFolder::contains(logo));

        const qint64 mainId = m_backend->mainBranchId();
        // The edit is answered from the terminal: the new name and the removed logo show in the
        // result although the server is stopped.
        const Branch edited = await(service->updateBranch(mainId, fields({{QStringLiteral("remove_logo"), true}, {QStringLiteral("name"), QStringLiteral("Main Renamed")}})));
        QCOMPARE(edited.name, QStringLiteral("Main Renamed"));
        QVERIFY(!edited.logoPath);
        // a delete of the new branch before its create was sent takes the
        // create out of the queue: nothing of it is ever sent
        await(service->deleteBranch(created.id));
        queued = store->getPendingMutations(user.id);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued[0].httpMethod, QStringLiteral("PUT"));
        QCOMPARE(queued[0].requestPath, QStringLiteral("/branches/%1").arg(mainId));
        QCOMPARE(cache->getCachedMapList(QStringLiteral("branches"), false).size(), 2);
    }

    // Credentials go to the server or nowhere. Online, the secret must reach the request but not
    // the cached rows; offline, the save throws instead of being queued, and the count of queued
    // mutations stays 0.
    void paymentCredentialsAreSentOnceAndNeverQueued()
    {
        auto service = m_app->container().read(branchesServiceProvider);
        const BranchList branches = await(service->getBranches());
        m_app->container().set(currentBranchProvider, branches[0]);
        const Branch saved = await(service->savePaymentCredentials(branches[0]->id, QStringLiteral("rzp_key"), QStringLiteral("top-secret")));
        QCOMPARE(saved.id, branches[0]->id);
        // Compares pointers and not contents: saving the current branch must put a new object into
        // the provider.
        QVERIFY(m_app->container().read(currentBranchProvider).get() != branches[0].get());
        const auto req = m_backend->server().requests().last();
        // Shows first that the secret was sent, as its absence from the cache would otherwise
        // prove little.
        QVERIFY(req.body.contains("top-secret"));
        // the secret is stored nowhere on the terminal
        auto cacheRows = m_app->container().read(offlineResourceCacheServiceProvider)->getCachedMapList(QStringLiteral("branches"), false);
        for (const auto &row : cacheRows)
            QVERIFY(!Json::write(row).contains("top-secret"));

        // another branch leaves the current one as it is
        const auto current = m_app->container().read(currentBranchProvider);
        await(service->savePaymentCredentials(branches[1]->id, QStringLiteral("k"), QStringLiteral("s")));
        QCOMPARE(m_app->container().read(currentBranchProvider).get(), current.get());

        m_backend->server().stop();
        QVERIFY_THROWS_EXCEPTION(HttpFailure, await(service->savePaymentCredentials(branches[0]->id, QStringLiteral("k"), QStringLiteral("s"))));
        const User user = *m_app->container().read(authStateProvider);
        QCOMPARE(m_app->container().read(offlineOrderStoreProvider)->countQueued(OfflineQueueKind::Mutations, user.id), 0);
    }

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;
};

BRIVANTA_TEST_GUILESS_MAIN(TestBranchesService)
#include "tst_branches_service.moc"
