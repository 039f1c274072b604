#pragma once
// The signals that end kelsomctl from outside (Ctrl+C: SIGINT, SIGTERM, SIGHUP), where ending at once
// would do harm: a long run stops at its next safe point instead, and a password prompt gives the
// terminal its echo back before the program ends.

#include <termios.h>

namespace ctl {

// For its life, SIGINT, SIGTERM and SIGHUP are noted instead of ending the program; the handlers
// before it are back when it goes. A run asks stopRequested() at its safe points.
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    bool stopRequested() const;
    // The signal that asked for the stop (0 when none did), and the exit code a shell gives a program
    // ended by it (128 + the signal: 130 for Ctrl+C).
    int signal() const;
    int exitCode() const { return 128 + signal(); }
};

// For its life the terminal on standard input shows nothing that is typed. However the program ends
// meanwhile (the object going, or SIGINT, SIGTERM, SIGHUP or SIGQUIT), the terminal is left as it
// was found; a signal then ends the program as it would have without this object (the same status).
class EchoOff {
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace ctl
