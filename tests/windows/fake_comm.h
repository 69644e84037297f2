#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/win_comm_calls.h"

// A serial port in memory behind the Win32 calls: the test puts bytes and breaks on its line, lets writes go out
// or holds them, and fails calls; the port completes overlapped operations as the system does, through their
// OVERLAPPED and its event. Either it reports events (a port with a driver) or it fails every wait for them, as
// Wine's port on a pseudo-terminal does.
class TFakeComm final : public TWinCommCalls {
public:
    // What the line asked for.
    std::wstring opened_name;
    DCB settings{};
    COMMTIMEOUTS timeouts{};
    DWORD mask = 0;
    bool closed = false;
    int cancels = 0;
    // What the test sets up.
    DWORD open_error = ERROR_SUCCESS;
    bool reports_events = true;
    bool hold_writes = false;
    DWORD write_error = ERROR_SUCCESS;
    // The line's far end.
    std::string output;

    // Bytes arrive on the line.
    void Receive(const std::string& bytes) {
        input += bytes;
        Notice(EV_RXCHAR);
        SatisfyRead();
    }
    // A break arrives on the line.
    void Break() {
        errors |= CE_BREAK;
        Notice(EV_BREAK);
    }
    // The device vanishes: what waits on it fails.
    void Vanish(DWORD error) {
        vanished = error;
        if (wait_op != nullptr) {
            Complete(std::exchange(wait_op, nullptr), false, 0, error);
        }
        if (read_op != nullptr) {
            Complete(std::exchange(read_op, nullptr), false, 0, error);
        }
    }
    // The held write goes out.
    bool ReleaseWrite() {
        if (write_op == nullptr) {
            return false;
        }
        output += held;
        Complete(std::exchange(write_op, nullptr), true, static_cast<DWORD>(held.size()), ERROR_SUCCESS);
        held.clear();
        return true;
    }

    HANDLE OpenPort(const wchar_t* file_name) override {
        opened_name = file_name;
        if (open_error != ERROR_SUCCESS) {
            last_error = open_error;
            return INVALID_HANDLE_VALUE;
        }
        closed = false;
        return kPort;
    }
    BOOL CloseHandle(HANDLE) override {
        closed = true;
        return TRUE;
    }
    BOOL SetCommState(HANDLE, DCB* given) override {
        settings = *given;
        return TRUE;
    }
    BOOL GetCommState(HANDLE, DCB* given) override {
        *given = settings;
        given->DCBlength = sizeof(DCB);
        return TRUE;
    }
    BOOL SetCommTimeouts(HANDLE, COMMTIMEOUTS* given) override {
        timeouts = *given;
        return TRUE;
    }
    BOOL SetCommMask(HANDLE, DWORD events) override {
        mask = events;
        return TRUE;
    }
    BOOL SetupComm(HANDLE, DWORD, DWORD) override { return TRUE; }
    BOOL PurgeComm(HANDLE, DWORD) override {
        input.clear();
        return TRUE;
    }
    BOOL ClearCommError(HANDLE, DWORD* given_errors, COMSTAT* status) override {
        *given_errors = std::exchange(errors, 0);
        if (status != nullptr) {
            *status = COMSTAT{};
            status->cbInQue = static_cast<DWORD>(input.size());
        }
        return TRUE;
    }
    BOOL WaitCommEvent(HANDLE, DWORD* events, OVERLAPPED* overlapped) override {
        Start(overlapped);
        if (!reports_events) {
            Complete(overlapped, false, 0, ERROR_OPERATION_ABORTED); // as Wine does, a moment later
            return Pending();
        }
        if (vanished != ERROR_SUCCESS) {
            Complete(overlapped, false, 0, vanished);
            return Pending();
        }
        wait_op = overlapped;
        wait_events = events;
        return Pending();
    }
    BOOL ReadFile(HANDLE, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) override {
        Start(overlapped);
        read_op = overlapped;
        read_buffer = static_cast<char*>(buffer);
        read_size = size;
        *read = 0;
        if (vanished != ERROR_SUCCESS) {
            Complete(std::exchange(read_op, nullptr), false, 0, vanished);
        } else if (timeouts.ReadIntervalTimeout == MAXDWORD || !input.empty()) {
            SatisfyRead(); // a read that takes what waits ends at once, empty or not
        }
        return Pending();
    }
    BOOL WriteFile(HANDLE, const void* buffer, DWORD size, DWORD*, OVERLAPPED* overlapped) override {
        if (write_error != ERROR_SUCCESS) {
            last_error = write_error;
            return FALSE;
        }
        Start(overlapped);
        const std::string bytes(static_cast<const char*>(buffer), size);
        if (hold_writes) {
            write_op = overlapped;
            held = bytes;
        } else {
            output += bytes;
            Complete(overlapped, true, size, ERROR_SUCCESS);
        }
        return Pending();
    }
    BOOL GetOverlappedResult(HANDLE, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override {
        auto found = results.find(overlapped);
        if (found == results.end() && wait) {
            CancelIo(kPort); // only Close waits for an operation that has not ended
            found = results.find(overlapped);
        }
        if (found == results.end()) {
            last_error = ERROR_IO_INCOMPLETE;
            return FALSE;
        }
        *transferred = found->second.transferred;
        last_error = found->second.error;
        return found->second.error == ERROR_SUCCESS;
    }
    BOOL CancelIo(HANDLE) override {
        ++cancels;
        for (OVERLAPPED** operation : {&wait_op, &read_op, &write_op}) {
            if (*operation != nullptr) {
                Complete(std::exchange(*operation, nullptr), false, 0, ERROR_OPERATION_ABORTED);
            }
        }
        return TRUE;
    }
    DWORD GetLastError() override { return last_error; }

private:
    struct TResultOf {
        DWORD transferred;
        DWORD error;
    };
    // The port's handle: any address the test owns, as the line only hands it back.
    static inline char port_marker = 0;
    static inline const HANDLE kPort = &port_marker;

    void Start(OVERLAPPED* overlapped) {
        results.erase(overlapped);
        ::ResetEvent(overlapped->hEvent);
    }
    BOOL Pending() {
        last_error = ERROR_IO_PENDING;
        return FALSE;
    }
    void Complete(OVERLAPPED* overlapped, bool ok, DWORD transferred, DWORD error) {
        results[overlapped] = {transferred, ok ? ERROR_SUCCESS : error};
        ::SetEvent(overlapped->hEvent);
    }
    void Notice(DWORD event) {
        if (wait_op != nullptr && (mask & event) != 0) {
            *wait_events = event;
            Complete(std::exchange(wait_op, nullptr), true, 0, ERROR_SUCCESS);
        }
    }
    void SatisfyRead() {
        if (read_op == nullptr) {
            return;
        }
        const std::size_t count = std::min<std::size_t>(read_size, input.size());
        std::memcpy(read_buffer, input.data(), count);
        input.erase(0, count);
        Complete(std::exchange(read_op, nullptr), true, static_cast<DWORD>(count), ERROR_SUCCESS);
    }

    std::string input;
    DWORD errors = 0;
    DWORD vanished = ERROR_SUCCESS;
    DWORD last_error = ERROR_SUCCESS;
    OVERLAPPED* wait_op = nullptr;
    DWORD* wait_events = nullptr;
    OVERLAPPED* read_op = nullptr;
    char* read_buffer = nullptr;
    DWORD read_size = 0;
    OVERLAPPED* write_op = nullptr;
    std::string held;
    std::map<OVERLAPPED*, TResultOf> results;
};
