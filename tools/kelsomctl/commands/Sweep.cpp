// sweep: the record consistency sweep that Kelsom runs as it closes: every pair of a contact
// database and a user gets its USERDB.DB and PERM.DB record (journaled as added), and records of
// databases or users that no longer exist are deleted.

#include "common/Sweep.h"
#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "UserListing.h"
#include "tables/Table.h"
#include "users/SweepEvents.h"

namespace {

int run(ctl::Invocation& call) {
    tables::Session& session = call.session();
    tables::Table databases(ctl::kAlias, QStringLiteral("DATABASE.DB"), QString(), session);
    tables::Table settings(ctl::kAlias, QStringLiteral("USERDB.DB"), QString(), session);
    tables::Table userPref(ctl::kAlias, QStringLiteral("USERPREF.DB"), QString(), session);
    tables::Table permissions(ctl::kAlias, QStringLiteral("PERM.DB"), QString(), session);
    users::attachSweepEvents(settings, permissions);
    for (tables::Table* table : {&databases, &settings, &userPref, &permissions}) table->Open();

    const int settingsBefore = settings.RecordCount();
    const int permissionsBefore = permissions.RecordCount();
    RecordSweep(databases, settings, userPref, permissions);
    settings.Refresh();
    permissions.Refresh();

    ctl::RecordWriter writer(call.format(), call.out(),
                             {{QStringLiteral("table"), QStringLiteral("Table")},
                              {QStringLiteral("before"), QStringLiteral("Records before")},
                              {QStringLiteral("after"), QStringLiteral("Records after")}});
    writer.add({QStringLiteral("USERDB.DB"), settingsBefore, settings.RecordCount()});
    writer.add({QStringLiteral("PERM.DB"), permissionsBefore, permissions.RecordCount()});
    writer.finish();
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("sweep")},
    .summary = QStringLiteral("Adds missing per-user records and deletes orphans (Kelsom's close-time sweep)."),
    .description = QStringLiteral(
        "Each user gets a USERDB.DB record (default settings) and a PERM.DB record (every permission) in\n"
        "each contact database; records of databases or users that no longer exist are deleted. The\n"
        "output gives the record counts of both tables before and after."),
    .run = run,
});

}  // namespace
