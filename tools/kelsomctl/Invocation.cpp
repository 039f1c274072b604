#include "Invocation.h"

#include "ExitCode.h"
#include "common/Journal.h"
#include "startup/Getnetdr.h"
#include "startup/StartUp.h"
#include "users/JournalSwitch.h"

namespace ctl {

Invocation::Invocation(const Command& command, const QCommandLineParser& parser, const QString& programDir,
                       Format format, QTextStream& out, QTextStream& err)
    : m_command(command), m_parser(parser), m_programDir(programDir), m_format(format), m_out(out), m_err(err) {}

Invocation::~Invocation() {
    if (m_prepared) {
        ResetJournalState();
        SetJournalWarningHandler({});
    }
}

QString Invocation::argument(int index) const {
    return m_parser.positionalArguments().value(index);
}

void Invocation::warn(const QString& text) {
    m_err << "kelsomctl: " << text << '\n';
    m_err.flush();
}

void Invocation::note(const QString& text) {
    if (m_format != Format::Text)
        return;
    m_err << text << '\n';
    m_err.flush();
}

tables::Session& Invocation::session() {
    if (m_prepared)
        return m_session;
    // The windowed program asks whether to start netdir; here nobody is asked and nothing is started.
    startup::NetDirPrompt noQuestion;
    noQuestion.askYesNo = [](const QString&) { return false; };
    noQuestion.startDetached = [](const QString&) {};
    QString netDir;
    if (!startup::InstallationOnServer(m_programDir) && !startup::CheckNetDir(m_programDir, netDir, noQuestion))
        throw Refusal(QStringLiteral("The shared network control directory has not been initialized.  Run netdir "
                                     "in %1 to record it.")
                          .arg(m_programDir),
                      kEngineError);
    m_session.SetIdentity(QStringLiteral("kelsomctl"), QString());
    const auto warnHere = [this](const QString& text) { warn(text); };
    startup::PrepareSession(m_session, m_programDir, netDir, warnHere);
    users::startJournal(m_session, warnHere);
    m_prepared = true;
    return m_session;
}

}  // namespace ctl
