#pragma once
// Reads and writes for bulk passes (see BulkPass.h), through a table's cursor so that its events
// (OnNewRecord, BeforePost) and its field conversions are exactly those of Insert and Post:
//  - ReadFields reads the fields a pass decides on (its keys) for every record in one statement;
//  - CaptureNewRecord / ApplyTemplate fill a new record with values worked out once for the pass;
//  - StoreInserted stores a new record with a prepared statement kept on the table's connection,
//    without reading it back, and can pass over a record whose key is taken.
//
//   const QVector<QVariantList> pairs = tables::ReadFields(perm, {"DB", "Who"});   // key-only walk
//   const tables::RecordTemplate grantAll = tables::CaptureNewRecord(perm, [&] { setAll(perm, true); });
//   perm.Insert();                        // OnNewRecord runs as for any new record
//   tables::ApplyTemplate(perm, grantAll);
//   perm.FieldByName("DB").SetAsString(code);
//   if (tables::StoreInserted(perm, tables::KeyViolation::Skip)) ...;   // BeforePost runs first

#include <QPair>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

namespace tables {

class Table;

// The named fields of every record meeting the filter, in the table's order, read in one statement:
// values as Field::AsVariant gives them (an invalid QVariant for "holds no value"). A pass reads its
// keys this way instead of walking whole records.
QVector<QVariantList> ReadFields(Table& table, const QStringList& fieldNames);
// The same read, each record's values handed to each as they are read instead of kept: memory stays
// flat however large the table. The one statement holds the file's read lock until the last record,
// so each does no more than take the values (it must not use the table or others of its file).
void ReadFields(Table& table, const QStringList& fieldNames, const std::function<void(const QVariantList&)>& each);

// The fields that a pass gives every new record, in the table's stored form (field index, value).
struct RecordTemplate {
    QVector<QPair<int, QVariant>> values;
    // The whole new record as captured, for ApplyTemplate to take over at once when nothing else has
    // been set on the record yet (kept by the engine; empty for a template built by hand).
    std::shared_ptr<const void> captured;
};

// Starts a new record without running OnNewRecord, lets fill set its fields (with the Field writers,
// so errors are raised here, once), takes the fields set and cancels the record.
RecordTemplate CaptureNewRecord(Table& table, const std::function<void()>& fill);
// Sets the template's fields on the record being inserted, as setting each of them would.
void ApplyTemplate(Table& table, const RecordTemplate& values);

enum class KeyViolation {
    Raise,  // as Post: EngineError "Key violation ..."
    Skip,   // the record is not stored, StoreInserted returns false; nothing fails
};

// Stores the record being inserted: BeforePost runs first (an exception from it stops the store and
// leaves the record in insert state, as in Post), then the fields set are written with one prepared
// statement. The record is not read back: it becomes current as it was written (fields that were not
// set hold no value in the buffer, whatever default the file may give them), in browse state. Returns
// false, back on the record that was current before Insert, when onViolation is Skip and the key (or
// another rule of the table) refused the record. Inside a Transaction the write joins it; outside, it
// is its own.
bool StoreInserted(Table& table, KeyViolation onViolation = KeyViolation::Raise);

class Connection;

// Stores new records that set a fixed set of fields straight from the values given: each value is
// converted and checked as its field writer would (Field::SetAsString, SetAsInteger, SetAsDateTime),
// then bound into one prepared insert kept on the table's connection. No record buffer is filled, no
// event runs and no control is told; the table's cursor stays where it was, and its readers see the
// new records from their next read. For a table whose new records need none of that, such as the
// change journal, which stores an entry for every change of a bulk pass. Inside a Transaction the
// write joins it; outside, it is its own.
//
//   tables::DirectInsert entry(journal, {"recno", "action"});
//   entry.SetString(0, key);
//   entry.SetInteger(1, 2);
//   entry.Store();
class DirectInsert {
public:
    DirectInsert(Table& table, const QStringList& fieldNames);
    ~DirectInsert();
    DirectInsert(const DirectInsert&) = delete;
    DirectInsert& operator=(const DirectInsert&) = delete;

    // slot: the field's position in fieldNames. A value the field refuses raises EngineError here.
    void SetString(int slot, const QString& value);
    void SetInteger(int slot, qint64 value);
    void SetDateTime(int slot, double days);
    void Clear(int slot);  // holds no value
    // Stores one record with the values set (fields not set since construction hold no value). Raises
    // EngineError as Post does (a taken key, a busy file, a full disk); the values stay set, so that
    // the same record can be tried again.
    void Store();

private:
    Table& m_table;
    QVector<int> m_fields;
    QVector<QVariant> m_values;
    std::weak_ptr<Connection> m_connection;  // where m_statement was prepared
    QString m_schema;
    void* m_statement = nullptr;
    // What this object bound to m_statement last: the statement keeps its values between records, and
    // only those that differ are bound again (most of a journal entry's fields repeat).
    QVector<QVariant> m_bound;
    QVector<QByteArray> m_boundText;  // the texts bound, kept for SQLite to read at each run
    bool m_boundValid = false;
};

}  // namespace tables
