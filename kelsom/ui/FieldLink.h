#pragma once
// The link between one data-aware control and one field of its data source's current record: finds
// the field, calls the control back to show the value after every move, refresh and change of that
// field (never for the control's own writes), and writes the control's value, putting the table
// into edit state first. Errors of the table engine are shown in the default error box and the
// control shows the field's value again.

#include <QObject>
#include <QPointer>
#include <functional>

#include "ui/DataSource.h"

namespace ui {

class FieldLink : public QObject {
    Q_OBJECT
public:
    // A member of its control; show is the control's routine that displays the field's value.
    explicit FieldLink(std::function<void()> show);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    void setFieldName(const QString& name);
    const QString& fieldName() const { return m_fieldName; }

    tables::Table* table() const { return m_source ? m_source->dataSet() : nullptr; }
    tables::Field* field() const { return m_source ? m_source->field(m_fieldName) : nullptr; }

    enum class OnWriteError { Report, Keep };
    // Puts the table into edit state (unless editing or inserting) and calls write with the field.
    // A failing edit (e.g. the record is locked) is always reported; a failing write is reported or,
    // with Keep, left silently for a later attempt (a number half typed). False when anything failed
    // or nothing is bound.
    bool modify(const std::function<void(tables::Field&)>& write, OnWriteError onError = OnWriteError::Report);

    void show() { m_show(); }

private:
    void onDataChange(int fieldIndex);

    QPointer<DataSource> m_source;
    QString m_fieldName;
    std::function<void()> m_show;
    bool m_writing = false;
    QMetaObject::Connection m_changeConnection;
    QMetaObject::Connection m_rebindConnection;
};

}  // namespace ui
