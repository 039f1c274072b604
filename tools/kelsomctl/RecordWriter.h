#pragma once
// Writes a command's records to standard output in the chosen format: aligned columns under their
// titles for people, or for scripts tab-separated values under a header of field names, or JSON with
// one object per record and line. Values are texts, logicals (true/false) or nothing (no value).

#include <QList>
#include <QString>
#include <QTextStream>
#include <QVariant>

namespace ctl {

enum class Format { Text, Tsv, Json };

struct Column {
    QString field;  // the key of TSV and JSON output: the table's field name where there is one
    QString title;  // the heading of the aligned text
};

class RecordWriter {
public:
    RecordWriter(Format format, QTextStream& out, const QList<Column>& columns);
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // One record: a value per column, in column order (QString, bool, integer, or invalid for none).
    void add(const QVariantList& values);
    // Writes what is buffered (the aligned text waits for its widest value), or the TSV header alone
    // when there was no record. A command that fails before finish() leaves the aligned text unwritten.
    void finish();

private:
    QString textOf(const QVariant& value) const;

    Format m_format;
    QTextStream& m_out;
    QList<Column> m_columns;
    QList<QStringList> m_rows;  // aligned text only
    bool m_headerDone = false;
    bool m_finished = false;
};

// The text of a value in JSON: a string, true/false, a number, or null.
QString jsonValue(const QVariant& value);

}  // namespace ctl
