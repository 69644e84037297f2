#pragma once

#include <atomic>

// The language of the messages the platform layer makes for whoever shows them (a port that cannot be opened, a
// profile in use): English for the programs on the command line, Russian for the window, which sets it at start.
enum class TMessageLanguage { English, Russian };

namespace message_language_detail {
inline std::atomic<TMessageLanguage> current{TMessageLanguage::English};
} // namespace message_language_detail

inline void SetMessageLanguage(TMessageLanguage language) {
    message_language_detail::current.store(language, std::memory_order_relaxed);
}

inline TMessageLanguage MessageLanguage() {
    return message_language_detail::current.load(std::memory_order_relaxed);
}

// The text of the message language in force; both texts of one message stand side by side where it is made.
template <typename TText> TText InMessageLanguage(TText english, TText russian) {
    return MessageLanguage() == TMessageLanguage::Russian ? russian : english;
}
