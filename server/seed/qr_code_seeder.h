#pragma once

#include <QList>

namespace brivanta::server {

class BackendServer;
struct SeedResult;

//! What seedQrCodesAndCalls added in the first branch.
struct QrCodeSeed {
    QList<qint64> codeIds;
    QList<qint64> callIds; //!< one active, one acknowledged, one completed
};

//! Gives the first four tables of the first branch a QR code each and raises a
//! waiter call through three of them, one in every state, so both tabs of the QR
//! codes page show something. Expects seedDemo's data. Throws DatabaseError.
QrCodeSeed seedQrCodesAndCalls(BackendServer &server, const SeedResult &seed);

} // namespace brivanta::server
