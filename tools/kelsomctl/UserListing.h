#pragma once
// What the users commands share: the columns of the main window's user grid (Who, full name,
// supervisor) as output records, the check that a user exists, and the cursors of the installation.

#include <QList>
#include <QString>
#include <QVariantList>

#include "RecordWriter.h"

namespace tables {
class Session;
class Table;
}  // namespace tables

namespace ctl {

class Invocation;

inline const QString kAlias = QStringLiteral("QUILLDB");

// Who ("Who"), FullName ("Full Name"), SuperUser ("Supervisor?"): the grid's fields and titles.
QList<Column> userColumns();
// The values of userColumns() from the table's current record (a logical with no value stays none).
QVariantList userValues(tables::Table& userPref);
// Writes the current record of userPref as the one record of the command's output.
void writeCurrentUser(Invocation& call, tables::Table& userPref);

// Positions the open user cursor on the user with exactly that ID (same case); refuses when there is
// no such user.
void findUser(tables::Table& userPref, const QString& who);

// The typed full name as the user dialog's edit takes it: at most 20 characters; refused otherwise.
QString checkedFullName(const QString& name);

}  // namespace ctl
