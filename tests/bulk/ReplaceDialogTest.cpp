// The replace dialog on a sample installation: its controls, typing the search ID, the questions, a
// run with its busy state and progress, "Finished" with the dialog left open, No, a table held by
// another process, and a quit request in the middle of a run.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "BulkTestSupport.h"
#include "FileSizeLimit.h"
#include "GuiActions.h"
#include "ScriptedMessageBoxes.h"
#include "UsersTestSupport.h"
#include "bulk/TfrmReplace.h"
#include "common/Journal.h"
#include "ui/HelpViewer.h"

namespace {

using ReplaceDialog = OnBothBackends<WindowTest>;
using ReplaceDialogFiles = WindowTest;

// What the dialog looks like while a run works, seen from a zero-interval timer: it fires whenever the
// run lets the window messages through.
struct RunWatcher {
    // Each timer pass counts only while a run is in progress and folds what it sees into the
    // fields. okEnabled and cancelEnabled become true if that button was enabled in any pass.
    // busyCursor stays true only if every pass saw the wait cursor. texts gains the status text
    // whenever it differs from the last text kept.
    explicit RunWatcher(TfrmReplace& dialog) {
        QObject::connect(&timer, &QTimer::timeout, [this, &dialog] {
            if (!dialog.running())
                return;
            ++passes;
            okEnabled |= dialog.btOK->isEnabled();
            cancelEnabled |= dialog.btCancel->isEnabled();
            busyCursor &= QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            if (texts.isEmpty() || texts.last() != dialog.pnlStatus->text())
                texts << dialog.pnlStatus->text();
            if (during)
                during();
        });
        // With a zero interval the timer fires on each pass of the event loop, so passes stays 0
        // if the run never lets events through.
        timer.start(0);
    }
    QTimer timer;
    int passes = 0;
    bool okEnabled = false;
    bool cancelEnabled = false;
    // It starts true because it is and-ed across passes. With no passes it stays true, which is
    // why the tests also check passes.
    bool busyCursor = true;
    QStringList texts;
    // Optional hook called on each pass during a run, after the fields have been updated.
    std::function<void()> during;
};

// The next widget that Tab moves to.
QWidget* nextTabStop(QWidget* widget) {
    // Follows the focus chain past widgets that lack Tab focus. If none has it, the loop comes
    // back round and returns the widget itself.
    QWidget* next = widget->nextInFocusChain();
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    return next;
}

// Ticks or clears a check box with a click on its caption, as a user does.
void clickBox(QCheckBox* box) {
    // The point is two font heights from the left edge, at mid height. That lies past the
    // indicator, on the caption text.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->fontMetrics().height() * 2, box->height() / 2));
}

QStringList listItems(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

TEST_F(ReplaceDialogFiles, ShowsItsControlsAndEnablesOkOnlyWithABoxTicked) {
    TestInstallation inst;
    gui::ScriptedMessageBoxes boxes;
    TfrmReplace dialog(inst.session);
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), "Globally search and replace WHO values");
    EXPECT_EQ(dialog.lblSource->text(), "Seach for this user ID:");
    EXPECT_EQ(dialog.lblSource->buddy(), dialog.edSource);
    EXPECT_EQ(dialog.lblReplace->text(), "Replace with this user ID:");
    EXPECT_EQ(dialog.lblReplace->buddy(), dialog.cbReplace);
    EXPECT_EQ(dialog.GroupBox1->title(), "Replace ALL Who fields for the following:");
    EXPECT_EQ(dialog.btOK->text(), "OK");
    EXPECT_TRUE(dialog.btOK->isDefault());
    EXPECT_EQ(dialog.btCancel->text(), "Cancel");
    EXPECT_EQ(dialog.btHelp->text(), "&Help");
    EXPECT_TRUE(dialog.pnlStatus->text().isEmpty());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog.edSource->text().isEmpty());
    EXPECT_EQ(dialog.focusWidget(), dialog.edSource);
    EXPECT_FALSE(dialog.cbReplace->isEditable());
    // The list holds every Who value of USERPREF.DB in table order, and the first one is selected.
    EXPECT_EQ(listItems(dialog.cbReplace), fieldValues(inst.session, "USERPREF.DB", "Who"));
    EXPECT_EQ(dialog.cbReplace->currentIndex(), 0);

    // Lower case turns into capitals; at most three characters.
    QTest::keyClicks(dialog.edSource, "abcd");
    // Four letters are typed: they come out in capitals and the fourth is dropped.
    EXPECT_EQ(dialog.edSource->text(), "ABC");

    const QList<QPair<QCheckBox*, QString>> checks{
        {dialog.cbContacts, "All contact databases"},
        {dialog.cbNotDone, "For NOT DONE events in all databases"},
        {dialog.cbDone, "For DONE events in all databases (includes NOTES)"},
        {dialog.cbMarketing, "Marketing assistant databases"},
        {dialog.cbHoliday, "Holiday schedules"},
    };
    QWidget* previous = dialog.btHelp;
    // The boxes follow Help in the tab order in this sequence. Each one ticked alone enables OK,
    // and clearing it again disables OK, so the next pass starts with nothing ticked.
    for (const auto& [box, caption] : checks) {
        SCOPED_TRACE(caption.toStdString());
        EXPECT_EQ(box->text(), caption);
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(nextTabStop(previous), box) << "tab order";
        previous = box;
        EXPECT_FALSE(dialog.btOK->isEnabled());
        clickBox(box);
        EXPECT_TRUE(dialog.btOK->isEnabled());
        clickBox(box);
    }
    EXPECT_FALSE(dialog.btOK->isEnabled());
    EXPECT_EQ(nextTabStop(dialog.edSource), dialog.cbReplace);
    EXPECT_EQ(nextTabStop(dialog.cbReplace), dialog.btOK);

    gui::click(dialog.btHelp);
    // Stays 0 if no visible help viewer is found, so the check below fails in that case.
    int topic = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<ui::HelpViewer*>(w); v && v->isVisible())
            topic = v->currentTopic();
    EXPECT_EQ(topic, 1200);

    // With no run in progress, Escape closes the dialog.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_P(ReplaceDialog, RunReplacesShowsProgressAndFinishedAndStaysOpen) {
    TestInstallation inst(BulkOptions(), backend());
    // A contact whose who value has a trailing blank, matched below by the typed "js ".
    insertRecord(inst.session, "CONTACT.DB", {{"recno", "ZZTRAILING"}, {"who", "JS "}});
    gui::ScriptedMessageBoxes boxes;
    ASSERT_TRUE(DecideJournalActive(inst.session));
    TfrmReplace dialog(inst.session);
    dialog.show();
    const Snapshot before = TakeSnapshot(inst.session);

    // Typed as "js ", the search ID becomes "JS " in the edit. The question shows it as "JS", and
    // afterwards the edit shows "JS" as well.
    QTest::keyClicks(dialog.edSource, "js ");
    dialog.cbReplace->setCurrentText("MKT");
    clickBox(dialog.cbContacts);
    clickBox(dialog.cbHoliday);
    // The question is answered Yes and the Finished box must follow. Both must be used up by the
    // time the click returns.
    boxes.expectQuestion("Really replace user \"JS\" with \"MKT\"?", true).expectInfo("Finished");
    // Created before the click so that its timer runs inside the run that OK starts.
    RunWatcher watcher(dialog);
    gui::click(dialog.btOK);
    EXPECT_EQ(boxes.remaining(), 0);

    bulk::ReplaceRequest request;
    request.searchId = "JS";
    request.replacement = "MKT";
    request.contacts = true;
    request.holidays = true;
    // Compares the tables with the snapshot for this request and returns a count of changed
    // records per table.
    const QMap<QString, int> changed = ExpectReplaced(inst, before, request, {"CONTACT.DB", "holiday.DB"});
    EXPECT_GT(changed.value("CONTACT.DB"), 0);

    // During the run: buttons off, hourglass, progress in the status panel.
    EXPECT_GT(watcher.passes, 0);
    EXPECT_FALSE(watcher.okEnabled);
    EXPECT_FALSE(watcher.cancelEnabled);
    EXPECT_TRUE(watcher.busyCursor);
    // CONTACT.DB holds at least 50 contacts here, so the status panel passes through the 25 and 50
    // marks.
    EXPECT_TRUE(watcher.texts.contains("Working : CONTACT.DB 25")) << watcher.texts.join('|').toStdString();
    EXPECT_TRUE(watcher.texts.contains("Working : CONTACT.DB 50")) << watcher.texts.join('|').toStdString();

    // Afterwards: open, as it was, with the search ID shown trimmed.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.edSource->text(), "JS");
    EXPECT_EQ(dialog.cbReplace->currentText(), "MKT");
    EXPECT_TRUE(dialog.cbContacts->isChecked());
    EXPECT_TRUE(dialog.cbHoliday->isChecked());
    EXPECT_TRUE(dialog.btOK->isEnabled());
    EXPECT_TRUE(dialog.btCancel->isEnabled());
    EXPECT_TRUE(dialog.pnlStatus->text().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ReplaceDialogFiles, NoChangesNothingAndBlankSearchAsksAboutBlankFields) {
    TestInstallation inst(BulkOptions());
    gui::ScriptedMessageBoxes boxes;
    TfrmReplace dialog(inst.session);
    dialog.show();
    const Snapshot before = TakeSnapshot(inst.session);
    clickBox(dialog.cbContacts);
    // A single space counts as a blank search ID, and after the question the edit shows it empty.
    QTest::keyClicks(dialog.edSource, " ");
    // Answered No: nothing in any table may change, and the dialog stays open and usable.
    boxes.expectQuestion("Really replace blank WHO fields with \"ADM\"?", false);
    gui::click(dialog.btOK);
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_EQ(TakeSnapshot(inst.session), before);
    EXPECT_TRUE(dialog.edSource->text().isEmpty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.btOK->isEnabled());
}

