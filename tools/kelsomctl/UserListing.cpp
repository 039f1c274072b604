/*
 * Maps the user table's Who, FullName and SuperUser fields to output records, and checks the user
 * IDs and full names given on the command line. A command checks its arguments with userIdArgument
 * and checkedFullName, positions the cursor with findUser, then prints the user through
 * writeCurrentUser; each check reports its failure by throwing Refusal.
 */
#include "UserListing.h"

#include "ExitCode.h"
#include "Invocation.h"
#include "common/TypedInput.h"
#include "common/Utilities.h"
#include "tables/Table.h"
#include "users/UserRecords.h"

namespace ctl {

namespace {

QVariant logicalValue(tables::Field& field) {
    // A SuperUser field with no value stays an invalid QVariant, which the writer shows as an
    // empty cell or JSON null, not as false.
    return field.IsNull() ? QVariant() : QVariant(field.AsBoolean());
}

}  // namespace

QList<Column> userColumns() {
    return {{QStringLiteral("who"), QStringLiteral("Who")},
            {QStringLiteral("fullName"), QStringLiteral("Full Name")},
            {QStringLiteral("supervisor"), QStringLiteral("Supervisor?")}};
}

QVariantList userValues(tables::Table& userPref) {
    return {userPref.FieldByName(QStringLiteral("Who")).AsString(),
            userPref.FieldByName(QStringLiteral("FullName")).AsString(),
            logicalValue(userPref.FieldByName(QStringLiteral("SuperUser")))};
}

void writeCurrentUser(Invocation& call, tables::Table& userPref) {
    RecordWriter writer(call.format(), call.out(), userColumns(), Shape::One);
    writer.add(userValues(userPref));
    writer.finish();
}

void findUser(tables::Table& userPref, const QString& who) {
    // An empty ID is refused without a lookup, with the same message as an unknown one.
    if (who.isEmpty() || !userPref.FindKey({who}))
        throw Refusal(QStringLiteral("There is no user \"%1\".").arg(who));
}

QString userIdArgument(const QString& text) {
    // A blank ID is left to the command's own check, which says what the window says.
    if (IsBlank(text))
        return text;
    // The upper-case form is both what gets checked and what is returned, so "js" is checked and
    // used as JS.
    const QString who = TypedUserId(text);
    if (const QString problem = UserIdInputProblem(who); !problem.isEmpty())
        throw Refusal(problem);
    return who;
}

QString checkedFullName(const QString& name) {
    if (const QString problem = users::fullNameProblem(name); !problem.isEmpty())
        throw Refusal(problem);
    return name;
}

}  // namespace ctl
