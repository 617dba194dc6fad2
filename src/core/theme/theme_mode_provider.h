#pragma once

#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"

namespace brivanta {

//! The theme mode chosen by the user; system until the stored choice is read.
//! Survives every sign-out.
extern const StateProvider<ThemeMode> themeModeProvider;

//! Reads the preference "theme_mode" into themeModeProvider: "light" and "dark"
//! give their mode, any other stored text gives system; with nothing stored
//! the provider keeps its value. Never throws.
void loadThemeMode(ProviderContainer &container);

//! Dark becomes light, anything else (system included) becomes dark. The
//! provider is set first, so the interface switches at once, then the choice
//! is stored as "light" or "dark". Throws PreferencesError when it cannot be
//! stored; the mode has switched all the same.
void toggleThemeMode(ProviderContainer &container);

} // namespace brivanta
