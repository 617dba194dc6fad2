#pragma once

namespace brivanta {

//! From the first call on, every block of a quarter MiB or more (a reply's
//! pieces, a list's array, an encoded copy's text) is mapped for itself and
//! handed back to the system when freed. Left to glibc, the size at which it
//! does so rises to the largest block freed so far (tens of MB after a chain's
//! menu), and every later block under it stays in the heap once freed, kept
//! until a trim.
void returnLargeBlocksWhenFreed();

} // namespace brivanta
