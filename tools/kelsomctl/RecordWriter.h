#pragma once
// Writes a command's records to standard output in the chosen format: aligned columns under their
// titles for people, or for scripts tab-separated values under a header of field names, one JSON
// document (an array of objects, or one object where a command has one result), or JSON lines (one
// object per record and line). Values are texts, logicals (true/false), numbers or nothing (no value).
//
// Field names follow one rule in every command: lowerCamelCase English words for what the value is,
// the same name for the same thing everywhere (a user ID is "who", a database code "db", a table's
// file name "table").

#include <QList>
#include <QString>
#include <QTextStream>
#include <QVariant>

namespace ctl {

enum class Format { Text, Tsv, Json, JsonLines };

// Whether a command gives a list of records (an array in JSON) or one result (one object).
enum class Shape { List, One };

struct Column {
    QString field;  // the key of TSV and JSON output, by the naming rule above
    QString title;  // the heading of the aligned text
};

class RecordWriter {
public:
    RecordWriter(Format format, QTextStream& out, const QList<Column>& columns, Shape shape = Shape::List);
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // One record: a value per column, in column order (QString, bool, integer, or invalid for none).
    void add(const QVariantList& values);
    // Writes what is buffered (the aligned text waits for its widest value), or the TSV header alone
    // when there was no record. A command that fails before finish() leaves the aligned text unwritten.
    void finish();

private:
    QString textOf(const QVariant& value) const;

    QString jsonObject(const QVariantList& values) const;

    Format m_format;
    QTextStream& m_out;
    QList<Column> m_columns;
    Shape m_shape;
    int m_count = 0;
    QList<QStringList> m_rows;  // aligned text only
    bool m_headerDone = false;
    bool m_finished = false;
};

// The text of a value in JSON: a string, true/false, a number, or null.
QString jsonValue(const QVariant& value);

}  // namespace ctl
