/*
 * Binds a check box to one field through m_link, which calls showField to redisplay. A Logical
 * field ticks the box when true; any other field ticks it only for the text "True", case ignored.
 * A click writes back through m_link.modify, as a boolean or as "True"/"False", then redisplays.
 */
#include "ui/DBCheckBox.h"

namespace ui {

DBCheckBox::DBCheckBox(QWidget* parent) : QCheckBox(parent), m_link([this] { showField(); }) {
    connect(this, &QCheckBox::clicked, this, &DBCheckBox::onClicked);
}

DBCheckBox::DBCheckBox(const QString& caption, DataSource* source, const QString& fieldName, QWidget* parent)
    : DBCheckBox(parent) {
    setText(caption);
    m_link.setFieldName(fieldName);
    m_link.setDataSource(source);
}

void DBCheckBox::showField() {
    tables::Field* f = field();
    bool ticked = false;
    if (f) {
        ticked = f->DataType() == tables::FieldType::Logical
                     ? f->AsBoolean()
                     : f->AsString().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    }
    // Calling setChecked from code does not emit clicked, so redisplay never writes back.
    if (isChecked() != ticked)
        setChecked(ticked);
}

void DBCheckBox::onClicked(bool checked) {
    // Read-only: the click is undone by showing the field's value again.
    if (m_readOnly) {
        showField();
        return;
    }
    m_link.modify([checked](tables::Field& field) {
        if (field.DataType() == tables::FieldType::Logical)
            field.SetAsBoolean(checked);
        else
            field.SetAsString(checked ? QStringLiteral("True") : QStringLiteral("False"));
    });
    showField();
}

}  // namespace ui
