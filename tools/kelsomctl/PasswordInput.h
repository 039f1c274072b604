#pragma once
// Reading a password for users add / users modify: from standard input, never from an argument, so it
// shows in no process list and no shell history. From a terminal it is typed twice without echo,
// under the labels of Kelsom's password dialog; from a pipe or a file it is the first line, taken as
// both entries. What is read then goes through the password dialog's own steps (lower case, trailing
// blanks and control characters removed, the checks and their messages).

#include <QString>

class QTextStream;

namespace ctl {

// Reads and checks the password. A refused password ends the command with the dialog's message
// (Refusal); the message never holds the password. prompts goes to the terminal's user.
QString readNewPassword(QTextStream& prompts);

// True when standard input is a terminal.
bool stdinIsTerminal();

// One line typed on the terminal (with echo), e.g. the answer to a question; empty at end of input.
QString readAnswer();

}  // namespace ctl
