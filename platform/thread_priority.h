#pragma once

// Lets the calling thread give way to the program's other threads when they compete for a processor: the window's
// thread calls it once its module hosts run, so that painting or a long log never keeps a reply waiting for the
// scheduler's next tick. Threads the caller makes afterwards inherit it. Harmless when the system refuses.
void YieldCurrentThreadToOthers();
