#pragma once

// The set-up most stand-in tests share: a fresh server with cheap password
// hashing, seeded with the demo tenant (every demo account signs in with
// Password), listening on a loopback port, and a client for it.

#include <memory>

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/server_test_client.h"
#include "server/store/database.h"

namespace brivanta::server::testing {

class SeededServerTest : public QObject
{
protected:
    static inline const QString Password = QStringLiteral("stand-in-pass");

    //! Options with cheap password hashing; a test adjusts them before start.
    static BackendServerOptions quickOptions()
    {
        BackendServerOptions options;
        options.passwordIterations = 8;
        return options;
    }

    //! Starts a fresh seeded server and its client; false (with the reason
    //! logged) when it could not listen.
    [[nodiscard]] bool startSeeded(BackendServerOptions options = quickOptions(), const QString &password = Password)
    {
        m_password = password;
        m_server = std::make_unique<BackendServer>(options);
        m_seed = seedDemo(*m_server, SeedOptions{password, {}, {}});
        if (!m_server->start()) {
            qWarning().noquote() << m_server->lastError();
            return false;
        }
        m_client = std::make_unique<ServerTestClient>(*m_server);
        return true;
    }

    //! The headers of a demo account signed in now.
    Headers signIn(const QString &email) { return ServerTestClient::bearer(m_client->login(email, m_password)); }

    //! Every row of every table but the kept replies of keyed writes, as text: any
    //! change a write makes shows.
    QString storedRows()
    {
        Database &db = m_server->database();
        QStringList parts;
        QSqlQuery tables = db.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'idempotency_keys'"
                                                  " ORDER BY name"));
        QStringList names;
        while (tables.next())
            names << tables.value(0).toString();
        for (const QString &table : std::as_const(names)) {
            QSqlQuery rows = db.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
            QStringList lines;
            while (rows.next()) {
                QStringList row;
                for (int i = 0; i < rows.record().count(); ++i)
                    row << rows.value(i).toString();
                lines << row.join(QLatin1Char(','));
            }
            lines.sort();
            parts << table << lines;
        }
        return parts.join(QLatin1Char('\n'));
    }

    void stopSeeded()
    {
        m_client.reset();
        m_server.reset();
    }

    std::unique_ptr<BackendServer> m_server;
    std::unique_ptr<ServerTestClient> m_client;
    SeedResult m_seed;

private:
    QString m_password;
};

} // namespace brivanta::server::testing
