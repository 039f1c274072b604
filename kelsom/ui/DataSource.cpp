/*
 * Relays a bound table's observer notifications to controls as Qt signals and gives them edit and
 * store entry points; the source registers as the table's observer while bound and unregisters
 * before rebinding or dying.
 */
#include "ui/DataSource.h"

namespace ui {

DataSource::DataSource(QObject* parent) : QObject(parent) {}

DataSource::DataSource(tables::Table* table, QObject* parent) : QObject(parent) {
    setDataSet(table);
}

DataSource::~DataSource() {
    if (m_table)
        m_table->RemoveObserver(this);
}

void DataSource::setDataSet(tables::Table* table) {
    // Rebinding the same table neither re-registers nor emits dataSetChanged.
    if (table == m_table)
        return;
    if (m_table)
        m_table->RemoveObserver(this);
    m_table = table;
    if (m_table)
        m_table->AddObserver(this);
    emit dataSetChanged();
}

tables::Field* DataSource::field(const QString& name) const {
    if (!m_table || !m_table->Active() || name.isEmpty())
        return nullptr;
    return m_table->FindField(name);
}

void DataSource::edit() {
    // Only from Browse, so an Edit or Insert already under way is left as it is.
    if (m_table && m_table->State() == tables::DataSetState::Browse)
        m_table->Edit();
}

void DataSource::storePending() {
    if (!m_table || !m_table->Active())
        return;
    if (m_table->State() != tables::DataSetState::Edit && m_table->State() != tables::DataSetState::Insert)
        return;
    if (m_store)
        m_store(*m_table);
    else
        m_table->Post();
}

void DataSource::recordChanged(tables::Table&) {
    emit dataChange(-1);
}

void DataSource::fieldChanged(tables::Table&, int fieldIndex) {
    emit dataChange(fieldIndex);
}

}  // namespace ui
