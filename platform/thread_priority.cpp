#include "platform/thread_priority.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

void YieldCurrentThreadToOthers() {
#ifdef Q_OS_WIN
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    // On Linux a nice value belongs to a thread, named by its thread id; 10 lets a thread of nice 0 that becomes
    // ready take the processor at once.
    constexpr int kNice = 10;
    const auto thread_id = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread_id, kNice);
#endif
}
