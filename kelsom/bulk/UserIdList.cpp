/*
 * Collects each user ID from userpref, in the table's order, for the bulk dialogs' user lists.
 */
#include "UserIdList.h"

#include "tables/Table.h"

namespace bulk {

QStringList UserIdList(tables::Session& session, bool exclusive) {
    tables::Table users(QStringLiteral("QUILLDB"), QStringLiteral("userpref.DB"), QString(), session);
    users.SetExclusive(exclusive);
    users.Open();
    QStringList ids;
    tables::Field& who = users.FieldByName(QStringLiteral("who"));
    // The field is looked up once, and it then reads whichever record the cursor is on.
    for (users.First(); !users.Eof(); users.Next()) ids.append(who.AsString());
    users.Close();
    return ids;
}

}  // namespace bulk
