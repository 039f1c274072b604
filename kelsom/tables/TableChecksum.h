#pragma once
// The checksum of a table's records in the engine's stored form, the same for a table file and for the
// same table read back from a database server: per record a 128-bit hash of its values in a canonical
// form (and, in a table without a key, of its place in the order the records were added), summed in
// two 64-bit lanes, so the sum does not depend on the order in which keyed records come. The hash is
// the engine's own, the same on every machine, so printed checksums can be compared between runs.
// Private to the engine.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "Field.h"

namespace tables {

class TableChecksum {
public:
    // One record: begin (place: its place in insertion order for a table without a key, else -1), a
    // value per field in field order, end.
    void beginRecord(qint64 place = -1);
    // A value as its field type reads it: a value kept in another form (5 for 5.0 in a money field)
    // counts as the same, one the engine would read otherwise (text in a number field, a number cut
    // down) does not. Date-times count to the millisecond, the engine's precision for them; logicals as
    // true or false; numbers without a negative zero (the server's money has none).
    void addValue(FieldType type, const QVariant& stored);
    void endRecord();

    qint64 records() const { return m_records; }
    QString text() const;  // 16 hex digits of the first lane
    bool operator==(const TableChecksum& other) const {
        return m_records == other.m_records && m_lanes[0] == other.m_lanes[0] && m_lanes[1] == other.m_lanes[1];
    }
    bool operator!=(const TableChecksum& other) const { return !(*this == other); }

private:
    QByteArray m_record;
    quint64 m_lanes[2] = {0, 0};
    qint64 m_records = 0;
};

}  // namespace tables
