/*
 * Registers the "qr-codes" page with a factory that builds a new QRCodesView on the container it
 * is given.
 */
#include "features/qrcodes/views/qr_codes_pages.h"

#include "core/services/app_registries.h"
#include "features/qrcodes/views/qr_codes_view.h"

namespace brivanta {

void registerQrCodesPages(AppRegistries &registries)
{
    registries.addPage({QStringLiteral("qr-codes"), [](ProviderContainer &c) -> QWidget * { return new QRCodesView(c); }});
}

} // namespace brivanta
