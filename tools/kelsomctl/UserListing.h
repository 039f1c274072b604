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

// who ("Who"), fullName ("Full Name"), supervisor ("Supervisor?"): the grid's fields Who, FullName
// and SuperUser under the grid's titles.
QList<Column> userColumns();
// The values of userColumns() from the table's current record (a logical with no value stays none).
QVariantList userValues(tables::Table& userPref);
// Writes the current record of userPref as the one record of the command's output.
void writeCurrentUser(Invocation& call, tables::Table& userPref);

// Positions the open user cursor on the user with exactly that ID (same case); refuses when there is
// no such user.
void findUser(tables::Table& userPref, const QString& who);

// A user ID given on the command line, taken as the windows' ID edits take typed text: in upper case
// ("js" names the user JS). Text that no ID edit lets anybody type (a control character, a blank
// first character, more than 3 characters) is refused.
QString userIdArgument(const QString& text);

// The typed full name as the user dialog's edit takes it: no control character (no line break), at
// most 20 characters; refused otherwise.
QString checkedFullName(const QString& name);

}  // namespace ctl
