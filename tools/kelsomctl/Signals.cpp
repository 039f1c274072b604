#include "Signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

namespace ctl {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kEchoSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t g_stopSignal = 0;

void noteStop(int signal) {
    g_stopSignal = signal;
}

// The terminal's settings while echo is off, for the handler; only async-signal-safe calls there.
termios g_savedTerminal{};
volatile sig_atomic_t g_echoOff = 0;

void restoreAndEnd(int signal) {
    if (g_echoOff)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    // Ends the program by the same signal, so that the caller sees the usual status. Blocked while
    // its handler runs, it is delivered once the handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

struct sigaction g_stopSaved[std::size(kStopSignals)];
struct sigaction g_echoSaved[std::size(kEchoSignals)];

template <size_t N>
void install(const int (&signals)[N], struct sigaction (&saved)[N], void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : signals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < N; ++i) ::sigaction(signals[i], &action, &saved[i]);
}

template <size_t N>
void restore(const int (&signals)[N], const struct sigaction (&saved)[N]) {
    for (size_t i = 0; i < N; ++i) ::sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace

StopRequests::StopRequests() {
    g_stopSignal = 0;
    install(kStopSignals, g_stopSaved, noteStop);
}

StopRequests::~StopRequests() {
    restore(kStopSignals, g_stopSaved);
}

bool StopRequests::stopRequested() const {
    return g_stopSignal != 0;
}

int StopRequests::signal() const {
    return g_stopSignal;
}

EchoOff::EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return;
    // The handlers first, and the mark that they restore the terminal set before echo goes off: a
    // signal that arrives once the terminal has stopped echoing, but before the call that stopped it
    // returned, must still find the mark. Restoring the saved settings before they changed is harmless.
    install(kEchoSignals, g_echoSaved, restoreAndEnd);
    termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    g_echoOff = 1;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
        g_echoOff = 0;
        restore(kEchoSignals, g_echoSaved);
    }
}

EchoOff::~EchoOff() {
    if (!g_echoOff)
        return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    g_echoOff = 0;
    restore(kEchoSignals, g_echoSaved);
}

}  // namespace ctl
