#pragma once
// The program's run, from the network control directory check to the end of the main window: what
// Kelsom's entry does with the configuration of programDir.

#include <QString>

class QApplication;

namespace startup {

// Checks the network control directory (ending at once when none is recorded), prepares the
// table-engine session, creates and shows the one main window and runs until it closes. F1 opens the
// help of the window in front. Returns the program's exit code.
int RunProgram(QApplication& app, const QString& programDir);

}  // namespace startup
