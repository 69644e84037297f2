/*
 * Hands an existing file to the replacement opener if one is set, otherwise to the desktop
 * services.
 */
#include "platform/desktop/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

std::function<void(const QString&)>& Opener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

} // namespace

void OpenDocument(const QString& path) {
    // A folder is not a file either, so it opens nothing.
    if (!QFileInfo(path).isFile()) {
        return;
    }
    if (Opener()) {
        Opener()(path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SetDocumentOpener(std::function<void(const QString&)> opener) {
    Opener() = std::move(opener);
}
