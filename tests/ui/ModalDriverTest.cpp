/*
 * Tests ModalDriver, which answers modal windows as they open from a queue of handlers, each run
 * inside that modal's event loop. It reports failures for unexpected modals, modals of the wrong
 * type, modals that do not close in time and handlers left unused. The fixture's teardown requires
 * that no modal window is left open after any test.
 */
#include "ModalDriver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "GuiActions.h"
#include "ui/MessageBoxes.h"

namespace {

// A small real dialog: an edit and OK/Cancel; OK refuses an empty edit with a real ShowWarning box.
class NameDialog : public QDialog {
    Q_OBJECT
public:
    NameDialog() {
        setWindowTitle("Name");
        edName = new QLineEdit(this);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edName);
        layout->addWidget(buttons);
        // An empty name opens a real warning box and leaves the dialog open; only a non-empty name
        // accepts it.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            if (edName->text().isEmpty()) {
                ui::ShowWarning("The name is blank.");
                return;
            }
            accept();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    QLineEdit* edName;
};

class ModalDriverTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(gui::closeLeftoverModals(), 0); }
};

TEST_F(ModalDriverTest, DrivesExecAndNestedMessageBox) {
    NameDialog dialog;
    gui::ModalDriver driver;
    driver
        .expect<NameDialog>([](NameDialog* dlg) {
            // The click opens the warning box nested inside this handler; the driver answers it
            // with the next queued handler before the click returns.
            gui::clickButton(dlg, "OK");  // blank: the warning box opens and is answered below
            EXPECT_TRUE(dlg->isVisible());
            QTest::keyClicks(dlg->edName, "Ann");
            // The mnemonic form "&OK" finds the same button.
            gui::clickButton(dlg, "&OK");
        })
        .expectMessageBox(QMessageBox::Ok, "The name is blank.");
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.edName->text(), "Ann");
    EXPECT_TRUE(driver.done());
}

// The unexpected dialog fails the test and is closed by rejecting it, so exec returns Rejected.
TEST_F(ModalDriverTest, UnexpectedModalFailsAndIsClosed) {
    NameDialog dialog;
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            gui::ModalDriver driver;
            result = dialog.exec();
        },
        "Unexpected modal window: NameDialog \"Name\"");
    EXPECT_EQ(result, QDialog::Rejected);
}

// With a 200 ms limit and a handler that leaves the dialog open, the driver reports a timeout
// instead of the test hanging.
TEST_F(ModalDriverTest, ModalThatNeverClosesFailsInsteadOfHanging) {
    NameDialog dialog;
    EXPECT_NONFATAL_FAILURE(
        {
            gui::ModalDriver driver(200);
            driver.expect([](QWidget*) {});  // does nothing: the dialog would stay open for ever
            dialog.exec();
        },
        "did not close within 200 ms");
}

// The queued handler wants a NameDialog, so the information box that opens instead fails with both
// types named.
TEST_F(ModalDriverTest, WrongKindOfModalFails) {
    EXPECT_NONFATAL_FAILURE(
        {
            gui::ModalDriver driver;
            driver.expect<NameDialog>([](NameDialog*) {});
            ui::ShowInfo("Password cleared");
        },
        "Expected a modal NameDialog, got QMessageBox \"Kelsom\": \"Password cleared\"");
}

// A queued handler that never ran is reported when the driver is destroyed.
TEST_F(ModalDriverTest, UnusedHandlerFails) {
    EXPECT_NONFATAL_FAILURE(
        {
            gui::ModalDriver driver;
            driver.expectMessageBox(QMessageBox::Ok);
        },
        "1 expected modal window(s) never appeared");
}

}  // namespace

#include "ModalDriverTest.moc"
