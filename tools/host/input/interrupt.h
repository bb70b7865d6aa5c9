// SPDX-License-Identifier: BSD-2-Clause
// Stopping at a frame boundary on SIGINT or SIGTERM: the handler only records the
// signal; the decode loop looks at it between frames and ends the output properly.
#pragma once

namespace vedover::host {

// Installs the handlers for SIGINT and SIGTERM, without SA_RESTART, so that a read
// waiting on a slow input returns.
void catch_interrupts();
// The signal caught so far, or 0.
int interrupt_signal();
// Waits until `fd` has something to read (or its end); false when an interrupt is caught
// first. The signals are blocked while the flag is looked at and let through only inside
// the wait, so one arriving between the two cannot be missed.
bool wait_readable(int fd);
// The exit status that reports `signal`: 128 + its number (130 SIGINT, 143 SIGTERM).
inline int interrupt_status(int signal) { return 128 + signal; }

}  // namespace vedover::host
