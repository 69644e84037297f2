#pragma once

#include <QObject>
#include <QSerialPort>

#include "master/master_line.h"

class TPortHangUpWatch;

// A serial port at 57600 baud, 8N1, no flow control, for the master's end of a line. The device is named as the
// simulator takes it: "COM3" on Windows; an absolute path, or a bare name under /dev, elsewhere.
class TMasterSerialLine : public QObject, public IMasterLine {
    Q_OBJECT

public:
    explicit TMasterSerialLine(const QString& device_entry, QObject* parent = nullptr);

    QString Name() const override { return device; }
    void Open() override;
    void Write(const ByteString& bytes) override;
    void SetBreak(bool on) override;
    ByteString TakeReceived() override;

private:
    QSerialPort port;
    TPortHangUpWatch* hang_up_watch; // owned by the port
    QString device;
};
