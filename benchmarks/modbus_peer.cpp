#include "benchmarks/modbus_peer.h"

#include <cerrno>
#include <stdexcept>

#include <modbus/modbus-rtu.h>
#include <pthread.h>
#include <unistd.h>

#include "module/codec.h"

TModbusPeer::TModbusPeer(const std::string& device) {
    ctx = modbus_new_rtu(device.c_str(), 57600, 'N', 8, 1);
    if (ctx == nullptr) {
        throw std::runtime_error("modbus_new_rtu: " + std::string(modbus_strerror(errno)));
    }
    modbus_set_slave(ctx, 1);
    // A pseudo-terminal has no modem lines: RTS is left alone, as on a plain RS-232 port.
    modbus_rtu_set_serial_mode(ctx, MODBUS_RTU_RS232);
    modbus_rtu_set_rts(ctx, MODBUS_RTU_RTS_NONE);
    // While idle, wake every 100 ms to look at the stop flag. Within a request the byte time-out of 0.5 s
    // (its default) never comes into play: the master writes each request in one piece.
    modbus_set_indication_timeout(ctx, 0, 100000);
    if (modbus_connect(ctx) != 0) {
        const std::string reason = modbus_strerror(errno);
        modbus_free(ctx);
        throw std::runtime_error("modbus_connect " + device + ": " + reason);
    }
    mapping = modbus_mapping_new(0, 0, kRegisterCount, 0);
    for (int i = 0; i < kRegisterCount; ++i) {
        mapping->tab_registers[i] = RegisterValue(i);
    }
    server = std::thread([this] { Serve(); });
}

TModbusPeer::~TModbusPeer() {
    Stop();
    if (server.joinable()) {
        server.join();
    }
    modbus_mapping_free(mapping);
    modbus_close(ctx);
    modbus_free(ctx);
}

clockid_t TModbusPeer::ServerCpuClock() {
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(server.native_handle(), &clock);
    return clock;
}

void TModbusPeer::Stop() {
    stopping = true;
}

pid_t TModbusPeer::ServerTid() const {
    while (server_tid.load() == 0) {
        std::this_thread::yield();
    }
    return server_tid.load();
}

void TModbusPeer::Serve() {
    server_tid = ::gettid();
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stopping) {
        const int length = modbus_receive(ctx, query);
        if (length > 0) {
            modbus_reply(ctx, query, length, mapping);
        } else if (length < 0 && errno != ETIMEDOUT) {
            // A bad frame is dropped as a real slave drops it; a hung-up line ends the service.
            if (errno == EIO || errno == EBADF) {
                return;
            }
        }
    }
}

std::string TModbusPeer::Request() {
    ByteString request("\x01\x03\x00\x00\x00\x10", 6);
    AddCRC(request);
    return request;
}

std::string TModbusPeer::ExpectedReply() {
    ByteString reply("\x01\x03", 2);
    reply.push_back(static_cast<char>(kRegisterCount * 2));
    for (int i = 0; i < kRegisterCount; ++i) {
        reply.push_back(static_cast<char>(RegisterValue(i) >> 8)); // registers go high byte first
        reply.push_back(static_cast<char>(RegisterValue(i) & 0xFF));
    }
    AddCRC(reply);
    return reply;
}
