#pragma once

#include <cstdio>

#include "master/master_options.h"

// talven_master poll: opens the ports, polls until the count of rounds is done or SIGINT/SIGTERM, prints each
// exchange and the summary on out and what went wrong on err. Gives 0 when every request got a valid reply, 1
// otherwise and when a port cannot be opened or vanishes. Needs a QCoreApplication.
int RunPoll(const TPollOptions& options, std::FILE* out, std::FILE* err);
