#pragma once
// The network control directory check made before anything else at start-up: the directory that every
// copy of Kelsom and of the host application uses for its lock files is recorded in NETDIR.INI (found by
// the installation's look-up: beside the program first); when it is not, the administrator is offered
// the "netdir" program beside the program, which records it.

#include <QString>
#include <functional>

class InstallLocations;

namespace startup {

// How the check talks to the outside: the Yes/No question (an information box without sound) and the
// start of a program that runs on without being waited for. Tests script both.
struct NetDirPrompt {
    std::function<bool(const QString& question)> askYesNo;
    std::function<void(const QString& program)> startDetached;
};

// The real prompt: the information box of the message-box service and a detached process start.
NetDirPrompt DefaultNetDirPrompt();

// Reads "NetDir" of section "Options" in the NETDIR.INI that the look-up finds into directory (default
// "xx"); drops one trailing "/". Answers false, after asking whether to run netdir (and starting it on
// Yes), when the value is "xx" or blank.
bool CheckNetDir(const InstallLocations& places, QString& directory, const NetDirPrompt& prompt);
// The same for the places of a program in programDir.
bool CheckNetDir(const QString& programDir, QString& directory, const NetDirPrompt& prompt);

// The same for the running program: its own directory and the real prompt.
bool CheckNetDir(QString& directory);

}  // namespace startup
