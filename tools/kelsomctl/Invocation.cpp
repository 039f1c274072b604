/*
 * Carries one command's call: the parsed command line, the output streams and format, and a table
 * session that session() prepares on its first call, so commands that never touch tables need no
 * installation. Preparation checks the network control directory, sets the session identity, runs
 * the shared start-up and starts the journal. Start-up warnings go through warn(). Once
 * preparation has finished, the destructor resets the journal state and its warning handler before
 * the m_session member is destroyed.
 */
#include "Invocation.h"

#include "ExitCode.h"
#include "PasswordInput.h"
#include "common/Journal.h"
#include "common/Locations.h"
#include "startup/Getnetdr.h"
#include "startup/StartUp.h"
#include "users/JournalSwitch.h"

namespace ctl {

Invocation::Invocation(const Command& command, const QCommandLineParser& parser, const QString& programDir,
                       ProgramDirSource source, Format format, QTextStream& out, QTextStream& err)
    : m_command(command),
      m_parser(parser),
      m_programDir(programDir),
      m_programDirSource(source),
      m_format(format),
      m_out(out),
      m_err(err) {}

Invocation::~Invocation() {
    // Only a prepared session has started the journal and set its warning handler, so only then
    // are they reset. The destructor body runs before m_session is destroyed.
    if (m_prepared) {
        ResetJournalState();
        SetJournalWarningHandler({});
    }
}

QString Invocation::argument(int index) const {
    return m_parser.positionalArguments().value(index);
}

void Invocation::warn(const QString& text) {
    writeMessage(m_err, text);
}

void Invocation::note(const QString& text) {
    if (m_format != Format::Text)
        return;
    writeMessage(m_err, text);
}

bool Invocation::confirmed(const QString& question) {
    // --yes answers every question without reading input, even on a terminal.
    if (isSet(QStringLiteral("yes")))
        return true;
    if (!stdinIsTerminal())
        throw BadCommandLine(QStringLiteral("%1 needs --yes when standard input is not a terminal: nobody is there to ask.")
                                 .arg(m_command.name()));
    m_err << question << " [y/N] ";
    m_err.flush();
    // Only "y" or "yes", in any case and with surrounding blanks, agrees. An empty line or end of
    // input, which readAnswer gives as an empty string, means no.
    const QString answer = readAnswer().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

tables::Session& Invocation::session() {
    // Later calls return the same session without repeating the checks. A call that threw leaves
    // m_prepared false, so the next call tries again.
    if (m_prepared)
        return m_session;
    // The windowed program asks whether to start netdir; here nobody is asked and nothing is started.
    startup::NetDirPrompt noQuestion;
    // Every question is answered no and the start request does nothing, so nothing is started from
    // here.
    noQuestion.askYesNo = [](const QString&) { return false; };
    noQuestion.startDetached = [](const QString&) {};
    const InstallLocations places = InstallLocations::forProgram(m_programDir);
    QString netDir;
    // An installation on a database server shares its tables through the server: no NETDIR.INI.
    if (!startup::InstallationOnServer(places) && !startup::CheckNetDir(places, netDir, noQuestion)) {
        QString message = QStringLiteral(
                              "The shared network control directory has not been initialized.  Run netdir to record "
                              "it (NETDIR.INI is looked for in %1).")
                              .arg(places.configDirs().join(QStringLiteral(", ")));
        // Not named on the command line: perhaps it is not the installation meant at all.
        if (m_programDirSource == ProgramDirSource::Own)
            message += QStringLiteral("\nIf the installation lies elsewhere, name its program directory with "
                                      "--program-dir DIR or the environment variable %1.")
                           .arg(QLatin1String(kProgramDirVariable));
        else if (m_programDirSource == ProgramDirSource::Environment)
            message += QStringLiteral("\nThat directory was named by the environment variable %1; --program-dir DIR "
                                      "names another.")
                           .arg(QLatin1String(kProgramDirVariable));
        throw Refusal(message, kEngineError);
    }
    // The identity is set before PrepareSession, and the journal starts only after the session is
    // prepared. Warnings from both reach standard error through warn().
    m_session.SetIdentity(QStringLiteral("kelsomctl"), QString());
    const auto warnHere = [this](const QString& text) { warn(text); };
    startup::PrepareSession(m_session, places, netDir, warnHere);
    users::startJournal(m_session, warnHere);
    m_prepared = true;
    return m_session;
}

}  // namespace ctl
