#pragma once
// A table model over a data source's table for a QTableView: one row per record in the
// table's order (primary key, filter applied), the columns given as field, title, width in characters
// and text or check box. Rows are read in small blocks (Table::ReadRecords) and cached until the
// table reports a move, refresh or change. The current row follows the table's current record, and
// setCurrentRow moves the table. Nothing is read from the table while its controls are disabled.
// Read-only unless check-box columns are made editable: ticking a cell then moves to its record, puts
// it into edit state and sets the field; the change is stored when the current row moves away.

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QPointer>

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

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void setCheckBoxesEditable(bool editable) { m_checkBoxesEditable = editable; }
    bool checkBoxesEditable() const { return m_checkBoxesEditable; }

    // The row of the table's current record; -1 when there is none.
    int currentRow() const { return m_currentRow; }
    // Makes that row's record the table's current record. A record being edited is stored first, as
    // leaving a row does; if that fails, the error is shown and the current row stays.
    void setCurrentRow(int row);
    // Re-reads the row count, the current row and (lazily) the rows.
    void reload();

signals:
    void currentRowChanged(int row);

private:
    void onDataChange(int fieldIndex);
    void resolveFields();
    const QVariantList* cachedRow(int row) const;
    QVariant value(int row, int column) const;
    void setCurrent(int row, bool always);

    QPointer<DataSource> m_source;
    QList<DBGridColumn> m_columns;
    QList<int> m_fieldIndexes;  // per column; -1 when the table has no such field
    int m_rowCount = 0;
    int m_currentRow = -1;
    bool m_checkBoxesEditable = false;
    mutable QHash<int, QVector<QVariantList>> m_blocks;  // block number -> rows
    QMetaObject::Connection m_changeConnection;
    QMetaObject::Connection m_rebindConnection;
};

// The text a grid shows for a value of that field type, in the engine's display forms.
QString displayText(tables::FieldType type, const QVariant& value);

}  // namespace ui
