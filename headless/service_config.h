#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "base/result.h"

// The configuration file of the program run as a service, /etc/simulator-talven/NAME.conf: one setting per line,
// "key = value", the keys being the command-line options they stand for:
//
//     # module 1 and module 2
//     port1 = /dev/ttyUSB0
//     address1 = 1
//     port2 = /dev/ttyUSB1
//     address2 = 2
//     control = 0.0.0.0:8081
//     control-token-file = /etc/simulator-talven/rack3.token
//     log-dir = /var/log/simulator-talven/rack3
//     scenario = /etc/simulator-talven/night.json
//     seed = 42
//
// Blank lines and lines beginning with '#' are skipped; blanks around the key and the value are not part of them.
// control-token-file names a file whose first line is the control token, so that the token stays out of the
// configuration (which any user may read) and out of the process list. Each key at most once.

// The keys a file may hold, in the order the documentation lists them.
QStringList ServiceConfigKeys();

// The file's settings as command-line options ("--port1=/dev/ttyUSB0", "--control-token=..."), to be placed ahead
// of the real command line, so that an option given there too wins. An error of kind BadInput names the file, the
// line and what is wrong with it; one of kind Failed says why the file (or the token file) cannot be read.
TResult<QStringList> ReadServiceConfig(const QString& path);

// The same from the file's bytes; the path names the file in the errors, and a token file is read from disk.
TResult<QStringList> ParseServiceConfig(const QByteArray& text, const QString& path);
