#pragma once
// What the force-off commands share: the force-off request of the settings record as one output record
// (the fields that "&Last time" reports, and whether users are forced off now), and the cursors of
// SETTINGS.DB and the user table.

#include <QList>
#include <QVariantList>

#include "RecordWriter.h"

namespace session {
struct ForceStatus;
}

namespace tables {
class Table;
}

namespace ctl {

class Invocation;

// forcedOff ("Forced off?"), who ("Who"), date ("Date"), time ("Time"), reason ("Reason"),
// warnMinutes ("Warning (minutes)"): the fields ForceOff, forceWho, ... of the settings record.
QList<Column> forceStatusColumns();
// The values of forceStatusColumns(); a date or time that is not stored has no value.
QVariantList forceStatusValues(const session::ForceStatus& status);
// Reads the settings record and writes it as the one record of the command's output.
void writeForceStatus(Invocation& call, tables::Table& settings);

}  // namespace ctl
