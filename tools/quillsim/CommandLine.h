#pragma once
// The `quillsim` command line: parses the arguments (without the program name), runs the command
// and returns the exit code: 0 done, 1 the command failed (its message on err), 2 bad arguments.

#include <QStringList>
#include <QTextStream>

namespace quillsim {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int RunCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);

// How `hold` waits once the table is open: for the given seconds, or (seconds < 0) until the
// standard input ends.
void WaitWhileHolding(int seconds);

}  // namespace quillsim
