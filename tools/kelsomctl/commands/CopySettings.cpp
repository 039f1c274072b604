// copy-settings: Kelsom's Copy Settings. The chosen groups of one user's preferences (USERPREF.DB)
// and permission rows (PERM.DB) are copied to another user by the dialog's own copy: only the fields
// whose values differ are written, each with its journal entry.

#include <algorithm>

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "UserListing.h"
#include "bulk/CopySettings.h"
#include "tables/Table.h"

namespace {

using bulk::SettingsGroup;

// The names of --groups, in the order of the dialog's check boxes.
const QList<QPair<QString, SettingsGroup>>& groupNames() {
    // Built once on first use. Its order sets the help text and the list in error messages, and
    // its first entry, phone, is the example in the missing-groups message.
    static const QList<QPair<QString, SettingsGroup>> names{
        {QStringLiteral("phone"), SettingsGroup::Phone},
        {QStringLiteral("data-entry"), SettingsGroup::DataEntry},
        {QStringLiteral("word-processing"), SettingsGroup::WordProcessing},
        {QStringLiteral("envelope"), SettingsGroup::Envelope},
        {QStringLiteral("report-font"), SettingsGroup::Report},
        {QStringLiteral("alarm"), SettingsGroup::Alarm},
        {QStringLiteral("permissions"), SettingsGroup::Permissions},
        {QStringLiteral("winfax"), SettingsGroup::WinFax},
        {QStringLiteral("costar"), SettingsGroup::CoStar},
        {QStringLiteral("email"), SettingsGroup::Email},
        {QStringLiteral("duplicates"), SettingsGroup::Duplicates},
    };
    return names;
}
const QString kAll = QStringLiteral("all");

QString groupList() {
    QStringList names;
    for (const auto& [name, group] : groupNames()) names << name;
    // "all" comes last: phone, data-entry, ..., duplicates, all.
    return (names << kAll).join(QStringLiteral(", "));
}

// The groups named in a comma-separated list ("all" = every group), in any order.
QList<SettingsGroup> groupsOf(const QString& list) {
    QList<SettingsGroup> groups;
    // SkipEmptyParts drops empty pieces, so "phone,,alarm" or a trailing comma is accepted; a
    // piece of only spaces is not skipped, trims to an empty name and is refused as unknown.
    for (const QString& word : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = word.trimmed().toLower();
        // "all" replaces whatever came before it with every group, so "phone,all" gives the same
        // as "all"; names after it are only added if not already there.
        if (name == kAll) {
            groups = bulk::AllSettingsGroups();
            continue;
        }
        const auto found = std::find_if(groupNames().begin(), groupNames().end(),
                                        [&name](const auto& entry) { return entry.first == name; });
        if (found == groupNames().end())
            throw ctl::BadCommandLine(
                QStringLiteral("Unknown settings group \"%1\": use %2.").arg(word.trimmed(), groupList()));
        // Repeats are dropped and the order of first mention is kept: "alarm,phone,alarm" gives
        // alarm, phone.
        if (!groups.contains(found->second))
            groups.append(found->second);
    }
    // An empty value, or one of only commas such as ",,", leaves no group.
    if (groups.isEmpty())
        throw ctl::BadCommandLine(QStringLiteral("copy-settings needs the groups to copy: --groups %1.")
                                      .arg(groupNames().first().first + QStringLiteral(",...")));
    return groups;
}

int run(ctl::Invocation& call) {
    // All three options are checked before any is parsed, so one message names everything that is
    // required.
    for (const char* option : {"from", "to", "groups"})
        if (!call.isSet(QLatin1String(option)))
            throw ctl::BadCommandLine(QStringLiteral("copy-settings needs --from ID, --to ID and --groups GROUP,..."));
    bulk::CopySettingsRequest request;
    // A blank ID passes through unchanged and is left to CopySettings, which reports it as a user
    // that does not exist.
    request.fromUser = ctl::userIdArgument(call.value(QStringLiteral("from")));
    request.toUser = ctl::userIdArgument(call.value(QStringLiteral("to")));
    request.groups = groupsOf(call.value(QStringLiteral("groups")));
    request.dryRun = call.isSet(QStringLiteral("dry-run"));

    tables::Session& session = call.session();
    // No question for a dry run, which writes nothing, or for the same user twice, which
    // CopySettings refuses below as SameUser.
    if (!request.dryRun && request.fromUser != request.toUser) {
        // Asked once both users are known to exist, so that the question is not asked in vain.
        tables::Table users(ctl::kAlias, QStringLiteral("USERPREF.DB"), QString(), session);
        users.Open();
        for (const QString& who : {request.fromUser, request.toUser})
            if (!users.FindKey({who}))
                throw ctl::Refusal(bulk::UserNotFoundText(who) + QLatin1Char('\n') + bulk::kNothingCopiedText);
        users.Close();
        if (!call.confirmed(QStringLiteral("Copy the chosen settings of user \"%1\" to \"%2\"?")
                                .arg(request.fromUser, request.toUser)))
            throw ctl::Refusal(bulk::kNothingCopiedText);
    }
    // The outcome is checked whatever was asked above, so a dry run or a blank ID still ends in
    // SameUser or UserNotFound here.
    const bulk::CopySettingsOutcome outcome = bulk::CopySettings(session, request);
    // These refusals end the command before any output; Copied, NothingCopied and Failed all go on
    // to print the table first.
    switch (outcome.status) {
        case bulk::CopySettingsOutcome::SameUser:
            throw ctl::Refusal(bulk::kSameUserText);
        case bulk::CopySettingsOutcome::UserNotFound:
            throw ctl::Refusal(bulk::UserNotFoundText(outcome.missingUser) + QLatin1Char('\n') +
                               bulk::kNothingCopiedText);
        case bulk::CopySettingsOutcome::Busy:  // another copy of this process: cannot happen here
            throw ctl::Refusal(QStringLiteral("Another copy of settings is in progress."));
        case bulk::CopySettingsOutcome::Copied:
        case bulk::CopySettingsOutcome::NothingCopied:
        case bulk::CopySettingsOutcome::Failed:
            break;
    }

    // What was stored, also when the copy failed: permission rows stored before the error stay changed.
    ctl::RecordWriter writer(call.format(), call.out(),
                             {{QStringLiteral("table"), QStringLiteral("Table")},
                              {QStringLiteral("written"),
                               request.dryRun ? QStringLiteral("Records to write") : QStringLiteral("Records written")},
                              {QStringLiteral("fieldsChanged"),
                               request.dryRun ? QStringLiteral("Fields to change") : QStringLiteral("Fields changed")}});
    // The PERM.DB row appears only when permissions were among the groups, and it comes before
    // USERPREF.DB.
    if (request.groups.contains(SettingsGroup::Permissions))
        writer.add({QStringLiteral("PERM.DB"), outcome.permissionRows, outcome.permissionFields});
    writer.add(
        {QStringLiteral("USERPREF.DB"), outcome.userStored ? 1 : 0, outcome.fieldsChanged - outcome.permissionFields});
    writer.finish();
    // The failure is thrown only after the table is written, so the rows stored before the error
    // are still reported; heldElsewhere chooses the exit code.
    if (outcome.status == bulk::CopySettingsOutcome::Failed)
        throw ctl::Refusal(outcome.error, ctl::exitCodeOfFailure(outcome.heldElsewhere));
    // The closing note: for a preview the notice that nothing was written, otherwise whether
    // anything was copied.
    if (request.dryRun)
        call.note(QStringLiteral("A preview (--dry-run): nothing was written."));
    else
        call.note(outcome.status == bulk::CopySettingsOutcome::Copied
                      ? bulk::CopiedText(request.fromUser, request.toUser)
                      : bulk::kNothingCopiedText);
    return ctl::kDone;
}

QString groupHelp() {
    QString text = QStringLiteral("Groups (--groups, separated by commas):\n");
    for (const auto& [name, group] : groupNames())
        text += QStringLiteral("  ") + name.leftJustified(17) + bulk::SettingsGroupCaption(group) + QLatin1Char('\n');
    // "all" closes the list, with its caption and no line break after it.
    return text + QStringLiteral("  ") + kAll.leftJustified(17) + bulk::kAllGroupsCaption;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("copy-settings")},
    .summary = QStringLiteral("Copies groups of one user's settings to another user (as Kelsom's Copy Settings)."),
    .description = QStringLiteral(
                       "--from and --to are user IDs, taken in upper case as Kelsom's ID boxes take them. Only the fields whose values\n"
                       "differ are written, each recorded in the change journal; permissions are copied in every\n"
                       "database where both users have a permission record. The output gives, for each table, the\n"
                       "records written and the fields changed.\n\n"
                       "On a terminal the copy is confirmed first (--yes answers it; without a terminal --yes is\n"
                       "needed). --dry-run makes the same comparisons and gives what a copy would write; nothing is\n"
                       "written and nothing journaled.\n\n") +
                   groupHelp(),
    .options = {QCommandLineOption(QStringLiteral("from"), QStringLiteral("The user whose settings are copied."),
                                   QStringLiteral("ID")),
                QCommandLineOption(QStringLiteral("to"), QStringLiteral("The user who receives them."),
                                   QStringLiteral("ID")),
                QCommandLineOption(QStringLiteral("groups"),
                                   QStringLiteral("The groups to copy, separated by commas (listed above)."),
                                   QStringLiteral("GROUP,...")),
                QCommandLineOption(QStringLiteral("dry-run"),
                                   QStringLiteral("Gives what a copy would write; writes nothing.")),
                QCommandLineOption(QStringLiteral("yes"), QStringLiteral("Copies without asking."))},
    .run = run,
});

}  // namespace