TEST_P(ReplaceDialog, TableHeldElsewhereShowsTheEngineErrorAndRestoresTheDialog) {
    TestInstallation inst(BulkOptions(), backend());
    ASSERT_TRUE(DecideJournalActive(inst.session));
    // Another process holds EVENT.DB without exclusive access. The run reaches it after
    // CONTACT.DB, which it has already changed by then.
    HoldProcess holder(inst.root, "EVENT.DB", /*exclusive=*/false);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
    gui::ScriptedMessageBoxes boxes;
    TfrmReplace dialog(inst.session);
    dialog.show();
    const Snapshot before = TakeSnapshot(inst.session);
    QTest::keyClicks(dialog.edSource, "JS");
    clickBox(dialog.cbContacts);
    clickBox(dialog.cbDone);
    // Yes to the question, then one error box whose text must name EVENT.DB. No Finished box may
    // appear.
    boxes.expectQuestion("Really replace user \"JS\" with \"ADM\"?", true).expectErrorBox("");
    gui::click(dialog.btOK);
    ASSERT_EQ(boxes.remaining(), 0);
    EXPECT_TRUE(boxes.shown().last().text.contains("EVENT.DB", Qt::CaseInsensitive))
        << boxes.shown().last().text.toStdString();
    EXPECT_FALSE(boxes.shownTexts().contains("Finished"));
    EXPECT_TRUE(dialog.btOK->isEnabled());
    EXPECT_TRUE(dialog.btCancel->isEnabled());
    EXPECT_TRUE(dialog.pnlStatus->text().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Released before ExpectReplaced reads the tables back.
    holder.release();

    bulk::ReplaceRequest request;
    request.searchId = "JS";
    request.replacement = "ADM";
    request.contacts = true;
    request.doneEvents = true;
    const QMap<QString, int> changed = ExpectReplaced(inst, before, request, {"CONTACT.DB"});
    EXPECT_GT(changed.value("CONTACT.DB"), 0) << "the contacts replaced before the error stay replaced";
    EXPECT_EQ(changed.value("EVENT.DB"), 0);
}

// The disk fills up part-way (a file-size limit below the end of CONTACT.DB): the groups of changes in
// the first part of the file are stored, the first one that reaches past the limit is not. The error
// box tells the cause and exactly what stays changed.
TEST_F(ReplaceDialogFiles, FullDiskPartWayTellsTheCauseAndOnlyTheChangesStored) {
    quillsim::CreateOptions options = BulkOptions();
    options.contacts = 6000;
    options.events = 0;
    TestInstallation inst(options);
    // Every contact is set to JS, so all 6000 records would change if the disk had room.
    inst.execSql("CONTACT.DB", "UPDATE %1 SET \"who\" = 'JS'");
    ASSERT_TRUE(DecideJournalActive(inst.session));
    const Snapshot before = TakeSnapshot(inst.session);
    gui::ScriptedMessageBoxes boxes;
    TfrmReplace dialog(inst.session);
    dialog.show();
    QTest::keyClicks(dialog.edSource, "JS");
    clickBox(dialog.cbContacts);
    boxes.expectQuestion("Really replace user \"JS\" with \"ADM\"?", true).expectErrorBox("");
    {
        // The limit is half the file size and holds only while the click on OK runs. Leaving the
        // scope ends it before the tables are read back.
        FileSizeLimit full(QFileInfo(inst.tablePath("CONTACT.DB")).size() / 2);
        gui::click(dialog.btOK);
    }
    ASSERT_EQ(boxes.remaining(), 0);

    bulk::ReplaceRequest request;
    request.searchId = "JS";
    request.replacement = "ADM";
    request.contacts = true;
    // The number of contacts actually stored. It must fall short of 6000 for the disk to have
    // filled part-way.
    const int stored = ExpectReplaced(inst, before, request, {}).value("CONTACT.DB");
    EXPECT_LT(stored, 6000) << "the disk was to fill up part-way";
    const QString text = boxes.shown().last().text;
    EXPECT_TRUE(text.startsWith("Table CONTACT.DB cannot be written")) << text.toStdString();
    // The message ends with the stored count, for example "Stored before the error: 1200 records
    // changed in CONTACT.DB.", or with "No record was changed." when the count is 0.
    EXPECT_TRUE(text.endsWith("\n\n" + (stored ? QString("Stored before the error: %1 records changed in CONTACT.DB.")
                                                      .arg(stored)
                                                : QString("No record was changed."))))
        << text.toStdString();
}

TEST_F(ReplaceDialogFiles, EscapeIsIgnoredAndQuitWaitsWhileARunWorks) {
    TestInstallation inst(BulkOptions());
    ASSERT_TRUE(DecideJournalActive(inst.session));
    gui::ScriptedMessageBoxes boxes;
    TfrmReplace dialog(inst.session);
    dialog.show();
    const Snapshot before = TakeSnapshot(inst.session);
    QTest::keyClicks(dialog.edSource, "JS");
    clickBox(dialog.cbContacts);
    clickBox(dialog.cbHoliday);
    boxes.expectQuestion("Really replace user \"JS\" with \"ADM\"?", true);  // no "Finished"
    RunWatcher watcher(dialog);
    bool quitSent = false;
    // Runs in the first pass only. Escape, a close request and an application Quit event all
    // arrive while the run works.
    watcher.during = [&] {
        if (quitSent)
            return;
        quitSent = true;
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    };
    // The click returns after the run ends. The dialog must still be visible, and only the
    // question box may have been shown.
    gui::click(dialog.btOK);
    EXPECT_TRUE(quitSent);
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(dialog.isVisible());

    bulk::ReplaceRequest request;
    request.searchId = "JS";
    request.replacement = "ADM";
    request.contacts = true;
    request.holidays = true;
    const QMap<QString, int> changed = ExpectReplaced(inst, before, request, {});
    // Holidays come after contacts, so an untouched holiday.DB shows that the run stopped at the
    // quit request.
    EXPECT_EQ(changed.value("holiday.DB"), 0) << "the run ended at the quit request";
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(ReplaceDialog);
