#pragma once

#include <QString>

#include <functional>

// Opens a document with the program the system associates with it; the outcome is not reported.
// A missing file opens nothing.
void OpenDocument(const QString& path);

// Tests replace the opener to see what would be opened; an empty function restores the system's.
void SetDocumentOpener(std::function<void(const QString&)> opener);
