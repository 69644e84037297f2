#pragma once

#include <memory>

#include <windows.h>

// The Win32 calls a serial line makes on its port, one virtual function each with the system's own parameters and
// results, so that a test can stand in for a port that the system (or Wine) cannot give it. The system's form
// passes every call straight on; its error is the thread's last error, as after the call itself.
class TWinCommCalls {
public:
    virtual ~TWinCommCalls() = default;

    // CreateFileW for reading and writing, not shared, overlapped.
    virtual HANDLE OpenPort(const wchar_t* file_name) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual BOOL SetCommState(HANDLE port, DCB* settings) = 0;
    virtual BOOL GetCommState(HANDLE port, DCB* settings) = 0;
    virtual BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) = 0;
    virtual BOOL SetCommMask(HANDLE port, DWORD mask) = 0;
    virtual BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue) = 0;
    virtual BOOL PurgeComm(HANDLE port, DWORD flags) = 0;
    virtual BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) = 0;
    virtual BOOL WaitCommEvent(HANDLE port, DWORD* events, OVERLAPPED* overlapped) = 0;
    virtual BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) = 0;
    virtual BOOL WriteFile(HANDLE port, const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped) = 0;
    virtual BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) = 0;
    virtual BOOL CancelIo(HANDLE port) = 0;
    virtual DWORD GetLastError() = 0;
};

// The system's own calls.
std::shared_ptr<TWinCommCalls> SystemCommCalls();
