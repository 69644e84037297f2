#pragma once

#include <memory>
#include <string>

#include "platform/serial_line.h"

class TWinCommCalls;

// The file name that opens a port: "COM1" to "COM9" as they are, a port from COM10 on through the device namespace
// ("\\.\COM10"), which the shorter form does not reach.
std::wstring PortFileName(const QString& device);

// The Windows line on the given calls: the system's own in MakeSerialLine, a test's stand-in otherwise.
std::unique_ptr<TSerialLine> MakeWinSerialLine(QObject& owner, TSerialLine::THandlers handlers,
                                               std::shared_ptr<TWinCommCalls> calls);
