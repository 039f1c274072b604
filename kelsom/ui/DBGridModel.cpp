#include "ui/DBGridModel.h"

#include <QLocale>

#include "tables/DateTime.h"
#include "ui/MessageBoxes.h"

namespace ui {

namespace {
constexpr int kWindowSide = 24;  // records read on either side of the current one: a screenful
constexpr int kFetchRows = 32;   // records added when the view scrolls past an end
}  // namespace

QString displayText(tables::FieldType type, const QVariant& value) {
    using tables::FieldType;
    if (!value.isValid() || value.isNull())
        return QString();
    switch (type) {
        case FieldType::Logical:
            return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case FieldType::Number:
        case FieldType::Money:
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        case FieldType::Date:
            if (value.typeId() == QMetaType::QString)
                return value.toString();
            return tables::DaysToDate(value.toDouble()).toString(QStringLiteral("yyyy-MM-dd"));
        case FieldType::Time:
            if (value.typeId() == QMetaType::QString)
                return value.toString();
            return tables::FractionToTime(value.toDouble()).toString(QStringLiteral("hh:mm:ss"));
        case FieldType::DateTime:
            if (value.typeId() == QMetaType::QString)
                return value.toString();
            return tables::DaysToDateTime(value.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        default:
            return value.toString();
    }
}

DBGridModel::DBGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void DBGridModel::setDataSource(DataSource* source) {
    disconnect(m_changeConnection);
    disconnect(m_rebindConnection);
    if (m_source && m_source != source && m_source->dataSet())
        tables::ShowWindowOnMoves(*m_source->dataSet(), 0, 0);
    m_source = source;
    if (source) {
        m_changeConnection = connect(source, &DataSource::dataChange, this, &DBGridModel::onDataChange);
        m_rebindConnection = connect(source, &DataSource::dataSetChanged, this, &DBGridModel::reload);
    }
    reload();
}

void DBGridModel::setColumns(const QList<DBGridColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    m_resolvedSerial = 0;
    m_fieldNames.clear();
    for (const DBGridColumn& column : columns) m_fieldNames << column.fieldName;
    m_fieldIndexes.clear();
    m_rows.clear();
    endResetModel();
    reload();
}

QModelIndex DBGridModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= m_rows.size() || column >= m_columns.size())
        return QModelIndex();
    return createIndex(row, column);
}

int DBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

void DBGridModel::resolveFields() {
    // The fields of one open of the table stay what they were found to be; without an open table
    // there are none, which is found once.
    tables::Table* table = m_source ? m_source->dataSet() : nullptr;
    const quint64 serial = table ? tables::OpenSerial(*table) : 0;
    if (serial == m_resolvedSerial && table == m_resolvedTable &&
        (serial != 0 || m_fieldIndexes.size() == m_columns.size()))
        return;
    m_resolvedSerial = serial;
    m_resolvedTable = table;
    m_fieldIndexes.clear();
    m_positions.clear();
    m_types.clear();
    int position = 0;
    for (const DBGridColumn& column : m_columns) {
        tables::Field* field = m_source ? m_source->field(column.fieldName) : nullptr;
        m_fieldIndexes.append(field ? field->Index() : -1);
        // The window holds the resolved fields only, in column order.
        m_positions.append(field ? position++ : -1);
        m_types.append(field ? field->DataType() : tables::FieldType::Unknown);
    }
}

QList<int> DBGridModel::readFields() const {
    QList<int> fields;
    for (int index : m_fieldIndexes) {
        if (index >= 0)
            fields.append(index);
    }
    return fields;
}

int DBGridModel::rowOfKey(const QVariantList& key) const {
    if (key.isEmpty())
        return -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.hasKey(row, key))
            return row;
    }
    return -1;
}

