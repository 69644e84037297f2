#pragma once

#include <atomic>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/types.h>
#include <time.h>

#include <modbus/modbus.h>

// The measuring stick: a libmodbus RTU slave (address 1) on its own thread, answering reads of 16 holding
// registers on the given serial device.
class TModbusPeer {
public:
    static constexpr int kRegisterCount = 16;

    explicit TModbusPeer(const std::string& device);
    ~TModbusPeer();
    TModbusPeer(const TModbusPeer&) = delete;
    TModbusPeer& operator=(const TModbusPeer&) = delete;

    // The read-holding-registers request the master sends, and the 37-byte reply the peer must give.
    static std::string Request();
    static std::string ExpectedReply();
    static unsigned short RegisterValue(int index) { return static_cast<unsigned short>(0x1100 + index * 0x0101); }

    // The CPU-time clock of the serving thread.
    clockid_t ServerCpuClock();
    pthread_t ServerThread() { return server.native_handle(); }
    // The serving thread's id in the system (its /proc/self/task entry); waits for the thread to begin.
    pid_t ServerTid() const;

    // Lets the serving thread end; it leaves at its next request or when the line hangs up.
    void Stop();

private:
    void Serve();

    modbus_t* ctx = nullptr;
    modbus_mapping_t* mapping = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<pid_t> server_tid{0};
    std::thread server;
};
