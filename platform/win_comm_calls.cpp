/*
 * Passes the calls of a serial line straight to Win32 through one shared object without state, so
 * the rules of overlapped work stay with the caller.
 */
#include "platform/win_comm_calls.h"

namespace {

class TSystemCommCalls final : public TWinCommCalls {
public:
    HANDLE OpenPort(const wchar_t* file_name) override {
        // A share mode of 0 makes a second open fail while this handle lives. Failure gives
        // INVALID_HANDLE_VALUE, not null.
        return ::CreateFileW(file_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                             nullptr);
    }
    // The leading :: matters here and below: without it the method would call itself.
    BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
    BOOL SetCommState(HANDLE port, DCB* settings) override { return ::SetCommState(port, settings); }
    BOOL GetCommState(HANDLE port, DCB* settings) override { return ::GetCommState(port, settings); }
    BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) override { return ::SetCommTimeouts(port, timeouts); }
    BOOL SetCommMask(HANDLE port, DWORD mask) override { return ::SetCommMask(port, mask); }
    BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue) override {
        return ::SetupComm(port, in_queue, out_queue);
    }
    BOOL PurgeComm(HANDLE port, DWORD flags) override { return ::PurgeComm(port, flags); }
    BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) override {
        return ::ClearCommError(port, errors, status);
    }
    BOOL WaitCommEvent(HANDLE port, DWORD* events, OVERLAPPED* overlapped) override {
        return ::WaitCommEvent(port, events, overlapped);
    }
    // FALSE with ERROR_IO_PENDING means the read is under way; the buffer and the OVERLAPPED must
    // then live until it completes.
    BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) override {
        return ::ReadFile(port, buffer, size, read, overlapped);
    }
    BOOL WriteFile(HANDLE port, const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped) override {
        return ::WriteFile(port, buffer, size, written, overlapped);
    }
    BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override {
        return ::GetOverlappedResult(port, overlapped, transferred, wait);
    }
    // Cancels only what the calling thread itself started on the port.
    BOOL CancelIo(HANDLE port) override { return ::CancelIo(port); }
    DWORD GetLastError() override { return ::GetLastError(); }
};

} // namespace

std::shared_ptr<TWinCommCalls> SystemCommCalls() {
    // Made at the first call, which the language keeps single even among threads.
    static const std::shared_ptr<TWinCommCalls> calls = std::make_shared<TSystemCommCalls>();
    return calls;
}
