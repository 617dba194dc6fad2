// Cost of exporting QR codes as PNG files, and of the stand-in's bulk generation.
//
//   bench_qr-export [runs] [--dir PATH]     (default 7 runs)
//
// The stand-in runs in this process on its own thread with 200 tables in the
// admin's branch. Printed in one run:
//
//   Export All      ours: QrCodeExport::writeFiles over the 200 active codes,
//                   as "Export All" runs it (per code: the download record, the
//                   image, a new folder and the file written and flushed). Bare:
//                   a loop of the same two requests through the same HTTP client
//                   and the same writes (a new folder, write, flush, fsync) with
//                   no checks. Aim: at most 1.5x.
//   bulk generate   POST /api/qr-codes-bulk creating the 200 codes (the codes
//                   are removed beforehand, outside the timing). No aim.
//
// Both sides write inside the working folder (TMPDIR points there). Runs
// alternate between the sides after a warm-up; medians and 99th percentiles.

#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "core/network/api_client.h"
#include "features/qrcodes/providers/qr_code_export.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "support/bench_support.h"
#include "support/bench_terminal.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

constexpr int Tables = 200;

void addTables(server::BackendServer &server)
{
    server::Database &db = server.database();
    const qint64 branch = db.scalar(u"SELECT id FROM branches ORDER BY id"_s).toLongLong();
    const qint64 tenant = db.scalar(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {branch}).toLongLong();
    const int have = db.scalar(u"SELECT COUNT(*) FROM restaurant_tables WHERE branch_id = ?"_s, {branch}).toInt();
    db.transaction([&] {
        for (int i = have; i < Tables; ++i)
            db.exec(u"INSERT INTO restaurant_tables (tenant_id, branch_id, table_number) VALUES (?, ?, ?)"_s,
                    {tenant, branch, u"B%1"_s.arg(i + 1)});
    });
}

QCoro::Task<QStringList> bareExport(std::shared_ptr<ApiClient> api, QList<QRCode> codes)
{
    QStringList paths;
    for (const QRCode &code : codes) {
        HttpRequest record;
        record.path = u"/qr-codes/"_s + code.uuid + u"/download"_s;
        const HttpResponse download = co_await api->httpClient->send(record);
        HttpRequest image;
        image.path = download.data().toMap().value(u"qr_data_url"_s).toString();
        image.rawReply = true;
        const HttpResponse png = co_await api->httpClient->send(image);
        QTemporaryDir folder(QDir::temp().filePath(u"bare_qr_XXXXXX"_s));
        folder.setAutoRemove(false);
        QFile file(folder.filePath(u"table-"_s + code.tableNumber + u"-qr.png"_s));
        if (!file.open(QIODevice::WriteOnly))
            die(u"cannot write "_s + file.fileName());
        file.write(png.raw);
        file.flush();
        ::fsync(file.handle());
        paths << file.fileName();
    }
    co_return paths;
}

void removeFolders(const QStringList &paths)
{
    for (const QString &path : paths)
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
}

} // namespace

int main(int argc, char **argv)
{
    setProgramName("bench_qr-export");
    QCoreApplication app(argc, argv);
    dropDebugLines();
    const int runs = countArgument(argc, argv, 7);
    WorkFolder work("qr-export", dirArgument(argc, argv));
    qputenv("TMPDIR", work.path().toLocal8Bit());
    QDir(work.path()).mkpath(u"store"_s);

    Terminal terminal(work.filePath(u"store"_s), addTables, server::demo::AdminEmail);
    ProviderContainer &c = terminal.container();
    auto api = c.read(ApiClient::provider);
    auto service = c.read(qrCodesServiceProvider);

    std::vector<qint64> bulk;
    for (int run = 0; run <= runs; ++run) {
        terminal.onServer([](server::BackendServer &server) { server.database().exec(u"DELETE FROM qr_codes"_s); });
        const qint64 took = timed([&] { finish(service->bulkGenerateQR()); });
        if (run > 0)
            bulk.push_back(took);
    }
    const QList<QRCode> codes = finish(service->getQRCodes());
    if (codes.size() != Tables)
        die(u"expected %1 codes, found %2"_s.arg(Tables).arg(codes.size()));

    std::vector<qint64> ours, bare;
    for (int run = 0; run <= runs; ++run) {
        QStringList written;
        const qint64 a = timed([&] { written = finish(QrCodeExport::writeFiles(c, codes)).paths; });
        if (written.size() != Tables)
            die(u"ours wrote %1 files"_s.arg(written.size()));
        removeFolders(written);
        settle();
        const qint64 b = timed([&] { written = finish(bareExport(api, codes)); });
        if (written.size() != Tables)
            die(u"bare wrote %1 files"_s.arg(written.size()));
        removeFolders(written);
        settle();
        if (run > 0) {
            ours.push_back(a);
            bare.push_back(b);
        }
    }

    std::printf("QR export: %d active codes, %d runs after a warm-up\n", Tables, runs);
    printComparisonHeader("ms");
    const bool within = printComparison("Export All", statsOf(ours, 1e6), statsOf(bare, 1e6), 1.5);
    const Stats generation = statsOf(bulk, 1e6);
    std::printf("bulk generate of %d codes: median %.1f ms, p99 %.1f ms (no aim)\n", Tables, generation.median, generation.p99);
    Q_UNUSED(within);
    return 0;
}
