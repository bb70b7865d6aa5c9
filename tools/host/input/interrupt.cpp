// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/interrupt.h"

#include <cerrno>
#include <csignal>
#include <poll.h>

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

bool wait_readable(int fd) {
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    pollfd p{fd, POLLIN, 0};
    // A signal other than the two restarts the wait. Any other ppoll failure leaves the loop and
    // returns true, so the caller's read meets the problem.
    while (caught == 0 && ppoll(&p, 1, nullptr, &before) < 0 && errno == EINTR) {
    }
    // A signal left pending while blocked is delivered as the mask is restored, so the test below
    // still sees it.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return caught == 0;
}

}  // namespace vedover::host
