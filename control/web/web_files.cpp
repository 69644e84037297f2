#include "control/web/web_files.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The kinds of file the page is made of, by extension.
QByteArray MediaTypeOf(const QString& path) {
    static const std::pair<const char*, const char*> kinds[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
    };
    for (const auto& [extension, type] : kinds) {
        if (path.endsWith(QLatin1String(extension))) {
            return type;
        }
    }
    return {};
}

} // namespace

std::optional<TWebFile> FindWebFile(const QString& path) {
    const QString file = path == QLatin1String("/") ? QStringLiteral("/index.html") : path;
    // Segments of letters, digits, '_', '-' and inner dots only: nothing can climb out of :/web.
    static const QRegularExpression safe(QStringLiteral("\\A(/[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*)+\\z"));
    const QByteArray type = MediaTypeOf(file);
    if (!safe.match(file).hasMatch() || type.isEmpty()) {
        return std::nullopt;
    }
    QFile resource(QStringLiteral(":/web") + file);
    if (!resource.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return TWebFile{type, resource.readAll()};
}
