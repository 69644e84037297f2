#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the thread that made the object: the handler only writes a byte to
// a socket pair, and the event loop reads it.
class TSignalStop : public QObject {
    Q_OBJECT

public:
    explicit TSignalStop(QObject* parent = nullptr);
    ~TSignalStop() override;

signals:
    void StopRequested(int signal_number);

private:
    void ReadSignal();

    QSocketNotifier* notifier = nullptr;
};
