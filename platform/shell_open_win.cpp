/*
 * Hands the shell a backslashed wide-character path and reduces its numeric answer to a bool.
 */
#include "platform/shell_open.h"

#include <QDir>

#include <windows.h>

#include <shellapi.h>

bool ShellOpen(const QString& path) {
    // Kept in a named string so that c_str() stays valid through the call.
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    // ShellExecute reports success with a value above 32.
    const auto result =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}
