#pragma once
// One field of a Table's current record: its name, type and position, and typed access to the value
// in the record buffer. A Field is owned by its Table and lives while the table is open.

#include <QString>
#include <QVariant>

namespace tables {

class Table;

// Field types and how the table files declare them (the declared SQL column type).
enum class FieldType {
    Alpha,     // VARCHAR(n): text of at most n characters; empty text is stored as "holds no value"
    Logical,   // LOGICAL: true, false or no value
    ShortInt,  // SHORTINT
    Integer,   // INTEGER
    Number,    // DOUBLE
    Money,     // MONEY
    Date,      // DATE: whole days since 30 December 1899
    Time,      // TIME: milliseconds since midnight in the file; a fraction of a day to callers
    DateTime,  // TIMESTAMP: days since 30 December 1899, time of day as the fraction
    Memo,      // TEXT: text of any length
    Unknown    // any other declared type: read and written back as stored
};

class Field {
public:
    Field(Table* table, int index, const QString& name, FieldType type, int size);

    const QString& FieldName() const { return m_name; }
    FieldType DataType() const { return m_type; }
    int Index() const { return m_index; }  // position in the table's field order, from 0
    int Size() const { return m_size; }    // width of an alpha field, else 0

    // Null is "holds no value", distinct from false and 0. An empty text assigned to an alpha or
    // memo field makes it null.
    bool IsNull() const;
    void Clear();

    // Readers convert as the host's table layer does: null gives "", 0, false or 0.0.
    // AsString: alpha/memo text; logical "True"/"False"; integers in decimal; numbers in the shortest
    // exact form; date "yyyy-MM-dd", time "hh:mm:ss", date-time "yyyy-MM-dd hh:mm:ss".
    QString AsString() const;
    qint32 AsInteger() const;
    bool AsBoolean() const;
    double AsFloat() const;
    double AsDateTime() const;  // date: whole days; time: fraction of a day; date-time: days
    QVariant AsVariant() const;  // null: an invalid QVariant; date/time/date-time as double days
    QString Text() const;        // the edit text; the same as AsString

    // Writers require the table to be in edit or insert state (else EngineError). A text that does
    // not convert to the field's type, or an alpha text longer than the width, raises EngineError.
    void SetAsString(const QString& value);
    void SetAsInteger(qint32 value);
    void SetAsBoolean(bool value);
    void SetAsFloat(double value);
    void SetAsDateTime(double value);
    void SetAsVariant(const QVariant& value);  // an invalid QVariant clears the field

private:
    Table* m_table;
    int m_index;
    QString m_name;
    FieldType m_type;
    int m_size;
};

}  // namespace tables
