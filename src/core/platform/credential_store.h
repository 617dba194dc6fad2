#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QHash>
#include <QString>

#include "core/providers/provider_container.h"

namespace brivanta {

class CredentialStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

//! The platform's protected credential store. Secrets never go to a plain-text
//! file; failures throw CredentialStoreError.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    //! True when values only live in process memory because no keychain
    //! service answered: they are gone at the next start.
    virtual bool inMemoryFallback() const { return false; }
};

//! Kept in process memory only: the fallback where no keychain service runs,
//! and the store of the tests.
class InMemoryCredentialStore : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    void setFailWrites(bool fail) { m_failWrites = fail; }

private:
    QHash<QString, QString> m_values;
    bool m_failWrites = false;
};

//! The desktop keychain (Secret Service) through QtKeychain. When no keychain
//! service answers, it falls back to memory for the rest of the run: the
//! session then lasts until the application closes.
class KeychainCredentialStore : public CredentialStore
{
public:
    //! The keychain service name the application's secrets are filed under.
    static inline const QString applicationService = QStringLiteral("Brivanta POS");
    explicit KeychainCredentialStore(QString service = applicationService);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    bool inMemoryFallback() const override { return m_fallback; }

private:
    void useFallback();
    QString m_service;
    bool m_fallback = false;
    InMemoryCredentialStore m_memory;
};

inline const Provider<std::shared_ptr<CredentialStore>> credentialStoreProvider{
    "credentialStoreProvider", [](Ref &) -> std::shared_ptr<CredentialStore> { return std::make_shared<KeychainCredentialStore>(); }};

} // namespace brivanta
