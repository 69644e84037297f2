#pragma once

#include <functional>
#include <string>

#include "model/math_error.h"

// Runs the action and gives the text of the TMathError it raises ("" when it raises none).
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TMathError& error) {
        return error.what();
    }
    return "";
}
