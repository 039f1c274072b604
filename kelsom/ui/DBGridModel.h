#pragma once
// A table model over a data source's table for a QTableView: the rows are a window of consecutive
// records in the table's order (primary key, filter applied) around the current record, the columns
// given as field, title, width in characters and text or check box. The window is read by key, a few
// dozen records on either side of the current one (tables::ReadBefore / ReadAfter): the table is never
// counted and no records are skipped by number, so a move costs what the shown rows cost whatever the
// table's size. Scrolling past either end of the window reads the next records (fetchMore, fetchBefore).
// The current row follows the table's current record (a record outside the window moves the window to
// it), and setCurrentRow moves the table. Nothing is read while the table's controls are disabled.
// Read-only unless check-box columns are made editable: ticking a cell then moves to its record, puts
// it into edit state and sets the field; the change is stored when the current row moves away.

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QPointer>

#include "tables/KeyWindow.h"
#include "ui/DataSource.h"

namespace ui {

struct DBGridColumn {
    DBGridColumn(const QString& field, const QString& columnTitle, int width, bool asCheckBox = false,
                 const QColor& colour = QColor())
        : fieldName(field), title(columnTitle), widthChars(width), checkBox(asCheckBox), background(colour) {}

    QString fieldName;
    QString title;
    int widthChars;
    bool checkBox;      // a logical field shown as a check box, ticked for true
    QColor background;  // cell colour of the column (rows not selected); invalid: the grid's own
};

class DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(QObject* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    void setColumns(const QList<DBGridColumn>& columns);
    const QList<DBGridColumn>& columns() const { return m_columns; }

    // Without the base class's checks through rowCount and columnCount: a view asks for an index of
    // every cell it paints.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void setCheckBoxesEditable(bool editable) { m_checkBoxesEditable = editable; }
    // The row headers as a row indicator: kRowMarker on the current row, nothing on the others.
    // (Numbers would count the rows of the window, not the records of the table.)
    void setRowIndicator(bool on);
    static const QString kRowMarker;
    bool checkBoxesEditable() const { return m_checkBoxesEditable; }

    // The row of the table's current record; -1 when there is none.
    int currentRow() const { return m_currentRow; }
    // Makes that row's record the table's current record. A record being edited is stored first, as
    // leaving a row does; if that fails, the error is shown and the current row stays.
    void setCurrentRow(int row);
    // Re-reads the window around the current record when the record is outside it or this session
    // wrote to the table since; else only the current row moves.
    void reload();

    // Rows after the window's last one, read when the view scrolls to its end.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Rows before the window's first one, put in front: how many were added (0 at the table's start).
    bool canFetchBefore() const { return m_moreBefore; }
    int fetchBefore();

signals:
    void currentRowChanged(int row);

private:
    void onDataChange(int fieldIndex);
    void resolveFields();
    QList<int> readFields() const;
    QVariant value(int row, int column) const;
    void setCurrent(int row, bool always);
    int rowOfKey(const QVariantList& key) const;
    // Reads the window; the row of key in it, or -1.
    int readWindow(tables::Table& table, const QVariantList& key, quint64 writeCount, const QString& filter);

    QPointer<DataSource> m_source;
    QList<DBGridColumn> m_columns;
    QStringList m_fieldNames;          // the columns' fields, as the table's moves read them for the window
    QList<int> m_fieldIndexes;         // per column; -1 when the table has no such field
    // Per column: where its field's value is in a row's values (-1: none), and the field's type.
    QList<int> m_positions;
    QList<tables::FieldType> m_types;
    quint64 m_resolvedSerial = 0;  // the open of the table the fields were resolved for
    tables::Table* m_resolvedTable = nullptr;
    tables::KeyedRows m_rows;  // the window, in the table's order
    bool m_moreBefore = false;         // records before the window may exist
    bool m_moreAfter = false;
    quint64 m_writeCount = 0;  // the session's writes to the table when the window was read
    QString m_filter;          // the filter in force when the window was read
    int m_currentRow = -1;
    bool m_checkBoxesEditable = false;
    bool m_rowIndicator = false;
    QMetaObject::Connection m_changeConnection;
    QMetaObject::Connection m_rebindConnection;
};

// The text a grid shows for a value of that field type, in the engine's display forms.
QString displayText(tables::FieldType type, const QVariant& value);

}  // namespace ui
