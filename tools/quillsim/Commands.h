#pragma once
// What a running copy of the host application does to the shared tables, for `quillsim dump`,
// `hold`, `login` and `logout` and for tests: every table is opened through the engine's Table
// cursor on the alias QUILLDB of a configured session (see OpenSession), so the engine's locks are
// taken and respected as by any other program. Failures raise tables::EngineError.

#include <QDateTime>
#include <QString>
#include <QTextStream>
#include <memory>

namespace tables {
class Session;
class Table;
}  // namespace tables

namespace quillsim {

// Every field of every record, tab-separated, the field names first. Within a value a backslash,
// tab, carriage return and line feed are written as \\, \t, \r and \n; a field with no value is empty.
void DumpTable(tables::Session& session, const QString& tableName, QTextStream& out);
QString DumpValue(const QString& value);  // the escaping above

// Opens the table as a running copy would keep it open (shared, or exclusive); the caller holds it
// for as long as it keeps the returned cursor.
std::unique_ptr<tables::Table> HoldTable(tables::Session& session, const QString& tableName, bool exclusive);

// A login of user who to contact database db from machine: refused while users are forced off
// (SETTINGS.DB ForceOff) and for an unknown user or database. Adds a USERSON.DB record, counts the
// login in the USERDB.DB record of (db, who) with the day and time of `at` (the record is made, as
// the host application does, when it is missing) and records the machine in USERPREF.DB.
void LogIn(tables::Session& session, const QString& who, const QString& db, const QString& machine,
           const QDateTime& at = QDateTime::currentDateTime());

// Removes every USERSON.DB record of who (exact comparison); returns how many there were.
int LogOut(tables::Session& session, const QString& who);

}  // namespace quillsim
