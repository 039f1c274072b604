// users list: the main window's user list, in the order of the user table's key.

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "UserListing.h"
#include "tables/Table.h"

namespace {

int run(ctl::Invocation& call) {
    tables::Table userPref(ctl::kAlias, QStringLiteral("USERPREF.DB"), QString(), call.session());
    userPref.Open();
    ctl::RecordWriter writer(call.format(), call.out(), ctl::userColumns());
    for (userPref.First(); !userPref.Eof(); userPref.Next()) writer.add(ctl::userValues(userPref));
    writer.finish();
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("users"), QStringLiteral("list")},
    .summary = QStringLiteral("The list of users: Who, full name, supervisor."),
    .run = run,
});

}  // namespace