// The window around key (from the first records when there is none), and the row of key in it.
int DBGridModel::readWindow(tables::Table& table, const QVariantList& key, quint64 writeCount, const QString& filter) {
    const QList<int> fields = readFields();
    tables::KeyedRows rows;
    bool moreBefore = false;
    bool moreAfter = false;
    int row = -1;
    try {
        if (key.isEmpty()) {
            rows = tables::ReadAfter(table, nullptr, false, 2 * kWindowSide, fields);
            moreAfter = rows.size() == 2 * kWindowSide;
        } else {
            tables::KeyedWindow around = tables::ReadAround(table, key, kWindowSide, kWindowSide, fields);
            moreBefore = around.before == kWindowSide;
            moreAfter = around.rows.size() - around.before == kWindowSide;
            rows = std::move(around.rows);
            // The rows from the key on start with the key's record, unless it has gone meanwhile.
            if (rows.hasKey(around.before, key))
                row = around.before;
        }
    } catch (const std::exception&) {
        // A grid is painted often: an unreadable table shows no rows, and the next action on the
        // table reports the error.
        rows.clear();
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_moreBefore = moreBefore;
    m_moreAfter = moreAfter;
    // The session's writes and the filter as they were before the read: a write since shows as a
    // change at the next reload.
    m_writeCount = writeCount;
    m_filter = filter;
    endResetModel();
    m_currentRow = -1;
    return row;
}

void DBGridModel::reload() {
    tables::Table* table = m_source ? m_source->dataSet() : nullptr;
    if (table && table->ControlsDisabled())
        return;  // EnableControls reports again
    const bool open = table && table->Active();
    // The table's moves to either end read this window with the record (one statement, not two).
    if (table)
        tables::ShowWindowOnMoves(*table, kWindowSide, kWindowSide, m_fieldNames);
    const QList<int> oldIndexes = m_fieldIndexes;
    resolveFields();
    if (!open) {
        if (!m_rows.isEmpty() || oldIndexes != m_fieldIndexes) {
            beginResetModel();
            m_rows.clear();
            m_moreBefore = m_moreAfter = false;
            endResetModel();
        }
        setCurrent(-1, m_currentRow != -1);
        return;
    }
    // A record being inserted is not among the rows yet: the selection stays where it was.
    if (table->State() == tables::DataSetState::Insert && m_currentRow >= 0)
        return;
    const QVariantList key = tables::CurrentKey(*table);
    const quint64 writeCount = tables::WriteCount(*table);
    const QString filter = tables::ActiveFilter(*table);
    const bool sameData = oldIndexes == m_fieldIndexes && m_writeCount == writeCount && m_filter == filter;
    // A move that has read the window with the record is shown from what it read (no statement of
    // the grid's own), even when the record is among the rows already shown.
    int row = sameData && !tables::MoveWindowReady(*table) ? rowOfKey(key) : -1;
    if (row < 0 || (key.isEmpty() && !sameData))
        row = readWindow(*table, key, writeCount, filter);
    setCurrent(row, m_currentRow == -1 || row == -1);
}

bool DBGridModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_moreAfter && !m_rows.isEmpty();
}

void DBGridModel::fetchMore(const QModelIndex& parent) {
    tables::Table* table = m_source ? m_source->dataSet() : nullptr;
    if (parent.isValid() || !table || !table->Active() || table->ControlsDisabled() || m_rows.isEmpty())
        return;
    tables::KeyedRows rows;
    try {
        const QVariantList last = m_rows.key(m_rows.size() - 1);
        rows = tables::ReadAfter(*table, &last, false, kFetchRows, readFields());
    } catch (const std::exception&) {
    }
    m_moreAfter = rows.size() == kFetchRows;
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + rows.size() - 1);
    m_rows.append(rows);
    endInsertRows();
}

int DBGridModel::fetchBefore() {
    tables::Table* table = m_source ? m_source->dataSet() : nullptr;
    if (!m_moreBefore || !table || !table->Active() || table->ControlsDisabled() || m_rows.isEmpty())
        return 0;
    tables::KeyedRows rows;
    try {
        const QVariantList first = m_rows.key(0);
        rows = tables::ReadBefore(*table, &first, kFetchRows, readFields());
    } catch (const std::exception&) {
    }
    m_moreBefore = rows.size() == kFetchRows;
    if (rows.isEmpty())
        return 0;
    beginInsertRows(QModelIndex(), 0, rows.size() - 1);
    m_rows.prepend(rows);
    endInsertRows();
    if (m_currentRow >= 0)
        m_currentRow += rows.size();
    return rows.size();
}

