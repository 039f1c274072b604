/*
 * Keeps a line edit in step with one field: the link calls showField whenever the field must be
 * shown again, and showField sets the length limit and the text. Typing goes through onTextEdited,
 * which writes each keystroke through the link. Text the field refused stays pending, and
 * onEditingFinished writes it once more with the link's default error handling.
 */
#include "ui/DBEdit.h"

namespace ui {

namespace {
constexpr int kUnlimited = 32767;  // QLineEdit's own default

bool takesAnyText(tables::FieldType type) {
    return type == tables::FieldType::Alpha || type == tables::FieldType::Memo || type == tables::FieldType::Unknown;
}
}  // namespace

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), m_link([this] { showField(); }) {
    connect(this, &QLineEdit::textEdited, this, &DBEdit::onTextEdited);
    connect(this, &QLineEdit::editingFinished, this, &DBEdit::onEditingFinished);
}

DBEdit::DBEdit(DataSource* source, const QString& fieldName, QWidget* parent) : DBEdit(parent) {
    m_link.setFieldName(fieldName);
    m_link.setDataSource(source);
}

void DBEdit::setMaxLength(int length) {
    m_explicitMaxLength = length;
    showField();
}

void DBEdit::showField() {
    m_pending = false;
    tables::Field* f = field();
    int limit = m_explicitMaxLength;
    if (limit <= 0)
        limit = f && f->DataType() == tables::FieldType::Alpha && f->Size() > 0 ? f->Size() : kUnlimited;
    if (maxLength() != limit)
        QLineEdit::setMaxLength(limit);
    const QString value = f ? f->Text() : QString();
    // Only a different value is set, so showing again the value just typed leaves the cursor where
    // it is.
    if (text() != value)
        setText(value);
}

void DBEdit::onTextEdited(const QString& text) {
    tables::Field* f = field();
    if (!f) {
        showField();  // nothing bound: the edit cannot change anything
        return;
    }
    const bool anyText = takesAnyText(f->DataType());
    // The write returns false when the field did not take the text; that text then stays pending
    // for editing's end.
    m_pending = !m_link.modify([&text](tables::Field& field) { field.SetAsString(text); },
                               anyText ? FieldLink::OnWriteError::Report : FieldLink::OnWriteError::Keep);
    // A refused edit (locked record) has shown the field again: nothing is pending then.
    if (m_pending && this->text() != text)
        m_pending = false;
}

void DBEdit::onEditingFinished() {
    if (!m_pending)
        return;
    // Copied before the write, since the write may show the field again and change the edit's
    // text.
    const QString typed = text();
    m_pending = false;
    m_link.modify([&typed](tables::Field& field) { field.SetAsString(typed); });
}

}  // namespace ui
