#pragma once
// Values of the engine's stored form written for the database server in bulk: a bulk pass's new
// records go to the server column by column, each column one array parameter in the server's array
// text form ({v1,v2,...}), so that one short statement stores hundreds of records and the server
// reads each value with its type's own input routine instead of a parameter of its own per value.
//
//   QByteArray days;                               // "{" ... "}" around the elements, "," between
//   days += '{';
//   AppendArrayElement(days, FieldType::Date, QVariant(qlonglong(45000)));
//   days += '}';                                   // {2023-03-15}
//
// Private to the engine.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "Field.h"

namespace tables {

// One value of the stored form (an invalid or null QVariant: no value) as an element of an array in the
// server's text form: NULL, a number, a date or time as the server reads it, or text in double quotes
// with backslash and double quote escaped. The same value as ServerText gives, in an array's form.
void AppendArrayElement(QByteArray& array, FieldType type, const QVariant& stored);
// A whole number as an element (a keyless table's row column).
void AppendArrayElement(QByteArray& array, qint64 value);

// The element type to cast an array parameter to for a column the server declares as declared
// (format_type's words): the declared type without its size or precision, so that the column's own
// rules (a text too long for a varchar(n), numeric's scale) apply when the value is stored, exactly as
// for a value bound on its own, instead of a cast that would cut a text short.
QString ServerElementType(const QString& declared);

}  // namespace tables
