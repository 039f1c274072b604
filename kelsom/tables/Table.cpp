/*
 * Passes every call to the TableCursor the Table owns, which keeps the open state, position,
 * fields and observers; Table adds the checks callers see. Settings that shape what is opened
 * (alias, name, index, exclusive, host) are refused while the table is open. Field lookups by name
 * are cached per spelling. A counter of DisableControls calls decides when observers hear of the
 * record again.
 */
#include "Table.h"

#include "EngineError.h"
#include "TableCursor.h"

namespace tables {

// The cursor gets references to this Table and to the session; m_session is declared before
// m_cursor, so it is set first.
Table::Table(Session& session) : m_session(session), m_cursor(std::make_unique<TableCursor>(*this, session)) {}

Table::Table(const QString& databaseName, const QString& tableName, const QString& indexName, Session& session)
    : Table(session) {
    m_cursor->databaseName = databaseName;
    m_cursor->tableName = tableName;
    m_cursor->indexName = indexName;
}

Table::~Table() {
    // A cursor that closes with its owner sends nothing: the observers may be going away as well.
    m_cursor->observers.clear();
    // Exceptions from close are swallowed, because a destructor must not let one escape; a failing
    // close here goes unreported.
    try {
        m_cursor->close();
    } catch (...) {
    }
}

namespace {
void requireClosed(const TableCursor& cursor, const char* what) {
    if (cursor.active)
        throw EngineError(QStringLiteral("The %1 of table %2 cannot be changed while it is open.")
                              .arg(QString::fromLatin1(what), cursor.label));
}
}  // namespace

void Table::SetDatabaseName(const QString& alias) {
    requireClosed(*m_cursor, "database name");
    m_cursor->databaseName = alias;
}
QString Table::DatabaseName() const {
    return m_cursor->databaseName;
}

void Table::SetTableName(const QString& name) {
    requireClosed(*m_cursor, "name");
    m_cursor->tableName = name;
    // The resolved path of the old name is dropped, so FilePath returns empty until the new name
    // is resolved.
    m_cursor->resolvedPath.clear();
}
QString Table::TableName() const {
    return m_cursor->tableName;
}

void Table::SetIndexName(const QString& name) {
    requireClosed(*m_cursor, "index");
    m_cursor->indexName = name;
}
QString Table::IndexName() const {
    return m_cursor->indexName;
}
std::shared_ptr<const void> Table::Layout() const {
    return m_cursor->info;
}

const void* Table::LayoutId() const {
    return m_cursor->info.get();
}

QString Table::FilePath() const {
    return m_cursor->resolvedPath;
}

void Table::SetExclusive(bool exclusive) {
    requireClosed(*m_cursor, "exclusive setting");
    m_cursor->exclusive = exclusive;
}
bool Table::Exclusive() const {
    return m_cursor->exclusive;
}

void Table::SetCachedUpdates(bool cached) {
    // Unlike the settings above, cached updates may be switched on an open table, only not while a
    // record is in edit or insert state.
    if (m_cursor->state == DataSetState::Edit || m_cursor->state == DataSetState::Insert)
        throw EngineError(
            QStringLiteral("Cached updates of table %1 cannot be switched while a record is being edited.")
                .arg(m_cursor->label));
    m_cursor->cachedUpdates = cached;
}
bool Table::CachedUpdates() const {
    return m_cursor->cachedUpdates;
}

void Table::SetHost(Table* host) {
    requireClosed(*m_cursor, "host table");
    m_cursor->host = host;
}

void Table::Open() {
    m_cursor->open();
}
void Table::Close() {
    m_cursor->close();
}
bool Table::Active() const {
    return m_cursor->active;
}
void Table::SetActive(bool active) {
    if (active)
        Open();
    else
        Close();
}

void Table::First() {
    m_cursor->first();
}
void Table::Next() {
    m_cursor->next();
}
void Table::Last() {
    m_cursor->last();
}
// A closed table reports both Eof and Bof as true, whatever flags the cursor held when it closed.
bool Table::Eof() const {
    return !m_cursor->active || m_cursor->eof;
}
bool Table::Bof() const {
    return !m_cursor->active || m_cursor->bof;
}
bool Table::IsEmpty() {
    return m_cursor->isEmpty();
}
bool Table::FindKey(const QVariantList& keyValues) {
    return m_cursor->findKey(keyValues);
}

bool Table::HasKey(const QVariantList& keyValues) {
    return m_cursor->hasKey(keyValues);
}

void Table::Edit() {
    m_cursor->edit();
}
void Table::Insert() {
    m_cursor->insert();
}
void Table::Append() {
    // Append does exactly what Insert does: both go through the cursor's insert.
    m_cursor->insert();
}
void Table::Post() {
    m_cursor->post();
}
void Table::Cancel() {
    m_cursor->cancel();
}
void Table::Delete() {
    m_cursor->remove();
}
DataSetState Table::State() const {
    return m_cursor->state;
}

Field* Table::FindField(const QString& name) {
    // Callers name the same few fields again and again, each in its own spelling.
    auto named = m_cursor->fieldAsNamed.constFind(name);
    if (named != m_cursor->fieldAsNamed.constEnd())
        return m_cursor->fields[size_t(named.value())].get();
    // On a miss the name is trimmed and lowercased for the lookup, and this exact spelling is
    // remembered. FindField(" Amount") and FindField("AMOUNT") each get their own entry pointing
    // at the index of "amount". A name that is not found is not remembered.
    auto it = m_cursor->fieldIndex.constFind(name.trimmed().toLower());
    if (it == m_cursor->fieldIndex.constEnd())
        return nullptr;
    m_cursor->fieldAsNamed.insert(name, it.value());
    return m_cursor->fields[size_t(it.value())].get();
}

Field& Table::FieldByName(const QString& name) {
    // Unlike FindField, FieldByName and Fields require an open table.
    m_cursor->requireActive();
    Field* field = FindField(name);
    if (!field)
        throw EngineError(QStringLiteral("Table %1 has no field %2.").arg(m_cursor->label, name));
    return *field;
}

int Table::FieldCount() const {
    return int(m_cursor->fields.size());
}

Field& Table::Fields(int index) {
    m_cursor->requireActive();
    if (index < 0 || index >= FieldCount())
        throw EngineError(QStringLiteral("Table %1 has no field number %2.").arg(m_cursor->label).arg(index));
    return *m_cursor->fields[size_t(index)];
}

QStringList Table::FieldNames() const {
    QStringList names;
    for (const auto& field : m_cursor->fields) names << field->FieldName();
    return names;
}

QStringList Table::KeyFieldNames() const {
    QStringList names;
    // A closed table has no layout, so the list is empty.
    if (!m_cursor->info)
        return names;
    for (int index : m_cursor->info->keyColumns) names << m_cursor->info->columns.at(index).name;
    return names;
}

int Table::RecordCount() {
    return m_cursor->recordCount();
}
void Table::Refresh() {
    m_cursor->refresh();
}
int Table::RecNo() {
    return m_cursor->recNo();
}
void Table::MoveTo(int recNo) {
    m_cursor->moveTo(recNo);
}
QVector<QVariantList> Table::ReadRecords(int first, int count, const QList<int>& fieldIndexes) {
    return m_cursor->readRecords(first, count, fieldIndexes);
}

void Table::DisableControls() {
    ++m_cursor->controlsDisabled;
}
void Table::EnableControls() {
    // An EnableControls without a matching DisableControls is ignored. Otherwise observers hear
    // again only when the count returns to zero: after two DisableControls, the first
    // EnableControls leaves 1 and sends nothing, and the second calls notifyRecord once.
    if (m_cursor->controlsDisabled == 0)
        return;
    if (--m_cursor->controlsDisabled == 0)
        m_cursor->notifyRecord();
}
ControlsOff::ControlsOff(std::initializer_list<Table*> tables) : m_tables(tables) {
    // Each listed table's counter goes up here and down in the destructor, in the same list order,
    // so nested ControlsOff scopes on one table balance.
    for (Table* table : m_tables) table->DisableControls();
}

ControlsOff::~ControlsOff() {
    for (Table* table : m_tables) table->EnableControls();
}

bool Table::ControlsDisabled() const {
    return m_cursor->controlsDisabled > 0;
}

void Table::AddObserver(TableObserver* observer) {
    // A null observer, or one already listed, is not added, so each observer is notified once.
    if (observer && !m_cursor->observers.contains(observer))
        m_cursor->observers.append(observer);
}
void Table::RemoveObserver(TableObserver* observer) {
    m_cursor->observers.removeAll(observer);
}

void Table::AddFilterCondition(const QString& fieldName, const QVariant& value) {
    // The condition only waits in pendingFilter; the records shown change at FilterActivate.
    m_cursor->pendingFilter.append({fieldName, value});
}
void Table::ClearFilter() {
    m_cursor->clearFilter();
}
void Table::FilterActivate() {
    m_cursor->filterActivate();
}

}  // namespace tables
