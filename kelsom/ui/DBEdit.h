#pragma once
// A line edit on one field of a data source's current record. It shows the field's value after every
// move, refresh and field change; typing puts the table into edit state (from browse) and writes the
// field, so Post stores what was typed. Text and memo fields take every keystroke; other fields take
// the text when it converts, and report a text that does not convert when editing ends.
// Unless setMaxLength is called, an alpha field's width limits the length.

#include <QLineEdit>

#include "ui/FieldLink.h"
#include "ui/TextCase.h"

namespace ui {

class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);
    DBEdit(DataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_link.setDataSource(source); }
    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString& fieldName) { m_link.setFieldName(fieldName); }
    const QString& dataField() const { return m_link.fieldName(); }
    tables::Field* field() const { return m_link.field(); }

    void setCharCase(CharCase charCase) { SetCharCase(this, charCase); }
    CharCase charCase() const { return charCaseOf(this); }
    void setPasswordEcho(bool on) { SetPasswordEcho(this, on); }
    // An explicit limit; 0 goes back to the field's width.
    void setMaxLength(int length);

private:
    void showField();
    void onTextEdited(const QString& text);
    void onEditingFinished();

    FieldLink m_link;
    int m_explicitMaxLength = 0;
    bool m_pending = false;  // typed text that the field has not taken yet
};

}  // namespace ui
