// force-off: the force dialog's Force Off. The same flow as the dialog's: the blank checks, the
// requester named by --who must be a user and proves it with that user's password when the user has
// one (read once from standard input, without echo on a terminal), then the request is written into
// the settings record that every running copy of Quillary reads. The command line is the request, so
// the dialog's "Really ...?" is not asked; like the dialog's button, it applies only while users are
// allowed on.

#include "session/ForceOff.h"
#include "Command.h"
#include "ExitCode.h"
#include "ForceStatusListing.h"
#include "Invocation.h"
#include "PasswordInput.h"
#include "UserListing.h"
#include "tables/Table.h"

namespace {

// Standard input ended where the requester's password was to be read.
const QString kNoPassword = QStringLiteral(
    "%1 has a password, which is read from standard input.  Users are not forced off and nothing "
    "was written.");

int warningMinutes(ctl::Invocation& call) {
    if (!call.isSet(QStringLiteral("warn")))
        return session::kDefaultWarn;
    bool ok = false;
    const int minutes = call.value(QStringLiteral("warn")).toInt(&ok);
    if (!ok || minutes < session::kMinWarn || minutes > session::kMaxWarn)
        throw ctl::BadCommandLine(QStringLiteral("--warn takes the minutes of warning, %1 to %2.")
                                      .arg(session::kMinWarn)
                                      .arg(session::kMaxWarn));
    return minutes;
}

int run(ctl::Invocation& call) {
    if (!call.isSet(QStringLiteral("who")) || !call.isSet(QStringLiteral("reason")))
        throw ctl::BadCommandLine(QStringLiteral("force-off needs who you are and why: --who ID --reason TEXT."));
    session::ForceOffRequest request;
    request.who = ctl::userIdArgument(call.value(QStringLiteral("who")));
    request.reason = call.value(QStringLiteral("reason"));
    request.warn = warningMinutes(call);

    tables::Table settings(ctl::kAlias, QStringLiteral("SETTINGS.DB"), QString(), call.session());
    tables::Table userPref(ctl::kAlias, QStringLiteral("userpref.db"), QString(), call.session());
    if (const QString refusal = session::forceOffRefusal(session::readForceStatus(settings)); !refusal.isEmpty())
        throw ctl::Refusal(refusal);

    session::ForceOffQuestions questions;
    questions.confirm = [] { return true; };
    questions.password = [&call](const QString& who) {
        return ctl::readPassword(call.err(), session::kRequesterPasswordPrompt.arg(who));
    };
    const session::ForceOffOutcome outcome = session::forceUsersOff(settings, userPref, request, questions);
    if (outcome == session::ForceOffOutcome::PasswordCancelled)
        throw ctl::Refusal(kNoPassword.arg(request.who));
    if (outcome != session::ForceOffOutcome::Forced)
        throw ctl::Refusal(session::forceOffMessage(outcome, request, settings));

    ctl::writeForceStatus(call, settings);
    call.note(session::kForcedOff);
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("force-off")},
    .summary = QStringLiteral("Forces users off Quillary (as the force dialog's Force Off)."),
    .description = QStringLiteral(
        "Every running copy of Quillary warns its user for the given minutes, shows the reason and logs\n"
        "the user out; new logins are refused until allow-on. --who names the administrator making the\n"
        "request, a user ID (taken in upper case); when that user has a password it is read from\n"
        "standard input (typed without echo on a terminal, else the first line). Refused while users are\n"
        "forced off already. Prints the request as stored."),
    .options = {QCommandLineOption(QStringLiteral("who"), QStringLiteral("Who you are: your user ID."),
                                   QStringLiteral("ID")),
                QCommandLineOption(QStringLiteral("reason"),
                                   QStringLiteral("The reason the users are shown; say when Quillary is back."),
                                   QStringLiteral("TEXT")),
                QCommandLineOption(QStringLiteral("warn"),
                                   QStringLiteral("Minutes of warning before users are logged out, 1 to 15 "
                                                  "(default 3)."),
                                   QStringLiteral("MINUTES"))},
    .run = run,
});

}  // namespace
