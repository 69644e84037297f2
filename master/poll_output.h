#pragma once

#include <cstdio>
#include <memory>

#include "master/poller.h"

// Where the poll command's output goes: each exchange as it ends, and the summary once at the end.
class IPollOutput {
public:
    virtual ~IPollOutput() = default;
    virtual void Exchanged(const TExchangeReport& report, const TPoller& poller) = 0;
    virtual void Summary(const TPoller& poller) = 0;
};

// True when the stream is a terminal, which gets the table redrawn in place.
bool IsTerminal(std::FILE* stream);

// The table, redrawn in place with ANSI cursor moves after each exchange; the summary below it.
class TTableOutput : public IPollOutput {
public:
    explicit TTableOutput(std::FILE* stream) : out(stream) {}
    void Exchanged(const TExchangeReport& report, const TPoller& poller) override;
    void Summary(const TPoller& poller) override;

private:
    std::FILE* out;
    qsizetype drawn_lines = 0;
};

// One line of text per exchange; the summary as lines of text.
class TLineOutput : public IPollOutput {
public:
    explicit TLineOutput(std::FILE* stream) : out(stream) {}
    void Exchanged(const TExchangeReport& report, const TPoller& poller) override;
    void Summary(const TPoller& poller) override;

private:
    std::FILE* out;
};

// One JSON object per line for each exchange; the summary as a last object of kind "summary".
class TJsonOutput : public IPollOutput {
public:
    explicit TJsonOutput(std::FILE* stream) : out(stream) {}
    void Exchanged(const TExchangeReport& report, const TPoller& poller) override;
    void Summary(const TPoller& poller) override;

private:
    std::FILE* out;
};

// JSON when asked for; otherwise the table on a terminal and lines of text anywhere else.
std::unique_ptr<IPollOutput> ChooseOutput(bool json, std::FILE* stream);
