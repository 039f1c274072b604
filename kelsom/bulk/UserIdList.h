#pragma once
// The user IDs that the bulk dialogs offer in their lists.

#include <QStringList>

namespace tables {
class Session;
}

namespace bulk {

// Every `Who` of USERPREF.DB in key order. Exclusive: the table is opened for exclusive use (the
// replace dialog's way), so another session's open raises the engine's error, which passes on.
QStringList UserIdList(tables::Session& session, bool exclusive);

}  // namespace bulk
