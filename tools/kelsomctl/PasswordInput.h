#pragma once
// Reading a password: from standard input, never from an argument, so it shows in no process list and
// no shell history. A new password (users add / users modify) is typed twice without echo on a
// terminal, under the labels of Kelsom's password dialog; from a pipe or a file it is the first line,
// taken as both entries. What is read then goes through the password dialog's own steps (lower case,
// trailing blanks and control characters removed, the checks and their messages). A password that
// proves who the administrator is (force-off) is read once.

#include <QString>
#include <optional>

class QTextStream;

namespace ctl {

// Reads and checks the password. A refused password ends the command with the dialog's message
// (Refusal); the message never holds the password. prompts goes to the terminal's user.
QString readNewPassword(QTextStream& prompts);

// Reads an existing password once: typed without echo after label on a terminal, else the first line
// (without a carriage return left by a DOS line end). nullopt when standard input ends before any
// character. The text is returned as typed; the password never goes to prompts.
std::optional<QString> readPassword(QTextStream& prompts, const QString& label);

// True when standard input is a terminal.
bool stdinIsTerminal();

// One line typed on the terminal (with echo), e.g. the answer to a question; empty at end of input.
QString readAnswer();

}  // namespace ctl
