#pragma once
// Binds one table cursor to data-aware controls (DBEdit, DBCheckBox, DBMemo, DBGridModel). The table
// can be set and changed at run time, so a dialog's controls can edit its opener's cursor. The
// source passes on the table's notifications while controls are enabled; the table sends none while
// its controls are disabled (DisableControls).
//
// The table must outlive the binding: unbind (setDataSet(nullptr)) or destroy the source before the
// table goes. In a window that owns both, declare the DataSource member after the Table member.

#include <QObject>
#include <QString>
#include <functional>

#include "tables/Table.h"

namespace ui {

class DataSource : public QObject, private tables::TableObserver {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    explicit DataSource(tables::Table* table, QObject* parent = nullptr);
    ~DataSource() override;

    void setDataSet(tables::Table* table);
    tables::Table* dataSet() const { return m_table; }
    // The field of that name while the table is open, else nullptr.
    tables::Field* field(const QString& name) const;
    // Puts the table into edit state unless it is already editing or inserting.
    void edit();
    // Stores a pending change of the current record, as controls do before moving to another record:
    // with the store set by setStore (a window whose stores are journaled stores the record and its
    // entry as one unit), else with the table's Post. Does nothing when no change is pending.
    void storePending();
    void setStore(std::function<void(tables::Table&)> store) { m_store = std::move(store); }

signals:
    // The table was bound, unbound or replaced.
    void dataSetChanged();
    // fieldIndex -1: the current record, the state or the open status changed (a move, a refresh,
    // Post, Cancel, EnableControls); otherwise that field of the current record got a new value.
    void dataChange(int fieldIndex);

private:
    void recordChanged(tables::Table& table) override;
    void fieldChanged(tables::Table& table, int fieldIndex) override;

    tables::Table* m_table = nullptr;
    std::function<void(tables::Table&)> m_store;
};

}  // namespace ui
