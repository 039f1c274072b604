#pragma once
// How kelsomctl ends, and the two exceptions by which a command ends early: a refusal (a check of the
// windows failed, nothing was written) and a bad command line. Engine errors end a command as
// tables::EngineError and are sorted into "a table in use or locked" and everything else.

#include <QString>
#include <QTextStream>
#include <exception>
#include <stdexcept>

namespace ctl {

enum ExitCode : int {
    kDone = 0,
    kRefused = 1,         // a check failed; the message is on standard error; nothing was written
    kBadCommandLine = 2,  // unknown command or option, missing or surplus argument, bad value
    kTableInUse = 3,      // a table is in use by another program or workstation, or a record is locked
    kEngineError = 4,     // any other error of the table engine or the installation
};

// A check refused the request. message is the text the window shows for the same refusal.
class Refusal : public std::runtime_error {
public:
    explicit Refusal(const QString& message, int exitCode = kRefused)
        : std::runtime_error("refused"), m_message(message), m_exitCode(exitCode) {}
    const QString& message() const { return m_message; }
    int exitCode() const { return m_exitCode; }

private:
    QString m_message;
    int m_exitCode;
};

// The command line cannot be run as given.
class BadCommandLine : public std::runtime_error {
public:
    explicit BadCommandLine(const QString& message) : std::runtime_error("bad command line"), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// kTableInUse for a failure the engine reported as a table or record held by another program or
// workstation (EngineError::isHeldElsewhere(), carried by the flows' outcomes as heldElsewhere);
// kEngineError for every other failure. Decided from the error's kind, never from its wording.
int exitCodeOfFailure(bool heldElsewhere);

// The exit code for an exception that ended a command, and the text to write for it.
int exitCodeOf(const std::exception& error);

// Writes a message of kelsomctl's own to err (standard error): every line of it starts with
// "kelsomctl: ", so that it stands out from the program's output and from other programs' messages.
void writeMessage(QTextStream& err, const QString& text);

}  // namespace ctl
