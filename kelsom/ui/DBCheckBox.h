#pragma once
// A check box on one field of a data source's current record: ticked when a logical field is true (or
// a text field holds "True"). Clicking puts the table into edit state and writes true or false
// ("True"/"False" to a text field).

#include <QCheckBox>

#include "ui/FieldLink.h"

namespace ui {

class DBCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit DBCheckBox(QWidget* parent = nullptr);
    DBCheckBox(const QString& caption, DataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_link.setDataSource(source); }
    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString& fieldName) { m_link.setFieldName(fieldName); }
    const QString& dataField() const { return m_link.fieldName(); }
    tables::Field* field() const { return m_link.field(); }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

private:
    void showField();
    void onClicked(bool checked);

    FieldLink m_link;
    bool m_readOnly = false;
};

}  // namespace ui
