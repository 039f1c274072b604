#pragma once
// Reading the records next to a key, for grids that show a window of a large table: each read starts
// from a key with one statement (keys of several fields compared as row values), so it costs what the
// rows read cost wherever the window is. Nothing counts the table or skips records by number.
//
//   tables::KeyedRows rows = tables::ReadBefore(table, &key, 32, fields);            // the 32 before
//   rows.append(tables::ReadAfter(table, &key, true, 32, fields));                  // key and after
//   tables::KeyedWindow around = tables::ReadAround(table, key, 32, 32, fields);   // both at once

#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace tables {

class Table;

// Records read next to a key: each one's primary key in the table's stored form (the rowid of a
// keyless table) and the fields asked for, as Field::AsVariant gives them. All of them are kept in
// one array, keys first in each row: a grid's window of fifty records is one allocation, not two
// lists for each record.
class KeyedRows {
public:
    KeyedRows() = default;
    KeyedRows(int keyCount, int fieldCount) : m_keyCount(keyCount), m_width(keyCount + fieldCount) {}

    int size() const { return m_width > 0 ? int(m_cells.size() / m_width) : 0; }
    bool isEmpty() const { return m_cells.isEmpty(); }
    int keyCount() const { return m_keyCount; }
    int fieldCount() const { return m_width - m_keyCount; }

    QVariantList key(int row) const;
    bool hasKey(int row, const QVariantList& key) const;  // row's key is that one
    // The row's value of the field at that position among those asked for; invalid out of range.
    // Inline: a grid's view asks for it for every cell it paints.
    const QVariant& value(int row, int field) const {
        const qsizetype at = qsizetype(row) * m_width + m_keyCount + field;
        if (row < 0 || field < 0 || field >= m_width - m_keyCount || at >= m_cells.size())
            return noValue();
        return m_cells.at(at);
    }

    void reserve(int rows) { m_cells.reserve(qsizetype(rows) * m_width); }
    // A new last row, every cell invalid: its keyCount keys, then its fields.
    QVariant* appendRow();
    void append(const KeyedRows& rows);  // rows of the same fields
    void prepend(const KeyedRows& rows);
    void reverse(int from, int to);      // the rows [from, to) turned round
    KeyedRows mid(int from, int count) const;
    void clear() { m_cells.clear(); }

private:
    static const QVariant& noValue();
    void adoptShape(const KeyedRows& rows);
    int m_keyCount = 0;
    int m_width = 0;
    QVector<QVariant> m_cells;
};

// Up to count records meeting the filter after key (inclusive: from key), in key order; from the
// first record when key is null.
KeyedRows ReadAfter(Table& table, const QVariantList* key, bool inclusive, int count, const QList<int>& fieldIndexes);
// Up to count records meeting the filter before key, in key order (the nearest last); the last records
// when key is null.
KeyedRows ReadBefore(Table& table, const QVariantList* key, int count, const QList<int>& fieldIndexes);

struct KeyedWindow {
    KeyedRows rows;  // in key order
    int before = 0;          // how many of them come before the key
};
// ReadBefore(key, before) followed by ReadAfter(key, true, after), both read in one read transaction
// (one state of the file, ended before the call returns), or not read again when the move that has
// just reached key read them (ShowWindowOnMoves).
KeyedWindow ReadAround(Table& table, const QVariantList& key, int before, int after, const QList<int>& fieldIndexes);

// A grid bound to the table shows up to before records before the current one and after from it
// (the current one included), with the fields of those names (those the table has, in that order):
// the table's moves to its first and last records then read them with the record, in the same
// statement, and ReadAround at that position for those fields takes them while the move is being
// reported to the table's bound controls. 0, 0: no longer. Kept while the table is closed and opened
// again; no effect on a database server.
void ShowWindowOnMoves(Table& table, int before, int after, const QStringList& fieldNames = {});

// Whether the table's last move to an end has read the bound grid's window with the record, to be
// taken by ReadAround at that record while the move is being reported.
bool MoveWindowReady(Table& table);
// A number that differs for every open of every table (0 while the table is closed): what was found
// out about an open table's fields holds while it stays the same.
quint64 OpenSerial(Table& table);

// The current record's key in stored form; empty when the table shows no record.
QVariantList CurrentKey(Table& table);
// Makes the record of that key (stored form) current; false when it is gone.
bool GoToKey(Table& table, const QVariantList& key);
// Changes this session made to the table's file so far: equal numbers, nothing written here since.
quint64 WriteCount(Table& table);
// The filter in force, as text that differs whenever the records shown differ by filter.
QString ActiveFilter(Table& table);

}  // namespace tables
