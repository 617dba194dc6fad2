/*
 * Implements two preference stores behind one interface: one keeps tagged text in QSettings, the
 * other keeps typed values in a hash. In both, a getter answers only when the stored type matches,
 * so asking for the wrong type looks the same as a missing key, while contains() looks at the key
 * alone. Changes to the settings store are synced at once, so a failure reaches the caller that
 * made the change.
 */
#include "core/platform/preferences_store.h"

namespace brivanta {

namespace {
// QSettings INI files keep no types: integers and booleans are stored with a
// prefix so they read back as what was written.
const QString IntTag = QStringLiteral("int:");
const QString BoolTag = QStringLiteral("bool:");
// Text needs a tag too: the string "int:5" is stored as "str:int:5", so getInt() does not take it
// for a number.
const QString StringTag = QStringLiteral("str:");
} // namespace

// The default QSettings finds its file from the organization and application names set on
// QCoreApplication, so those must be set before this runs.
SettingsPreferencesStore::SettingsPreferencesStore(const QString &filePath)
    : m_settings(filePath.isEmpty() ? std::make_unique<QSettings>() : std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

std::optional<QString> SettingsPreferencesStore::getString(const QString &key) const
{
    const QString raw = m_settings->value(key).toString();
    // A value without the tag, such as one put in the file by other means, counts as absent.
    if (!m_settings->contains(key) || !raw.startsWith(StringTag))
        return std::nullopt;
    return raw.mid(StringTag.size());
}

std::optional<qint64> SettingsPreferencesStore::getInt(const QString &key) const
{
    const QString raw = m_settings->value(key).toString();
    if (!m_settings->contains(key) || !raw.startsWith(IntTag))
        return std::nullopt;
    bool ok = false;
    const qint64 v = raw.mid(IntTag.size()).toLongLong(&ok);
    // Text after the tag that is no number, or is beyond 64 bits, gives no value rather than 0.
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<bool> SettingsPreferencesStore::getBool(const QString &key) const
{
    const QString raw = m_settings->value(key).toString();
    if (!m_settings->contains(key) || !raw.startsWith(BoolTag))
        return std::nullopt;
    // Anything but exactly "true" after the tag reads as false, not as absent.
    return raw.mid(BoolTag.size()) == QLatin1String("true");
}

void SettingsPreferencesStore::write(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    // QSettings otherwise saves later, from the event loop, and status() could not yet report a
    // failed save.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw PreferencesError("The preferences could not be written.");
}

void SettingsPreferencesStore::setString(const QString &key, const QString &value)
{
    write(key, StringTag + value);
}

void SettingsPreferencesStore::setInt(const QString &key, qint64 value)
{
    write(key, IntTag + QString::number(value));
}

void SettingsPreferencesStore::setBool(const QString &key, bool value)
{
    write(key, BoolTag + (value ? QStringLiteral("true") : QStringLiteral("false")));
}

void SettingsPreferencesStore::remove(const QString &key)
{
    // QSettings also removes the keys below this one: removing "a" drops "a/b" as well. The
    // in-memory store removes the exact key only.
    m_settings->remove(key);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw PreferencesError("The preferences could not be written.");
}

bool SettingsPreferencesStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

std::optional<QString> InMemoryPreferencesStore::getString(const QString &key) const
{
    const auto it = m_values.find(key);
    // The type held by the QVariant does the work that the text tags do in the settings store.
    if (it == m_values.end() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<qint64> InMemoryPreferencesStore::getInt(const QString &key) const
{
    const auto it = m_values.find(key);
    // This matches because setInt() stores a qint64; a value inserted as a plain int would not be
    // found.
    if (it == m_values.end() || it->typeId() != QMetaType::LongLong)
        return std::nullopt;
    return it->toLongLong();
}

std::optional<bool> InMemoryPreferencesStore::getBool(const QString &key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end() || it->typeId() != QMetaType::Bool)
        return std::nullopt;
    return it->toBool();
}

void InMemoryPreferencesStore::setString(const QString &key, const QString &value)
{
    // Tested before the hash is touched, so a failed write leaves the earlier value in place.
    if (m_failWrites)
        throw PreferencesError("The preferences could not be written.");
    m_values.insert(key, value);
}

void InMemoryPreferencesStore::setInt(const QString &key, qint64 value)
{
    if (m_failWrites)
        throw PreferencesError("The preferences could not be written.");
    m_values.insert(key, QVariant::fromValue(value));
}

void InMemoryPreferencesStore::setBool(const QString &key, bool value)
{
    if (m_failWrites)
        throw PreferencesError("The preferences could not be written.");
    m_values.insert(key, value);
}

void InMemoryPreferencesStore::remove(const QString &key)
{
    if (m_failWrites)
        throw PreferencesError("The preferences could not be written.");
    m_values.remove(key);
}

bool InMemoryPreferencesStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

QStringList InMemoryPreferencesStore::storedTexts() const
{
    QStringList texts;
    // QHash has no fixed order, so look for an entry such as "key=true" rather than rely on its
    // position.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        texts << it.key() + QLatin1Char('=') + it.value().toString();
    return texts;
}

} // namespace brivanta
