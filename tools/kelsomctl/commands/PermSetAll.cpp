// perm set-all: the "Set all" button of one family of a permission editor, then its OK.

#include "Command.h"
#include "Invocation.h"
#include "PermissionListing.h"

namespace {

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("perm"), QStringLiteral("set-all")},
    .arguments = {QStringLiteral("ID")},
    .summary = QStringLiteral("Sets one family of a user's permissions (as the editors' Set all)."),
    .description = ctl::setAllDescription(),
    .options = ctl::setAllOptions(),
    .run = [](ctl::Invocation& call) { return ctl::runSetAll(call, true); },
});

}  // namespace
