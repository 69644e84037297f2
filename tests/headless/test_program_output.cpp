// The program's output over pipes the test reads when it likes: a line never waits for the reader, exchange lines
// beyond the bound are dropped and counted in one line where they are missing, every other line arrives, and the
// end of the program does not wait for a reader that takes nothing.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include "headless/program_output.h"

namespace {

using namespace std::chrono_literals;
using TStream = TProgramOutput::TStream;
using TKind = TProgramOutput::TKind;

// A pipe whose read end the test holds; the write end goes to the output under test. Windows's anonymous pipe
// (_pipe, with a buffer as large as Linux's) has no poll(): the read end is peeked at until bytes wait.
class TPipe {
public:
#ifdef _WIN32
    TPipe() { EXPECT_EQ(::_pipe(fds, 65536, _O_BINARY | _O_NOINHERIT), 0); }
#else
    TPipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
#endif
    ~TPipe() {
#ifdef _WIN32
        // The read end first: a writer still waiting for room in the pipe then fails, where closing the write end
        // first would wait for that writer (the C runtime holds a descriptor's lock during a write).
        Close(fds[0]);
        CloseWriteEnd();
#else
        CloseWriteEnd();
        Close(fds[0]);
#endif
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;

    int WriteEnd() const { return fds[1]; }
    // A second descriptor of the write end, the caller's to close; -1 when none could be had.
#ifdef _WIN32
    int DuplicateWriteEnd() const { return ::_dup(fds[1]); }
#else
    int DuplicateWriteEnd() const { return ::fcntl(fds[1], F_DUPFD_CLOEXEC, 0); }
#endif
    void CloseWriteEnd() {
        if (fds[1] >= 0) {
            Close(fds[1]);
            fds[1] = -1;
        }
    }
    // Reads until the text holds the wanted text or nothing comes for a second; gives all read so far.
    const std::string& ReadUntil(const std::string& wanted) {
        while (text.find(wanted) == std::string::npos) {
            if (!Readable(1000)) {
                break;
            }
            char buffer[65536];
#ifdef _WIN32
            const int got = ::_read(fds[0], buffer, sizeof buffer);
#else
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
#endif
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    static void Close(int fd) {
#ifdef _WIN32
        ::_close(fd);
#else
        ::close(fd);
#endif
    }

private:
    // True when bytes wait on the read end or the write end has closed, within the wait.
    bool Readable(int wait_msecs) const {
#ifdef _WIN32
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fds[0]));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_msecs);
        do {
            DWORD waiting = 0;
            if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) {
                return true; // a failed peek is a closed write end: the read sees the end
            }
            ::Sleep(5);
        } while (std::chrono::steady_clock::now() < until);
        return false;
#else
        pollfd readable{fds[0], POLLIN, 0};
        return ::poll(&readable, 1, wait_msecs) > 0;
#endif
    }

