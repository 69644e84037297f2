#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// What kind of failure an error is: a caller decides from the kind alone what to do with it (the control interface
// chooses its HTTP status, a program its exit code), and shows the sentence as it stands.
enum class TErrorKind {
    BadInput,        // the input itself is wrong: an option, a body, a field, a line of a file
    Refused,         // the bench refuses it in its present state (an event while stopped, Start while running)
    Busy,            // the module that must do it is busy (reopening its port); asking again later may succeed
    NotFound,        // what was named does not exist
    Failed,          // the machine refused: a port that cannot be opened, a folder that cannot be written, a port taken
    MethodFailed,    // the network's method stopped with an error; its log and table say where
    Unauthenticated, // the request lacks the credentials the interface asks for
    Forbidden,       // the request comes from where it may not (a web page, another host's name)
    WrongMethod,     // the thing named exists but does not take this kind of request
    TooLarge,        // the input is larger than what is taken
    Unexpected,      // nobody foresaw it; nothing was carried out
};

// A failure: its kind and one sentence for the person who reads it, in the language of the program that shows it.
struct TError {
    TErrorKind kind = TErrorKind::Failed;
    std::string text;

    friend bool operator==(const TError&, const TError&) = default;
};

// A value, or the error that stopped it from being made. Parsing and every operation that can fail give one;
// exceptions are left to the operating system's boundary.
template <typename T> class [[nodiscard]] TResult {
public:
    TResult(T value) : state(std::move(value)) {}      // NOLINT(google-explicit-constructor): a value is a success
    TResult(TError error) : state(std::move(error)) {} // NOLINT(google-explicit-constructor)

    bool Ok() const { return std::holds_alternative<T>(state); }
    explicit operator bool() const { return Ok(); }

    const T& Value() const& { return std::get<T>(state); }
    T& Value() & { return std::get<T>(state); }
    T&& Value() && { return std::get<T>(std::move(state)); }
    const TError& Error() const { return std::get<TError>(state); }

private:
    std::variant<T, TError> state;
};

// Success without a value, or the error.
template <> class [[nodiscard]] TResult<void> {
public:
    TResult() = default;
    TResult(TError failure) : error(std::move(failure)), failed(true) {} // NOLINT(google-explicit-constructor)

    bool Ok() const { return !failed; }
    explicit operator bool() const { return Ok(); }
    const TError& Error() const { return error; }

private:
    TError error;
    bool failed = false;
};

inline TError MakeError(TErrorKind kind, std::string text) {
    return TError{kind, std::move(text)};
}
