#pragma once

namespace brivanta {

//! The direct-USB printer object. Direct USB has no back-end on this host, so
//! it has no operations; connecting such a printer fails without a host call.
class AndroidUsbPrinter
{
};

} // namespace brivanta
