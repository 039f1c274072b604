#pragma once
// Helpers of the kelsomctl tests: running the built program as a child process on an installation,
// twin installations (the same sample office, only the passwords differ) so that a change made by
// kelsomctl on one can be compared with the same change made through Kelsom's windows on the other,
// and snapshots of tables and journal entries to compare.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "QStringPrinter.h"
#include "UsersTestSupport.h"

struct CtlRun {
    int exitCode = -1;  // -1: did not finish, -2: crashed
    QString out;
    QString err;
};

// Runs kelsomctl with --program-dir root (unless root is empty or the arguments name a program
// directory themselves), then the arguments, input on its standard input (then closed), to its end.
CtlRun runKelsomctl(const QString& root, const QStringList& arguments, const QByteArray& input = {});

// Runs kelsomctl with --program-dir root, then the arguments, on a terminal of its own (a pseudo
// terminal): each time the terminal shows the next prompt, the next answer is typed. screen is all
// that the terminal showed, echo included.
struct TerminalRun {
    int exitCode = -1;
    QByteArray screen;
};
TerminalRun runOnTerminal(const QString& root, const QStringList& arguments,
                          const QList<QPair<QByteArray, QByteArray>>& promptsAndAnswers);

// kelsomctl with --program-dir root and the arguments on a terminal of its own, driven step by step:
// wait for text on the screen, type, send a signal, look at the terminal's settings.
class TerminalSession {
public:
    TerminalSession(const QString& root, const QStringList& arguments);
    ~TerminalSession();  // ends the program if it still runs
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Reads what the terminal shows until it holds text (true) or the program ends or 10 s pass.
    bool waitFor(const QByteArray& text);
    void type(const QByteArray& text);
    void signal(int signal);
    // Whether the terminal echoes what is typed; waitEchoOff waits up to 5 s for it to stop.
    bool echoes() const;
    bool waitEchoOff();
    // Waits for the end: the exit code, or minus the signal that ended the program.
    int finish();
    const QByteArray& screen() const { return m_screen; }

private:
    int m_fd = -1;
    int m_pid = -1;
    QByteArray m_screen;
};

// Runs kelsomctl without --program-dir, with the environment variable name set to value (unset when
// value is null), on empty standard input.
CtlRun runKelsomctlWithEnvironment(const QStringList& arguments, const QString& name, const QString& value);

// What kelsomctl writes to standard error for a message of its own: every line after "kelsomctl: ".
QString ctlMessage(const QString& text);

// The tiny sample office with merge.db, seen at a fixed moment, so that two installations hold the
// same records.
quillsim::CreateOptions twinOffice();

// Every record of each table (see readTable), by table name.
using Snapshot = QMap<QString, QList<QVariantMap>>;
Snapshot snapshot(tables::Session& session, const QStringList& tableNames);
// The tables that user maintenance changes, and the journal ("merge").
QStringList userMaintenanceTables();

// The fields that differ between two lists of records, record by record, as text: empty when equal.
QString differences(const QList<QVariantMap>& a, const QList<QVariantMap>& b);

// merge.db's entries without their time stamps (dateGMT, time), which differ from run to run.
QList<QVariantMap> journalRows(tables::Session& session);

// The same changes through Kelsom's windows, on the installation's session: Add (a supervisor, as
// every new user), Modify, Delete answered Yes, and the main window's close (sweep and backup).
void addInWindow(TestInstallation& inst, const QString& who, const QString& fullName, const QString& password);
void modifyInWindow(TestInstallation& inst, const QString& who, const QString& fullName, const QString& password);
void deleteInWindow(TestInstallation& inst, const QString& who);
void closeMainWindow(TestInstallation& inst);

// kelsomctl tests reset the program-wide journal state and clock like the window tests.
class KelsomctlTest : public WindowTest {};
