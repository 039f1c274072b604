#pragma once
// Values of a database server's answers in the engine's stored form (Field.h gives each type's). Reads
// of records ask the server for its binary form wherever every column read has a type of the engine's:
// numbers, dates and times then come as fixed-size integers instead of text that the server formats and
// the program parses again, and texts come as they are. Each value is decoded only when a field of the
// record is read (TableCursor::Row keeps the server's answer for it). Private to the engine.

#include <QVariant>
#include <QVector>

#include "Field.h"
#include "ServerConnection.h"

namespace tables {

// One answer of the server to a read of records, kept whole while any record of it is held, so that a
// record costs no copy of its fields and a field is decoded only when it is read.
struct ServerPage {
    ServerResult result;
    QVector<FieldType> types;  // of the table's fields, in their order
    // Per field of the table its column in the answer, -1 for a field the read left out. The answer
    // holds the fields read in the table's order, so this is also the field's slot in a partial record.
    QVector<int> columnOf;
    int carried = 0;       // fields read
    bool partial = false;  // fewer fields read than the table has
};

// Whether a column of the field type comes in the server's binary form (the columns of a field type
// the engine does not know come as text, whatever the server's type).
bool ServerBinaryReadable(FieldType type);

// The stored form of one value in the server's binary form of a column of that field type (not NULL).
QVariant ServerStoredOfBinary(FieldType type, const char* data, int length);

// The stored form of one value of an answer in whichever form the server gave its column (text or
// binary); no value (an invalid QVariant) for NULL.
QVariant ServerStoredAt(FieldType type, const pg_result* result, int row, int column);

}  // namespace tables
