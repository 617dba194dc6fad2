#pragma once

// What the benches that time the backend stand-in itself share: a plain HTTP
// client that signs in and reads routes over loopback as a terminal does, and a
// run of two sides that alternates which one goes first.

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include "server/seed/demo_seeder.h"

class QNetworkRequest;

namespace brivanta::bench {

//! Requests to the stand-in, each waited for on this thread's event loop (the
//! stand-in may answer on the same loop). Dies on a failed request.
class StandInClient
{
public:
    //! serverBase: "http://127.0.0.1:<port>"; REST lives under "/api".
    explicit StandInClient(const QUrl &serverBase);

    void signIn(const QString &email, const QString &password);
    //! The "X-Branch-ID" of every later request (0: none).
    void setBranch(qint64 branchId) { m_branch = branchId; }
    //! The body of a GET of path (under /api unless it starts with "/"), which must answer 200.
    QByteArray get(const QString &path, const QString &query = {});
    //! The body of a JSON POST, which must answer 200 or 201.
    QByteArray post(const QString &path, const QByteArray &json);

private:
    QNetworkRequest request(const QString &path, const QString &query) const;

    QNetworkAccessManager m_network;
    QUrl m_base;
    QByteArray m_token;
    qint64 m_branch = 0;
};

//! Nanoseconds of each side, runs after the warm-up rounds.
struct SideTimes
{
    std::vector<qint64> ours;
    std::vector<qint64> bare;
};

//! Times ours and bare once per round, `warmup` rounds first (not kept), then
//! `runs` rounds; odd rounds run the bare side first, so neither side always
//! meets a cache the other warmed. Queued follow-ups run between the sides.
SideTimes alternateSides(int warmup, int runs, const std::function<void()> &ours, const std::function<void()> &bare);

//! A stand-in on a fresh database file, seeded with the demo tenant whose
//! accounts take `password` (cheap hashing: sign-ins are not what is timed),
//! not yet started, so a bench can fill the file before it serves.
struct SeededStandIn
{
    std::unique_ptr<server::BackendServer> server;
    server::SeedResult seed;
};
SeededStandIn seedStandIn(const QString &databasePath, const QString &password);

} // namespace brivanta::bench
