#pragma once

#include <QString>

#include <optional>

// The window's language. Its texts are written in Russian; English comes from the translation built into the
// program. Russian is the default in every locale.
enum class TWindowLanguage { Russian, English };

// "ru" and "en"; nothing for any other code.
std::optional<TWindowLanguage> WindowLanguageOfCode(const QString& code);

// The language the settings ask for with Language=ru or Language=en; nothing when the value is not there or is
// not one of them. Only reads: the window never writes the value.
std::optional<TWindowLanguage> SettingsLanguage();

// Puts the window's texts into the language from here on (widgets made before keep their texts) and sets the
// language of the port and profile messages to match. Russian takes the translation out again. False when the
// English translation could not be loaded: the window then stays Russian.
bool InstallLanguage(TWindowLanguage language);
