#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "core/providers/provider_container.h"

namespace brivanta {

//! The key-value preferences store (strings, integers, booleans). Reads and
//! writes are immediate; a failed write throws PreferencesError.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;
    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void setInt(const QString &key, qint64 value) = 0;
    virtual void setBool(const QString &key, bool value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual bool contains(const QString &key) const = 0;
};

class PreferencesError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

//! QSettings (INI file under the user's config folder). Values are stored with
//! a type tag so an integer never reads back as text and the reverse.
class SettingsPreferencesStore : public PreferencesStore
{
public:
    //! An empty path means the application's default settings file.
    explicit SettingsPreferencesStore(const QString &filePath = {});
    std::optional<QString> getString(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void setInt(const QString &key, qint64 value) override;
    void setBool(const QString &key, bool value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;

private:
    void write(const QString &key, const QVariant &value);
    std::unique_ptr<QSettings> m_settings;
};

//! Kept in memory only: for tests and for runs without a writable config folder.
class InMemoryPreferencesStore : public PreferencesStore
{
public:
    std::optional<QString> getString(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void setInt(const QString &key, qint64 value) override;
    void setBool(const QString &key, bool value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;
    //! Makes every later write fail (tests of failure paths).
    void setFailWrites(bool fail) { m_failWrites = fail; }
    //! Every stored value as text, for checks of what a run kept.
    QStringList storedTexts() const;

private:
    QHash<QString, QVariant> m_values;
    bool m_failWrites = false;
};

// Preference keys, written once.
namespace PrefKeys {
inline const QString cachedUser = QStringLiteral("cached_user");
inline const QString branchId = QStringLiteral("branch_id");
inline const QString themeMode = QStringLiteral("theme_mode");
// Not a secret: only whether the credential store holds a session token, so a
// start without one neither reads the keychain nor waits for it.
inline const QString sessionStored = QStringLiteral("session_stored");
// Only read to move a token that an older version left here.
inline const QString authToken = QStringLiteral("auth_token");
} // namespace PrefKeys

inline const Provider<std::shared_ptr<PreferencesStore>> preferencesStoreProvider{
    "preferencesStoreProvider", [](Ref &) -> std::shared_ptr<PreferencesStore> { return std::make_shared<SettingsPreferencesStore>(); }};

} // namespace brivanta
