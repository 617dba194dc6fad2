#pragma once

#include <memory>
#include <optional>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace brivanta {

//! A private D-Bus session bus with GNOME Keyring's Secret Service on it, for
//! one test process. The keyring's files live in a temporary folder and its
//! login keyring is unlocked with a throwaway password. The process's keychain
//! layer (QtKeychain over libsecret) talks to this bus from start() on: start
//! it before anything in the process uses the session bus. Works headless and
//! as root: the bus is started from here with a configuration of its own
//! (no service activation, so nothing of the real user is ever started).
class SecretServiceFixture
{
public:
    SecretServiceFixture();
    ~SecretServiceFixture();
    SecretServiceFixture(const SecretServiceFixture &) = delete;
    SecretServiceFixture &operator=(const SecretServiceFixture &) = delete;

    //! Starts the bus and the Secret Service. False when this machine cannot
    //! run them; skipReason() then says why.
    bool start();
    const QString &skipReason() const { return m_skipReason; }

    //! Stops the Secret Service and waits until its name left the bus; the bus
    //! and the keyring files stay. The keychain then answers with an error.
    //! The process's keychain layer forgets the service it talked to.
    void stopService();
    //! Starts the Secret Service again on the same files. False on failure.
    bool startService();
    //! Stops the service and the bus (also done by the destructor).
    void stop();

    //! The secret stored for (service, key) in QtKeychain's attributes, as a
    //! separate program sees it (`secret-tool lookup`); none when absent.
    //! Throws std::runtime_error when the Secret Service cannot be asked.
    std::optional<QString> lookup(const QString &service, const QString &key) const;

private:
    QProcessEnvironment childEnvironment() const;
    bool waitForSecretService(bool registered, int timeoutMs);
    void fail(const QString &reason);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_address;
    QString m_skipReason;
};

} // namespace brivanta
