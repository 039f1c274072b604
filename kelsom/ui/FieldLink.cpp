#include "ui/FieldLink.h"

#include "ui/MessageBoxes.h"

namespace ui {

FieldLink::FieldLink(std::function<void()> show) : m_show(std::move(show)) {}

void FieldLink::setDataSource(DataSource* source) {
    disconnect(m_changeConnection);
    disconnect(m_rebindConnection);
    m_source = source;
    if (source) {
        m_changeConnection = connect(source, &DataSource::dataChange, this, &FieldLink::onDataChange);
        m_rebindConnection = connect(source, &DataSource::dataSetChanged, this, [this] { m_show(); });
    }
    m_show();
}

void FieldLink::setFieldName(const QString& name) {
    m_fieldName = name;
    m_show();
}

void FieldLink::onDataChange(int fieldIndex) {
    // The control's own write (and the Edit before it) must not overwrite what is being typed.
    if (m_writing)
        return;
    if (fieldIndex >= 0) {
        tables::Field* f = field();
        if (!f || f->Index() != fieldIndex)
            return;
    }
    m_show();
}

bool FieldLink::modify(const std::function<void(tables::Field&)>& write, OnWriteError onError) {
    if (!field()) {
        m_show();
        return false;
    }
    m_writing = true;
    try {
        m_source->edit();
    } catch (const std::exception& e) {
        m_writing = false;
        errorBox(errorText(e));
        m_show();
        return false;
    }
    try {
        // Edit re-reads the record; look the field up again rather than keep a pointer across it.
        if (tables::Field* f = field())
            write(*f);
        m_writing = false;
        return true;
    } catch (const std::exception& e) {
        m_writing = false;
        if (onError == OnWriteError::Report) {
            errorBox(errorText(e));
            m_show();
        }
    }
    return false;
}

}  // namespace ui
