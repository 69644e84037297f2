/*
 * Turns a language code into the window's language and switches the program to it through one
 * shared translator, with the message language following what really took effect rather than what
 * was asked for.
 */
#include "app/language.h"

#include <QCoreApplication>
#include <QTranslator>

#include "base/message_language.h"
#include "platform/desktop/settings_store.h"

namespace {

const QString kLanguageKey = QStringLiteral("Language");
// Where qt_add_translations puts the compiled translation among the program's resources.
const QString kEnglishTranslation = QStringLiteral(":/i18n/simulator_talven_en.qm");

// Created on first use and kept until the program ends, because installTranslator does not take
// ownership and a later call must find the same object to remove it.
QTranslator& EnglishTranslator() {
    static QTranslator translator;
    return translator;
}

} // namespace

std::optional<TWindowLanguage> WindowLanguageOfCode(const QString& code) {
    if (code == QLatin1String("ru")) {
        return TWindowLanguage::Russian;
    }
    if (code == QLatin1String("en")) {
        return TWindowLanguage::English;
    }
    return std::nullopt;
}

std::optional<TWindowLanguage> SettingsLanguage() {
    TSettingsStore store;
    if (!store.OpenExisting()) {
        return std::nullopt;
    }
    const std::optional<QString> code = store.ReadString(kLanguageKey);
    // Only the settings value is trimmed and lower-cased, so " EN " counts as English here, while
    // WindowLanguageOfCode itself matches exactly.
    return code ? WindowLanguageOfCode(code->trimmed().toLower()) : std::nullopt;
}

bool InstallLanguage(TWindowLanguage language) {
    QTranslator& translator = EnglishTranslator();
    QCoreApplication::removeTranslator(&translator);
    const bool english = language == TWindowLanguage::English && translator.load(kEnglishTranslation);
    if (english) {
        QCoreApplication::installTranslator(&translator);
    }
    SetMessageLanguage(english ? TMessageLanguage::English : TMessageLanguage::Russian);
    return english || language == TWindowLanguage::Russian;
}
