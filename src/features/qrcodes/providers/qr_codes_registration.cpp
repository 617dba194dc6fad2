/*
 * Connects the QR code and waiter call data to the application's registries. Warm-up tasks call
 * the service directly, which fills its cache without going through the list providers. The
 * service invalidates no provider itself, so the entries added here are what make the providers
 * read again after a sync or a branch switch.
 */
#include "features/qrcodes/providers/qr_codes_registration.h"

#include "core/services/app_registries.h"
#include "core/storage/simple_offline_write.h"
#include "features/qrcodes/providers/qr_codes_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// The dates are ignored here and in the other two warm-ups, because none of these reads takes a
// period.
QCoro::Task<> warmCodes(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(qrCodesServiceProvider);
    co_await service->getQRCodes();
}

QCoro::Task<> warmCalls(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(qrCodesServiceProvider);
    co_await service->getWaiterCalls();
}

QCoro::Task<> warmStats(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(qrCodesServiceProvider);
    co_await service->getWaiterCallStats();
}

// The figures count the same calls, so both are dropped together; otherwise the list and its
// counts could disagree after a sync.
void invalidateWaiterCalls(ProviderContainer &c)
{
    c.invalidate(waiterCallsProvider);
    c.invalidate(waiterCallStatsProvider);
}

void invalidateQrLists(ProviderContainer &c)
{
    c.invalidate(qrCodesProvider);
    invalidateWaiterCalls(c);
}

} // namespace

void registerQrCodesFeature(AppRegistries &registries)
{
    registries.addWarmupTask({u"QR codes cache"_s, WarmupGroup::Branch, Audience::Admin, warmCodes});
    registries.addWarmupTask({u"waiter calls cache"_s, WarmupGroup::Branch, Audience::Admin, warmCalls});
    registries.addWarmupTask({u"waiter call stats cache"_s, WarmupGroup::Branch, Audience::Admin, warmStats});
    registries.addSyncInvalidation(
        {u"QR Codes Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(qrCodesProvider); }, {QrCodeLists::codes.resourceKey}});
    registries.addSyncInvalidation({u"Waiter Calls Sync Refresh"_s, invalidateWaiterCalls, {QrCodeLists::calls.resourceKey}});
    registries.addBranchSwitchInvalidation({u"QR Codes Branch Refresh"_s, invalidateQrLists});
    // Only the codes list is passed: codes are the rows the service can create offline, while
    // waiter calls are merely read and updated.
    registries.addReplayedCreateListener({u"QR Codes Id Map"_s, [](ProviderContainer &c, const ReplayedCreate &create) {
                                              SimpleOfflineWrite::recordReplayedCreate(c, create, {QrCodeLists::codes});
                                          }});
}

} // namespace brivanta
