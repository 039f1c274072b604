#pragma once
// Shows the hourglass (busy) cursor for the life of a scope and restores the previous cursor however
// the scope ends, exception included. Guards nest: each restores exactly what it set.

#include <QApplication>

namespace ui {

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { restore(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    // Restores the cursor before the scope ends (e.g. before a modal dialog is shown); later calls
    // and the destructor then do nothing.
    void restore() {
        if (m_active) {
            m_active = false;
            QApplication::restoreOverrideCursor();
        }
    }

private:
    bool m_active = true;
};

}  // namespace ui
