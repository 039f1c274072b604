/*
 * Keeps a plain-text editor in step with one field: the FieldLink calls showField on every record,
 * table or field change, and typed text goes back through the link's modify.
 */
#include "ui/DBMemo.h"

namespace ui {

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent), m_link([this] { showField(); }) {
    connect(this, &QPlainTextEdit::textChanged, this, &DBMemo::onTextChanged);
}

DBMemo::DBMemo(DataSource* source, const QString& fieldName, QWidget* parent) : DBMemo(parent) {
    m_link.setFieldName(fieldName);
    m_link.setDataSource(source);
}

void DBMemo::showField() {
    tables::Field* f = field();
    const QString value = f ? f->Text() : QString();
    // Skipping an unchanged value keeps the cursor where it is and avoids a needless textChanged.
    if (toPlainText() == value)
        return;
    m_showing = true;
    setPlainText(value);
    m_showing = false;
}

void DBMemo::onTextChanged() {
    if (m_showing || isReadOnly())
        return;
    const QString typed = toPlainText();
    if (!field()) {
        showField();
        return;
    }
    m_link.modify([&typed](tables::Field& field) { field.SetAsString(typed); });
}

}  // namespace ui
