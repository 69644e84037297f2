#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "base/result.h"

// The ready file (--ready-file PATH): one JSON object that says a program is ready, written once both modules are
// open and the control interface listens, so that a script can wait for the file instead of reading the output:
//
//     {"pid": 1234, "control": "http://127.0.0.1:41234", "modules": [{"module": 1, "address": 1, "port": "ttyUSB0",
//      "device": "/dev/ttyUSB0"}, {"module": 2, ...}]}
//
// "control" is null without a control interface; a module on a line the bench made itself adds "master_path", the
// master's end of it.

// One module as the ready file names it.
struct TReadyModule {
    int module = 1;
    std::uint32_t address = 1;
    QString port;        // as the command line or the settings give it
    QString device;      // the device the bench opened
    QString master_path; // the master's end of a line the bench made itself; empty otherwise
};

// The object, on one line, with a final line feed; its members in the order above.
QByteArray ReadyFileJson(qint64 pid, const std::optional<QString>& control_url,
                         const std::vector<TReadyModule>& modules);

// Whether a ready file can be written at the path: an error of kind Failed, a sentence naming the path, when its
// folder does not exist or cannot be written to, or the path is a folder itself; of kind BadInput for an empty
// path.
TResult<void> CheckReadyFilePath(const QString& path);

// The ready file of one program: written at most once, removed when the object goes (the program's every ordinary
// end: a signal, a scenario's exit, a start that failed after it was written).
class TReadyFile {
public:
    explicit TReadyFile(QString file_path) : path(std::move(file_path)) {}
    ~TReadyFile();
    TReadyFile(const TReadyFile&) = delete;
    TReadyFile& operator=(const TReadyFile&) = delete;

    // Writes the bytes into a temporary file in the same folder and renames it to the path, so that a reader sees
    // no file or the whole object, never a part of it. An error of kind Failed names the path and the reason.
    TResult<void> Write(const QByteArray& bytes);
    bool Written() const { return written; }
    const QString& Path() const { return path; }

private:
    QString path;
    bool written = false;
};
