/*
 * Runs a program as a child process for the lifetime of an object and reads CPU run times from
 * /proc. The constructor prepares the argument and environment lists, forks, and lets the child
 * replace itself with the program; the destructor ends and reaps it. The run time functions are
 * independent of the class and work from process and thread ids alone, so they need the process to
 * be still there.
 */
#include "benchmarks/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The texts as exec takes them: pointers into the strings, a null pointer last.
std::vector<char*> ExecList(const std::vector<std::string>& texts) {
    // The list owns nothing: the strings must outlive it and stay unchanged until exec has used
    // it.
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        list.push_back(const_cast<char*>(text.c_str()));
    }
    list.push_back(nullptr);
    return list;
}

std::vector<std::string> Environment(const std::string& config_home) {
    const std::string_view setting = "XDG_CONFIG_HOME=";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited setting is left out when a new one will be added, so the child never sees
        // two entries for the same variable.
        if (config_home.empty() || !std::string_view(*entry).starts_with(setting)) {
            environment.emplace_back(*entry);
        }
    }
    if (!config_home.empty()) {
        environment.push_back(std::string(setting) + config_home);
    }
    return environment;
}

// Yields 0 when the file cannot be opened, as for a thread that has already ended.
std::int64_t RunNanosOf(const std::string& schedstat_path) {
    std::ifstream stat(schedstat_path);
    long long nanos = 0;
    stat >> nanos;
    return nanos;
}

} // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& arguments, const std::string& config_home, int cpu) {
    // Everything the child needs is made before the fork: between fork and exec it only pins itself and points its
    // output elsewhere.
    const std::vector<std::string> environment = Environment(config_home);
    const std::vector<char*> argument_list = ExecList(arguments);
    const std::vector<char*> variables = ExecList(environment);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpu >= 0) {
        CPU_SET(cpu, &set);
    }
    // If fork fails, pid is -1 and the object simply holds no child.
    pid = ::fork();
    if (pid == 0) {
        // The affinity mask survives exec and is inherited by new threads, so setting it here
        // covers the whole program.
        if (cpu >= 0) {
            ::sched_setaffinity(0, sizeof set, &set);
        }
        std::freopen("/dev/null", "w", stdout);
        ::execve(argument_list[0], argument_list.data(), variables.data());
        // Reached only if execve failed. _Exit skips exit handlers and the flushing of stdio
        // buffers copied from the parent, which would otherwise be run or written twice.
        std::_Exit(127);
    }
}

TChildProcess::~TChildProcess() {
    // The guard matters after a failed fork: kill with -1 would signal every process this one may
    // signal.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

std::int64_t ProcessRunNanos(pid_t pid) {
    std::int64_t total = 0;
    std::error_code error;
    // With the error code, a process that is gone gives an empty listing and a total of 0 instead
    // of an exception on opening.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        total += RunNanosOf(task.path().string() + "/schedstat");
    }
    return total;
}

std::int64_t ThreadRunNanos(pid_t pid, pid_t tid) {
    return RunNanosOf("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
}
