#pragma once
// What a command works with: its parsed command line, the output streams and format, and the
// table-engine session of the installation, prepared by the same start-up code as Kelsom's (the
// network control directory, the private directory, the table passwords, the journal's switch) on
// first use, so that --help needs no installation.

#include <QCommandLineParser>
#include <QString>
#include <QTextStream>

#include "Command.h"
#include "RecordWriter.h"
#include "tables/Session.h"

namespace ctl {

// The environment variable that names the program directory when --program-dir does not.
inline constexpr const char* kProgramDirVariable = "KELSOM_PROGRAM_DIR";
// Where the program directory came from: --program-dir, KELSOM_PROGRAM_DIR, or kelsomctl's own.
enum class ProgramDirSource { Option, Environment, Own };

class Invocation {
public:
    Invocation(const Command& command, const QCommandLineParser& parser, const QString& programDir,
               ProgramDirSource source, Format format, QTextStream& out, QTextStream& err);
    // Lets go of the journal (which may hold merge.db open through the session) before the session goes.
    ~Invocation();
    Invocation(const Invocation&) = delete;
    Invocation& operator=(const Invocation&) = delete;

    const Command& command() const { return m_command; }
    const QCommandLineParser& parser() const { return m_parser; }
    // The positional argument of that index (as many as the command declares).
    QString argument(int index) const;
    bool isSet(const QString& option) const { return m_parser.isSet(option); }
    QString value(const QString& option) const { return m_parser.value(option); }

    Format format() const { return m_format; }
    QTextStream& out() { return m_out; }
    QTextStream& err() { return m_err; }
    // A warning on standard error, "kelsomctl: " first.
    void warn(const QString& text);
    // A note for people (aligned text only) on standard error; scripts reading TSV or JSON do not
    // get it.
    void note(const QString& text);

    // Asks question on the terminal ("... [y/N] ") unless --yes was given; true to go on. Without a
    // terminal on standard input and without --yes nobody is there to ask: a bad command line.
    bool confirmed(const QString& question);

    QString programDir() const { return m_programDir; }
    // The installation's session. The first call prepares it: an unrecorded network control
    // directory ends the command (Refusal with kEngineError); start-up warnings go to warn().
    tables::Session& session();

private:
    const Command& m_command;
    const QCommandLineParser& m_parser;
    QString m_programDir;
    ProgramDirSource m_programDirSource;
    Format m_format;
    QTextStream& m_out;
    QTextStream& m_err;
    tables::Session m_session;
    bool m_prepared = false;
};

}  // namespace ctl
