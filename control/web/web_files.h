#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// A file of the web page: its media type and bytes.
struct TWebFile {
    QByteArray content_type;
    QByteArray bytes;
};

// The page's files are compiled into the program under the resource folder :/web. A path of a request names one:
// "/" names index.html; a path with an empty or dot segment, an unknown kind of file or a file that is not there
// names none.
std::optional<TWebFile> FindWebFile(const QString& path);
