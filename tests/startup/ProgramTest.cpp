// The program as a whole: it ends when its main window closes, also while the help window is open,
// and F1 opens the help topic of the window in front.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include "ModalDriver.h"
#include "ScriptedMessageBoxes.h"
#include "TestInstallation.h"
#include "common/Journal.h"
#include "ui/DBEdit.h"
#include "ui/DBGrid.h"
#include "ui/HelpKey.h"
#include "ui/HelpViewer.h"
#include "main/TfrmMain.h"
#include "users/TfrmPassword.h"
#include "users/TfrmUser.h"

namespace {

ui::HelpViewer* visibleViewer() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* viewer = qobject_cast<ui::HelpViewer*>(widget); viewer && viewer->isVisible())
            return viewer;
    return nullptr;
}

void closeViewer() {
    if (ui::HelpViewer* viewer = visibleViewer())
        viewer->close();
    QApplication::processEvents();
}

// A real process running the program's entry flow on a sample installation.
TEST(Program, EndsWhenTheMainWindowClosesWithHelpOpen) {
    TestInstallation inst;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(PROGRAM_CHILD_PATH), {inst.root});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(30000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_TRUE(ended) << "the program kept running after its main window closed; it printed:\n" << out.toStdString();
    EXPECT_EQ(out, "help open\nmain window closed\nended\n")
        << QString::fromLocal8Bit(child.readAllStandardError()).toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

class HelpKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        qApp->installEventFilter(&m_key);
        ui::SetHelpFile(QString());  // the shipped help file
    }
    void TearDown() override {
        qApp->removeEventFilter(&m_key);
        closeViewer();
        ResetJournalState();
    }
    ui::HelpKey m_key;
};

TEST_F(HelpKeyTest, F1OpensTheTopicOfTheWindowInFront) {
    TestInstallation inst;
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    ui::SetHelpFile(ui::DefaultHelpFile());

    QTest::keyClick(frm.wwDBGrid1, Qt::Key_F1);
    ASSERT_NE(visibleViewer(), nullptr);
    EXPECT_EQ(visibleViewer()->currentTopic(), 1000);
    closeViewer();

    // The user dialog in front, then the password dialog in front of it: each its own topic.
    gui::ModalDriver driver;
    driver.expect<TfrmUser>([&](TfrmUser* dlg) {
        QTest::keyClick(dlg->edFullname, Qt::Key_F1);
        ASSERT_NE(visibleViewer(), nullptr);
        EXPECT_EQ(visibleViewer()->currentTopic(), 1100);
        closeViewer();
        dlg->btPassword->click();  // the password dialog, handled below, in front of this one
        dlg->reject();
    });
    driver.expect<TfrmPassword>([&](TfrmPassword* password) {
        QTest::keyClick(password->edPass1, Qt::Key_F1);
        ASSERT_NE(visibleViewer(), nullptr);
        EXPECT_EQ(visibleViewer()->currentTopic(), 1500);
        closeViewer();
        password->reject();
    });
    frm.btAddClick();
    EXPECT_TRUE(driver.done());

    // Other keys and F1 with a modifier are left to the window.
    QTest::keyClick(frm.wwDBGrid1, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(visibleViewer(), nullptr);
}

}  // namespace
