#include "UserListing.h"

#include "ExitCode.h"
#include "Invocation.h"
#include "tables/Table.h"

namespace ctl {

namespace {

// The user dialog's edit of the full name takes at most this many characters.
constexpr int kFullNameLength = 20;

QVariant logicalValue(tables::Field& field) {
    return field.IsNull() ? QVariant() : QVariant(field.AsBoolean());
}

}  // namespace

QList<Column> userColumns() {
    return {{QStringLiteral("Who"), QStringLiteral("Who")},
            {QStringLiteral("FullName"), QStringLiteral("Full Name")},
            {QStringLiteral("SuperUser"), QStringLiteral("Supervisor?")}};
}

QVariantList userValues(tables::Table& userPref) {
    return {userPref.FieldByName(QStringLiteral("Who")).AsString(),
            userPref.FieldByName(QStringLiteral("FullName")).AsString(),
            logicalValue(userPref.FieldByName(QStringLiteral("SuperUser")))};
}

void writeCurrentUser(Invocation& call, tables::Table& userPref) {
    RecordWriter writer(call.format(), call.out(), userColumns());
    writer.add(userValues(userPref));
    writer.finish();
}

void findUser(tables::Table& userPref, const QString& who) {
    if (who.isEmpty() || !userPref.FindKey({who}))
        throw Refusal(QStringLiteral("There is no user \"%1\".").arg(who));
}

QString checkedFullName(const QString& name) {
    if (name.size() > kFullNameLength)
        throw Refusal(QStringLiteral("A full name has at most %1 characters.").arg(kFullNameLength));
    return name;
}

}  // namespace ctl