    int fds[2] = {-1, -1};
    std::string text;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::string ExchangeLine(int number) {
    return "1 (12:00:00.000) Send: " + std::to_string(number) + std::string(60, '.') + '\n';
}

TEST(ProgramOutput, TheDroppedLinesLineSaysHowMany) {
    const struct {
        std::uint64_t count;
        const char* line;
    } cases[] = {
        {1, "1 exchange line dropped: the output was not read.\n"},
        {2, "2 exchange lines dropped: the output was not read.\n"},
        {1234, "1234 exchange lines dropped: the output was not read.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TProgramOutput::DroppedLine(c.count), c.line);
    }
}

// A reader that reads nothing for a while: putting never waits, the exchange lines that did not fit are one count
// in their place, and no other line is lost however much waits.
TEST(ProgramOutput, ANeverReadPipeHoldsNothingBackAndLosesOnlyExchangeLinesCountedWhereTheyAreMissing) {
    TPipe pipe;
    constexpr std::size_t kBound = std::size_t{32} * 1024;
    constexpr int kExchangeLines = 20000;
    constexpr int kMessageEvery = 1000;
    TProgramOutput output(pipe.WriteEnd(), pipe.WriteEnd(), "<4>", kBound);
    const auto began = std::chrono::steady_clock::now();
    for (int k = 0; k < kExchangeLines; ++k) {
        output.PutLines(TStream::Out, {ExchangeLine(k)}, TKind::Exchange);
        if (k % kMessageEvery == 0) {
            output.Put(TStream::Errors, "message " + std::to_string(k) + '\n', TKind::Message);
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s) << "a line waited for the reader";

    const std::string& text = pipe.ReadUntil("message " + std::to_string(kExchangeLines - kMessageEvery) + '\n');
    const std::string notice_end = " exchange lines dropped: the output was not read.\n";
    pipe.ReadUntil(notice_end);
    ASSERT_TRUE(output.Finish(5s));
    pipe.CloseWriteEnd();
    pipe.ReadUntil("\x01"); // to the end

    // Each count stands exactly where its lines are missing: the next line written is the one after them.
    int next_exchange = 0;
    int next_message = 0;
    int written = 0;
    int gaps = 0;
    for (const std::string& line : Lines(text)) {
        if (line.starts_with("1 (")) {
            ASSERT_EQ(line + '\n', ExchangeLine(next_exchange)) << "an exchange line out of its place";
            ++next_exchange;
            ++written;
        } else if (line.starts_with("message ")) {
            EXPECT_EQ(line, "message " + std::to_string(next_message));
            next_message += kMessageEvery;
        } else {
            ASSERT_TRUE(line.starts_with("<4>")) << line;
            const std::uint64_t dropped = std::stoull(line.substr(3));
            EXPECT_EQ(line.substr(3) + '\n', TProgramOutput::DroppedLine(dropped));
            next_exchange += static_cast<int>(dropped);
            ++gaps;
        }
    }
    EXPECT_EQ(next_message, kExchangeLines) << "a message was lost";
    EXPECT_EQ(next_exchange, kExchangeLines);
    EXPECT_GE(gaps, 1);
    // What was written fitted in the bound and the pipe's own buffer; no more.
    EXPECT_LE(static_cast<std::size_t>(written) * ExchangeLine(0).size(), kBound + std::size_t{1024} * 1024);
    EXPECT_LT(written, kExchangeLines / 2);
}

// Once the output has drained, exchange lines are taken again, after the count of those that were not.
TEST(ProgramOutput, ExchangeLinesAreTakenAgainOnceTheOutputHasDrained) {
    TPipe pipe;
    constexpr std::size_t kBound = 4096;
    TProgramOutput output(pipe.WriteEnd(), pipe.WriteEnd(), "", kBound);
    std::vector<std::string> burst;
    burst.reserve(3000);
    for (int k = 0; k < 3000; ++k) {
        burst.push_back(ExchangeLine(k));
    }
    output.PutLines(TStream::Out, burst, TKind::Exchange);
    const std::string& text = pipe.ReadUntil(" dropped: the output was not read.\n");
    output.PutLines(TStream::Out, {ExchangeLine(5000)}, TKind::Exchange);
    pipe.ReadUntil(ExchangeLine(5000));
    ASSERT_TRUE(output.Finish(5s));
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back() + '\n', ExchangeLine(5000));
    const std::string& count = lines[lines.size() - 2];
    const std::size_t written = lines.size() - 2;
    EXPECT_EQ(count + '\n', TProgramOutput::DroppedLine(3000 - written));
}

// The lines of the two streams keep their order when both go to one file (one descriptor for both, or two of one
// file as a shell's "2>&1" gives), and each goes to its own otherwise.
TEST(ProgramOutput, TwoStreamsOnOneFileKeepTheirOrder) {
    TPipe shared;
    TPipe duplicated;
    TPipe out, errors;
    const int second_end = duplicated.DuplicateWriteEnd();
    ASSERT_GE(second_end, 0);
    {
        TProgramOutput one_file(shared.WriteEnd(), shared.WriteEnd(), "");
        TProgramOutput two_descriptors(duplicated.WriteEnd(), second_end, "");
        TProgramOutput two_files(out.WriteEnd(), errors.WriteEnd(), "");
        for (TProgramOutput* output : {&one_file, &two_descriptors, &two_files}) {
            for (int k = 0; k < 100; ++k) {
                output->Put(k % 2 == 0 ? TStream::Out : TStream::Errors, std::to_string(k) + '\n',
                            k % 3 == 0 ? TKind::Exchange : TKind::Message);
            }
        }
    }
    std::string all, evens, odds;
    for (int k = 0; k < 100; ++k) {
        all += std::to_string(k) + '\n';
        (k % 2 == 0 ? evens : odds) += std::to_string(k) + '\n';
    }
    TPipe::Close(second_end);
    EXPECT_EQ(shared.ReadUntil(all), all);
#ifdef _WIN32
    // Windows gives no file identity that the output could compare (program_output.cpp): two descriptors of one file
    // are two outputs there, each stream in its own order.
    std::string even_lines, odd_lines;
    for (const std::string& line : Lines(duplicated.ReadUntil(all))) {
        (std::stoi(line) % 2 == 0 ? even_lines : odd_lines) += line + '\n';
    }
    EXPECT_EQ(even_lines, evens);
    EXPECT_EQ(odd_lines, odds);
#else
    EXPECT_EQ(duplicated.ReadUntil(all), all);
#endif
    EXPECT_EQ(out.ReadUntil(evens), evens);
    EXPECT_EQ(errors.ReadUntil(odds), odds);
}

// The program's end waits for a reader only while it reads.
TEST(ProgramOutput, TheEndDoesNotWaitForAReaderThatTakesNothing) {
    // The writer left waiting then meets a pipe without a reader: a failed write, not the end of the tests. (Windows
    // has no such signal: the write just fails.)
#ifdef SIGPIPE
    ::signal(SIGPIPE, SIG_IGN);
#endif
    TPipe pipe;
    TProgramOutput output(pipe.WriteEnd(), pipe.WriteEnd(), "");
    const std::string block(100000, 'x');
    for (int k = 0; k < 20; ++k) {
        output.Put(TStream::Out, block + '\n', TKind::Message);
    }
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(output.Finish(300ms));
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
}

} // namespace
