#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGHUP into a Qt signal on the thread that made the object, the way a service manager asks a service to
// read its configuration again. The handler only writes a byte to a socket pair, and the event loop reads it. Only
// one object at a time.
class TSignalReload : public QObject {
    Q_OBJECT

public:
    explicit TSignalReload(QObject* parent = nullptr);
    ~TSignalReload() override;

signals:
    void ReloadRequested();

private:
    void ReadSignal();

    QSocketNotifier* notifier = nullptr;
};