void DBGridModel::setCurrent(int row, bool always) {
    if (row == m_currentRow && !always)
        return;
    const int previous = m_currentRow;
    m_currentRow = row;
    if (m_rowIndicator) {
        for (int changed : {previous, row})
            if (changed >= 0 && changed < rowCount())
                emit headerDataChanged(Qt::Vertical, changed, changed);
    }
    emit currentRowChanged(row);
}

void DBGridModel::onDataChange(int fieldIndex) {
    if (fieldIndex < 0) {
        reload();
        return;
    }
    // A field of the record being edited: its cells show the new value from the record buffer.
    if (m_currentRow < 0)
        return;
    for (int column = 0; column < m_fieldIndexes.size(); ++column) {
        if (m_fieldIndexes[column] == fieldIndex)
            emit dataChanged(index(m_currentRow, column), index(m_currentRow, column));
    }
}

QVariant DBGridModel::value(int row, int column) const {
    // A column has a position in the rows exactly when the table has its field.
    const int position = m_positions.value(column, -1);
    if (position < 0)
        return QVariant();
    // The record being edited shows its buffer, so ticks and typing show before they are stored.
    if (row == m_currentRow) {
        tables::Table* table = m_source ? m_source->dataSet() : nullptr;
        if (!table)
            return QVariant();
        if (table->Active() && table->State() == tables::DataSetState::Edit && !table->ControlsDisabled())
            return table->Fields(m_fieldIndexes[column]).AsVariant();
    }
    return m_rows.value(row, position);
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return QVariant();
    const DBGridColumn& column = m_columns[index.column()];
    if (column.checkBox) {
        if (role == Qt::CheckStateRole)
            return value(index.row(), index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::BackgroundRole && column.background.isValid())
            return column.background;
        return QVariant();
    }
    if (role == Qt::BackgroundRole && column.background.isValid())
        return column.background;
    if (role == Qt::DisplayRole) {
        if (m_positions.value(index.column(), -1) < 0)
            return QVariant();
        const tables::FieldType type = m_types[index.column()];
        QVariant shown = value(index.row(), index.column());
        // A text is shown as it is: no new string for it.
        if ((type == tables::FieldType::Alpha || type == tables::FieldType::Memo) &&
            shown.typeId() == QMetaType::QString)
            return shown;
        return displayText(type, shown);
    }
    return QVariant();
}

const QString DBGridModel::kRowMarker = QString(QChar(0x25B6));  // a right-pointing triangle

void DBGridModel::setRowIndicator(bool on) {
    m_rowIndicator = on;
    if (rowCount() > 0)
        emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns[section].title;
    if (orientation == Qt::Vertical && m_rowIndicator) {
        if (role == Qt::DisplayRole)
            return section == m_currentRow ? kRowMarker : QString();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (m_checkBoxesEditable && index.column() < m_columns.size() && m_columns[index.column()].checkBox &&
        m_fieldIndexes.value(index.column(), -1) >= 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool DBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    setCurrentRow(index.row());
    if (m_currentRow != index.row())
        return false;
    const int fieldIndex = m_fieldIndexes[index.column()];
    const bool ticked = value.toInt() == Qt::Checked;
    return runGuarded([&] {
        m_source->edit();
        m_source->dataSet()->Fields(fieldIndex).SetAsBoolean(ticked);
    });
}

void DBGridModel::setCurrentRow(int row) {
    tables::Table* table = m_source ? m_source->dataSet() : nullptr;
    if (!table || !table->Active() || row < 0 || row >= m_rows.size() || row == m_currentRow)
        return;
    const QVariantList key = m_rows.key(row);
    const bool moved = runGuarded([&] {
        m_source->storePending();
        // Gone meanwhile (another workstation deleted it): the window is read again where the table is.
        if (!tables::GoToKey(*table, key))
            reload();
    });
    // The table's notification has set the current row; after a failure it shows the old row again.
    if (!moved)
        emit currentRowChanged(m_currentRow);
}

}  // namespace ui
