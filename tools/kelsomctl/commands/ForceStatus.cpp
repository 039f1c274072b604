// force-status: what the force dialog's "&Last time" reports (who asked last, when and why), and
// whether users are forced off now. Nothing is written.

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
    ctl::writeForceStatus(call, settings);
    call.note(session::lastTimeText(session::readForceStatus(settings)));
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("force-status")},
    .summary = QStringLiteral("Whether users are forced off, and the last request (as \"Last time\")."),
    .run = run,
});

}  // namespace
