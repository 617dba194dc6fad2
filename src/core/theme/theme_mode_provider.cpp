/*
 * Keeps the theme mode in a provider and stores it in the preferences as one of two words.
 * loadThemeMode turns a stored word into a mode; toggleThemeMode sets the provider and then stores
 * the matching word. Both use the same two constants, so a stored choice reads back as the same
 * mode.
 */
#include "core/theme/theme_mode_provider.h"

#include <QDebug>

#include "core/platform/preferences_store.h"
#include "core/utils/async_utils.h"

namespace brivanta {

namespace {
const QString lightName = QStringLiteral("light");
const QString darkName = QStringLiteral("dark");
} // namespace

const StateProvider<ThemeMode> themeModeProvider{"themeModeProvider", [](Ref &) { return ThemeMode::System; }, Keep::Alive};

void loadThemeMode(ProviderContainer &container)
{
    std::optional<QString> stored;
    try {
        stored = container.read(preferencesStoreProvider)->getString(PrefKeys::themeMode);
    } catch (...) {
        // A failed read leaves the provider as it was.
        qDebug().noquote() << QStringLiteral("Load Theme Mode Error: %1").arg(currentExceptionText());
        return;
    }
    if (!stored)
        return;
    const ThemeMode mode = *stored == lightName ? ThemeMode::Light : *stored == darkName ? ThemeMode::Dark : ThemeMode::System;
    container.set(themeModeProvider, mode);
}

void toggleThemeMode(ProviderContainer &container)
{
    const ThemeMode next = container.read(themeModeProvider) == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
    container.set(themeModeProvider, next);
    container.read(preferencesStoreProvider)->setString(PrefKeys::themeMode, next == ThemeMode::Dark ? darkName : lightName);
}

} // namespace brivanta
