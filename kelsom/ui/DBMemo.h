#pragma once
// A multi-line text box on one memo (or text) field of a data source's current record. It shows the
// value after every move, refresh and field change; typing puts the table into edit state and writes
// the field.

#include <QPlainTextEdit>

#include "ui/FieldLink.h"

namespace ui {

class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);
    DBMemo(DataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_link.setDataSource(source); }
    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString& fieldName) { m_link.setFieldName(fieldName); }
    const QString& dataField() const { return m_link.fieldName(); }
    tables::Field* field() const { return m_link.field(); }

private:
    void showField();
    void onTextChanged();

    FieldLink m_link;
    bool m_showing = false;  // textChanged also fires when the field's value is shown
};

}  // namespace ui
