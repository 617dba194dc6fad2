/*
 * Creates QR codes for up to four tables of the first branch and staff calls on the first three
 * codes, all in one transaction. The calls stop at different stages, so completed, acknowledged
 * and waiting ones all appear.
 */
#include "server/seed/qr_code_seeder.h"

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/catalogue_repository.h"
#include "server/store/database.h"
#include "server/store/qr_code_repository.h"

namespace brivanta::server {

QrCodeSeed seedQrCodesAndCalls(BackendServer &server, const SeedResult &seed)
{
    QrCodeSeed result;
    QrCodeRepository codes(server.database());
    const qint64 branchId = seed.branchIds.value(0);
    const QDateTime now = server.now();
    server.database().transaction([&] {
        const QList<TableRecord> tables = server.catalogue().tables(seed.tenantId, branchId);
        for (const TableRecord &table : tables.mid(0, 4))
            result.codeIds << codes.createCode(seed.tenantId, branchId, table.id, now.addSecs(-3600));
        const QString staff = QStringLiteral("Demo Admin");
        // With fewer than three tables there are fewer calls. Call 0 is made 25 minutes ago,
        // acknowledged at 22 and completed at 18; call 1 is made at 15 and acknowledged at 12;
        // call 2, at 5, stays open.
        for (int i = 0; i < 3 && i < result.codeIds.size(); ++i) {
            const auto code = codes.code(seed.tenantId, branchId, result.codeIds.at(i));
            const qint64 id = codes.createCall(*code, std::nullopt, std::nullopt, now.addSecs(-60 * (25 - 10 * i)));
            if (i < 2)
                codes.acknowledgeCall(id, staff, now.addSecs(-60 * (22 - 10 * i)));
            if (i < 1)
                codes.completeCall(id, now.addSecs(-60 * 18));
            result.callIds << id;
        }
    });
    return result;
}

} // namespace brivanta::server
