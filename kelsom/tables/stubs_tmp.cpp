// Temporary: the cursor layer while it is being written.
#include "EngineError.h"
#include "Session.h"
#include "Table.h"

namespace tables {

// Session and Table keep these through std::unique_ptr and build them with std::make_unique, so
// both need complete definitions here; as empty classes they carry no state at all.
class SessionState {};
class TableCursor {};

namespace {
// Every member below that calls this throws EngineError("not implemented") at once; being
// noreturn, it lets functions that return a value end with this call and no return statement.
[[noreturn]] void notYet() { throw EngineError(QStringLiteral("not implemented")); }
}  // namespace

// Construction only allocates an empty state and cannot fail on its own, so a Session can always
// be made even though its other members throw.
Session::Session() : m_state(std::make_unique<SessionState>()) {}
Session::~Session() = default;
// One function-local static Session is built on the first call (initialised once, even with
// concurrent callers) and lives until program exit; every later call returns the same object.
Session& Session::Default() {
    static Session session;
    return session;
}
// The setters and getters of Session throw whatever argument they get, so a caller must expect
// EngineError from the first configuration step on.
void Session::SetNetFileDir(const QString&) { notYet(); }
QString Session::NetFileDir() const { notYet(); }
void Session::SetPrivateDir(const QString&) { notYet(); }
QString Session::PrivateDir() const { notYet(); }
void Session::AddPassword(const QString&) { notYet(); }
void Session::SetConfigFile(const QString&) { notYet(); }
QString Session::ConfigFile() const { notYet(); }
QStringList Session::GetAliasParams(const QString&) const { notYet(); }
void Session::SetIdentity(const QString&, const QString&) { notYet(); }
bool Session::CopyTableFile(const QString&, const QString&) { notYet(); }

// The Field constructor only stores its five arguments and cannot fail, so Fields can be built;
// every read and write of a value below throws.
Field::Field(Table* table, int index, const QString& name, FieldType type, int size)
    : m_table(table), m_index(index), m_name(name), m_type(type), m_size(size) {}
bool Field::IsNull() const { notYet(); }
void Field::Clear() { notYet(); }
QString Field::AsString() const { notYet(); }
qint32 Field::AsInteger() const { notYet(); }
bool Field::AsBoolean() const { notYet(); }
double Field::AsFloat() const { notYet(); }
double Field::AsDateTime() const { notYet(); }
QVariant Field::AsVariant() const { notYet(); }
QString Field::Text() const { notYet(); }
void Field::SetAsString(const QString&) { notYet(); }
void Field::SetAsInteger(qint32) { notYet(); }
void Field::SetAsBoolean(bool) { notYet(); }
void Field::SetAsFloat(double) { notYet(); }
void Field::SetAsDateTime(double) { notYet(); }
void Field::SetAsVariant(const QVariant&) { notYet(); }

// Both Table constructors only bind the session and allocate an empty cursor; the form with three
// strings ignores them, so no name or path is kept.
Table::Table(Session& session) : m_session(session), m_cursor(std::make_unique<TableCursor>()) {}
Table::Table(const QString&, const QString&, const QString&, Session& session)
    : m_session(session), m_cursor(std::make_unique<TableCursor>()) {}
Table::~Table() = default;
// Every Table operation from here to FilterActivate throws, Active and Close included, so a Table
// can only be constructed and destroyed without raising EngineError.
void Table::SetDatabaseName(const QString&) { notYet(); }
QString Table::DatabaseName() const { notYet(); }
void Table::SetTableName(const QString&) { notYet(); }
QString Table::TableName() const { notYet(); }
void Table::SetIndexName(const QString&) { notYet(); }
QString Table::IndexName() const { notYet(); }
QString Table::FilePath() const { notYet(); }
void Table::SetExclusive(bool) { notYet(); }
bool Table::Exclusive() const { notYet(); }
void Table::SetCachedUpdates(bool) { notYet(); }
bool Table::CachedUpdates() const { notYet(); }
void Table::SetHost(Table*) { notYet(); }
void Table::Open() { notYet(); }
void Table::Close() { notYet(); }
bool Table::Active() const { notYet(); }
void Table::SetActive(bool) { notYet(); }
void Table::First() { notYet(); }
void Table::Next() { notYet(); }
void Table::Last() { notYet(); }
bool Table::Eof() const { notYet(); }
bool Table::Bof() const { notYet(); }
bool Table::IsEmpty() { notYet(); }
bool Table::FindKey(const QVariantList&) { notYet(); }
void Table::Edit() { notYet(); }
void Table::Insert() { notYet(); }
void Table::Append() { notYet(); }
void Table::Post() { notYet(); }
void Table::Cancel() { notYet(); }
void Table::Delete() { notYet(); }
DataSetState Table::State() const { notYet(); }
Field& Table::FieldByName(const QString&) { notYet(); }
Field* Table::FindField(const QString&) { notYet(); }
int Table::FieldCount() const { notYet(); }
Field& Table::Fields(int) { notYet(); }
QStringList Table::FieldNames() const { notYet(); }
QStringList Table::KeyFieldNames() const { notYet(); }
int Table::RecordCount() { notYet(); }
void Table::Refresh() { notYet(); }
int Table::RecNo() { notYet(); }
void Table::MoveTo(int) { notYet(); }
QVector<QVariantList> Table::ReadRecords(int, int, const QList<int>&) { notYet(); }
void Table::DisableControls() { notYet(); }
void Table::EnableControls() { notYet(); }
bool Table::ControlsDisabled() const { notYet(); }
void Table::AddObserver(TableObserver*) { notYet(); }
void Table::RemoveObserver(TableObserver*) { notYet(); }
void Table::AddFilterCondition(const QString&, const QVariant&) { notYet(); }
void Table::ClearFilter() { notYet(); }
void Table::FilterActivate() { notYet(); }

// The constructor throws, so no Transaction object is ever completed: its destructor never runs
// for one and Commit cannot be reached through a live object.
struct Transaction::Impl {};
Transaction::Transaction(Table&) { notYet(); }
Transaction::~Transaction() = default;
void Transaction::Commit() { notYet(); }

}  // namespace tables
