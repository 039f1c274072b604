/*
 * Checks that ui::BusyCursor shows a wait cursor for as long as a guard lives and removes it when
 * the scope ends, even through an exception, and that restore() takes off only that guard's own
 * cursor, once.
 */
#include "ui/BusyCursor.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <stdexcept>

namespace {

bool busy() {
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

TEST(BusyCursor, RestoredWhenScopeEndsByException) {
    // No override cursor may be left over from an earlier test, or the final check proves nothing.
    ASSERT_FALSE(QApplication::overrideCursor());
    try {
        ui::BusyCursor guard;
        EXPECT_TRUE(busy());
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(QApplication::overrideCursor());
}

TEST(BusyCursor, NestedGuardsRestoreOnlyTheirOwn) {
    {
        ui::BusyCursor outer;
        {
            ui::BusyCursor inner;
            inner.restore();
            inner.restore();  // a second restore does nothing
            EXPECT_TRUE(busy());
        }
        // The inner guard's double restore and its destruction left the outer guard's wait cursor
        // in place.
        EXPECT_TRUE(busy());
    }
    EXPECT_FALSE(QApplication::overrideCursor());
}

}  // namespace
