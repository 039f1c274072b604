/*
 * Tests how the help file is split into numbered topics and how the single help viewer window
 * shows a topic chosen by context number, from its topic list or by a link. The fixture writes
 * kHelp to a temporary file and passes it to SetHelpFile before each test, and clears that setting
 * afterwards. The viewer is held in a QPointer so teardown deletes it only if it still exists.
 */
#include "ui/HelpViewer.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "GuiActions.h"
#include "ModalDriver.h"

namespace {

// A topic starts only at "# " followed by a number; the preamble, the unnumbered heading and
// "#1050" without a blank stay body text. Line endings mix CRLF and LF to check that both split
// the same way.
const char kHelp[] =
    "Preamble that belongs to no topic.\r\n"
    "# 1000 The main window\r\n"
    "The **main** window lists users.\r\n"
    "\r\n"
    "# Not a topic: a heading inside the text\r\n"
    "See [adding](#1100).\r\n"
    "#1050 no blank after the hash is not a topic line either\r\n"
    "# 1100 Adding and modifying a user\n"
    "Type the user ID.\n"
    "# 1500\n";

TEST(HelpFile, ParsesNumberedTopicsOnly) {
    const QList<ui::HelpTopic> topics = ui::HelpFile::parse(QString::fromUtf8(kHelp));
    ASSERT_EQ(topics.size(), 3);
    EXPECT_EQ(topics[0].number, 1000);
    EXPECT_EQ(topics[0].title, "The main window");
    // The body keeps the blank line as "\n\n", carries CRLF over as LF and loses only its final
    // line break.
    EXPECT_EQ(topics[0].body,
              "The **main** window lists users.\n\n# Not a topic: a heading inside the text\nSee [adding](#1100).\n"
              "#1050 no blank after the hash is not a topic line either");
    EXPECT_EQ(topics[1].number, 1100);
    EXPECT_EQ(topics[1].body, "Type the user ID.");
    // A topic line with only a number gives an empty title and, as the last line, an empty body.
    EXPECT_EQ(topics[2].number, 1500);
    EXPECT_EQ(topics[2].title, "");
    EXPECT_EQ(topics[2].body, "");
}

class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("KELSOM.HLP");
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kHelp);
        file.close();
        ui::SetHelpFile(m_path);
    }
    void TearDown() override {
        ui::SetHelpFile(QString());
        // The viewer may already be gone, deleted with a parent dialog; the QPointer is then null
        // and nothing is deleted.
        if (m_viewer)
            delete m_viewer;
    }
    QTemporaryDir m_dir;
    QString m_path;
    QPointer<ui::HelpViewer> m_viewer;
};

TEST_F(HelpViewerTest, ShowsTheTopicOfTheContextAndMovesBetweenTopics) {
    m_viewer = ui::ShowHelp(1100);
    ASSERT_TRUE(m_viewer);
    EXPECT_TRUE(m_viewer->isVisible());
    // The viewer is not modal, so the rest of the program stays usable while it is open.
    EXPECT_FALSE(m_viewer->isModal());
    EXPECT_EQ(m_viewer->currentTopic(), 1100);
    EXPECT_TRUE(m_viewer->browser()->toPlainText().startsWith("Adding and modifying a user\nType the user ID."));
    ASSERT_EQ(m_viewer->topicList()->count(), 3);
    // The list holds the three topics in file order, so row 1 is topic 1100.
    EXPECT_EQ(m_viewer->topicList()->currentRow(), 1);

    m_viewer->topicList()->setCurrentRow(0);  // choosing in the list shows that topic
    EXPECT_EQ(m_viewer->currentTopic(), 1000);
    EXPECT_TRUE(m_viewer->browser()->toPlainText().contains("The main window lists users."));

    // Emitting anchorClicked directly takes the same path as a click on the "#1100" link in topic
    // 1000's body.
    m_viewer->browser()->anchorClicked(QUrl("#1100"));  // a link to another topic
    EXPECT_EQ(m_viewer->currentTopic(), 1100);

    // A second ShowHelp returns the same window and switches it to the new topic instead of
    // opening another.
    EXPECT_EQ(ui::ShowHelp(1000), m_viewer.data());  // one viewer window, reused
    EXPECT_EQ(m_viewer->currentTopic(), 1000);
}

TEST_F(HelpViewerTest, SaysSoWhenTopicOrFileIsMissing) {
    m_viewer = ui::ShowHelp(4242);
    // An unknown number sets the current topic to 0 and shows a message naming the number and the
    // file's path.
    EXPECT_EQ(m_viewer->currentTopic(), 0);
    EXPECT_EQ(m_viewer->browser()->toPlainText(),
              QString("There is no help topic 4242 in the help file \"%1\".").arg(m_path));
    EXPECT_EQ(m_viewer->topicList()->count(), 3);  // the other topics can still be chosen

    ui::SetHelpFile(m_dir.filePath("missing.HLP"));
    ui::ShowHelp(1000);
    EXPECT_EQ(m_viewer->currentTopic(), 0);
    EXPECT_TRUE(m_viewer->browser()->toPlainText().startsWith(
        QString("The help file \"%1\" could not be opened").arg(m_dir.filePath("missing.HLP"))));
    // A file that cannot be opened leaves no topics to choose from.
    EXPECT_EQ(m_viewer->topicList()->count(), 0);
}

TEST_F(HelpViewerTest, UsableBesideTheModalDialogThatAsked) {
    // Help from a modal dialog: the viewer becomes a window of that dialog, so the dialog's
    // application modality does not block it; it goes when the dialog goes.
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    gui::ModalDriver driver;
    driver.expect([this](QWidget* dlg) {
        m_viewer = ui::ShowHelp(1500);
        EXPECT_EQ(m_viewer->parentWidget(), dlg);
        EXPECT_TRUE(m_viewer->isWindow());
        gui::ModalDriver::closeModal(dlg);
    });
    dialog->exec();
    // Flushing deferred deletes destroys the dialog queued by WA_DeleteOnClose, and with it the
    // viewer as its child, which nulls the QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(m_viewer);
}

// Loads the help file from DefaultHelpFile, not the temporary one; each listed context must have a
// topic with both a title and a body.
TEST(HelpFile, ShippedFileHasEveryContextTheProgramOpens) {
    // The build copies KELSOM.HLP into the program's directory, where the viewer looks by default.
    const ui::HelpFile file = ui::HelpFile::load(ui::DefaultHelpFile());
    ASSERT_TRUE(file.isLoaded()) << file.error().toStdString();
    for (int context : {1000, 1100, 1200, 1250, 1300, 1400, 1410, 1420, 1500, 1600}) {
        SCOPED_TRACE(context);
        const ui::HelpTopic* topic = file.topic(context);
        ASSERT_TRUE(topic);
        EXPECT_FALSE(topic->title.isEmpty());
        EXPECT_FALSE(topic->body.isEmpty());
    }
}

}  // namespace
