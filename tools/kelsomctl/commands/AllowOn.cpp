// allow-on: the force dialog's Allow On. The same flow as the dialog's: only ForceOff of the settings
// record changes, so the last request stays for force-status. Like the dialog's button it applies only
// while users are forced off; the command line is the request, so "Really ...?" is not asked.

#include "Command.h"
#include "ExitCode.h"
#include "ForceStatusListing.h"
#include "Invocation.h"
#include "UserListing.h"
#include "session/ForceOff.h"
#include "tables/Table.h"

namespace {

int run(ctl::Invocation& call) {
    tables::Table settings(ctl::kAlias, QStringLiteral("SETTINGS.DB"), QString(), call.session());
    if (const QString refusal = session::allowOnRefusal(session::readForceStatus(settings)); !refusal.isEmpty())
        throw ctl::Refusal(refusal);
    session::allowUsersOn(settings, [] { return true; });
    ctl::writeForceStatus(call, settings);
    call.note(session::kAllowedOn);
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("allow-on")},
    .summary = QStringLiteral("Lets users log back in to Quillary (as the force dialog's Allow On)."),
    .description = QStringLiteral("Refused while users are not forced off. Prints the request as stored."),
    .run = run,
});

}  // namespace
