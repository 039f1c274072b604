#include "ui/DBGridModel.h"

#include <QLocale>

#include "tables/DateTime.h"
#include "ui/MessageBoxes.h"

namespace ui {

namespace {
constexpr int kBlockRows = 64;
constexpr int kMaxBlocks = 32;  // at most ~2,000 rows cached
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
    m_fieldIndexes.clear();
    m_blocks.clear();
    endResetModel();
    reload();
}

int DBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rowCount;
}

int DBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

void DBGridModel::resolveFields() {
    m_fieldIndexes.clear();
    for (const DBGridColumn& column : m_columns) {
        tables::Field* field = m_source ? m_source->field(column.fieldName) : nullptr;
        m_fieldIndexes.append(field ? field->Index() : -1);
    }
}

void DBGridModel::reload() {
    tables::Table* table = m_source ? m_source->dataSet() : nullptr;
    if (table && table->ControlsDisabled())
        return;  // EnableControls reports again
    const bool open = table && table->Active();
    const QList<int> oldIndexes = m_fieldIndexes;
    resolveFields();
    const int count = open ? table->RecordCount() : 0;
    if (count != m_rowCount || oldIndexes != m_fieldIndexes) {
        beginResetModel();
        m_rowCount = count;
        m_blocks.clear();
        endResetModel();
        m_currentRow = -1;
    } else {
        m_blocks.clear();
        if (count > 0 && !m_columns.isEmpty())
            emit dataChanged(index(0, 0), index(count - 1, int(m_columns.size()) - 1));
    }
    // A record being inserted is not among the rows yet: the selection stays where it was.
    if (open && table->State() == tables::DataSetState::Insert && m_currentRow >= 0)
        return;
    setCurrent(open && count > 0 ? table->RecNo() : -1, m_currentRow == -1);
}

void DBGridModel::setCurrent(int row, bool always) {
    if (row == m_currentRow && !always)
        return;
    m_currentRow = row;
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

const QVariantList* DBGridModel::cachedRow(int row) const {
    const int block = row / kBlockRows;
    auto it = m_blocks.constFind(block);
    if (it == m_blocks.constEnd()) {
        tables::Table* table = m_source ? m_source->dataSet() : nullptr;
        if (!table || !table->Active() || table->ControlsDisabled())
            return nullptr;
        QList<int> fields;
        for (int index : m_fieldIndexes) {
            if (index >= 0)
                fields.append(index);
        }
        if (m_blocks.size() >= kMaxBlocks)
            m_blocks.clear();
        try {
            it = m_blocks.insert(block, table->ReadRecords(block * kBlockRows, kBlockRows, fields));
        } catch (const std::exception&) {
            // A grid is painted often: an unreadable table shows empty cells, and the next action on
            // the table reports the error.
            it = m_blocks.insert(block, {});
        }
    }
    const int offset = row % kBlockRows;
    return offset < it->size() ? &it->at(offset) : nullptr;
}

QVariant DBGridModel::value(int row, int column) const {
    const int fieldIndex = m_fieldIndexes.value(column, -1);
    if (fieldIndex < 0)
        return QVariant();
    tables::Table* table = m_source ? m_source->dataSet() : nullptr;
    if (!table)
        return QVariant();
    // The record being edited shows its buffer, so ticks and typing show before they are stored.
    if (row == m_currentRow && table->Active() && table->State() == tables::DataSetState::Edit &&
        !table->ControlsDisabled())
        return table->Fields(fieldIndex).AsVariant();
    const QVariantList* values = cachedRow(row);
    if (!values)
        return QVariant();
    // ReadRecords returns the resolved fields only, in column order.
    int position = 0;
    for (int c = 0; c < column; ++c) {
        if (m_fieldIndexes[c] >= 0)
            ++position;
    }
    return values->value(position);
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rowCount || index.column() >= m_columns.size())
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
        const int fieldIndex = m_fieldIndexes.value(index.column(), -1);
        if (fieldIndex < 0)
            return QVariant();
        return displayText(m_source->dataSet()->Fields(fieldIndex).DataType(), value(index.row(), index.column()));
    }
    return QVariant();
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns[section].title;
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
    if (!table || !table->Active() || row < 0 || row >= m_rowCount || row == m_currentRow)
        return;
    const bool moved = runGuarded([&] {
        if (table->State() == tables::DataSetState::Edit || table->State() == tables::DataSetState::Insert)
            table->Post();
        table->MoveTo(row);
    });
    // The table's notification has set the current row; after a failure it shows the old row again.
    if (!moved)
        emit currentRowChanged(m_currentRow);
}

}  // namespace ui
