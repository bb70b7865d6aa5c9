/*
 * Records SIGINT or SIGTERM in a flag from the handler and lets the program poll it; nothing is
 * caught until catch_interrupts has run.
 */
#include "host/interrupt.h"

#include <csignal>

namespace vedover::host {

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void record_signal(int signal) { caught = signal; }

}  // namespace

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = record_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interrupt_signal() { return caught; }

}  // namespace vedover::host
