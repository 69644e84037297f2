#pragma once

#include <QString>

// Opens a document with the program the system associates with its kind, through the shell's "open" (Windows's
// ShellExecute); false when the shell opens nothing. Elsewhere the desktop's own services open documents.
bool ShellOpen(const QString& path);
