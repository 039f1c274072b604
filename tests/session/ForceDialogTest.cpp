// The force dialog on a sample installation: what it shows of the stored request, the checks and
// confirmations before Force Off writes, Allow On and "&Last time", the requester's password, the
// sound controls (Test/Stop, the file chooser, edits posted by Close and Esc), the who-is-on list it
// opens, and the main window's command that opens it.

#include <gtest/gtest.h>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "GuiActions.h"
#include "ModalDriver.h"
#include "Installation.h"
#include "Schema.h"
#include "ScriptedMessageBoxes.h"
#include "SessionTestSupport.h"
#include "common/Clock.h"
#include "session/ForceOff.h"
#include "session/TfrmForce.h"
#include "session/TfrmWhosOn.h"
#include "tables/SqlFile.h"
#include "ui/DBCheckBox.h"
#include "ui/DBEdit.h"
#include "main/TfrmMain.h"

namespace {

using ForceDialog = OnBothBackends<SessionTest>;
using ForceDialogFiles = SessionTest;

// The next widget that Tab reaches after w: the focus chain without w's own inner widgets and without
// widgets that take no focus from Tab.
QWidget* nextTabStop(QWidget* w) {
    // Starts at the widget after w in the focus chain and skips w's own children (such as the line
    // edit inside a spin box or combo box) and any widget without Qt::TabFocus. If the chain comes
    // back round to w with nothing else qualifying, w itself is returned, so a lone control fails
    // the order check instead of looping forever.
    QWidget* next = w->nextInFocusChain();
    while (next != w && (w->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus)))
        next = next->nextInFocusChain();
    return next;
}

// Creates a file of twelve bytes, beginning with the RIFF and WAVE tags, under dir and returns its
// path. Its callers go through the recording player or the file chooser, where the file has to
// exist but is never really played.
QString wavFile(const QTemporaryDir& dir, const QString& name = "alarm.wav") {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("RIFF....WAVE");
    return path;
}

// Runs once per backend. It checks the captions and label buddies, the full Tab order, the warning
// range, and the state taken from the sample settings right after show().
TEST_P(ForceDialog, ShowsItsControlsAndTheStoredRequest) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    gui::ScriptedMessageBoxes boxes;
    TfrmForce dlg(inst.session);
    dlg.show();

    EXPECT_EQ(dlg.windowTitle(), "Force Users Off");
    EXPECT_EQ(dlg.lblHeading->text(), "Force users off of Quillary Professional");
    struct Label {
        QLabel* label;
        QString text;
        QWidget* buddy;
    };
    // Each label's buddy is the field that its mnemonic focuses, so a mismatch here breaks
    // keyboard access to that field.
    for (const Label& l : {Label{dlg.lblUsers, "Who are you?", dlg.cbUsers}, Label{dlg.lblReason, "Reason:", dlg.Edit1},
                           Label{dlg.lblWarn, "Warning (minutes):", dlg.edWarn},
                           Label{dlg.lblSound, "Sound file (*.wav)", dlg.edSound}}) {
        SCOPED_TRACE(l.text.toStdString());
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->buddy(), l.buddy);
    }
    EXPECT_EQ(dlg.lblNote1->text(),
              "Force users who are currently on to log out.  If they are not at their workstations, they will be "
              "logged out automatically.  New logins will not be allowed until you click on the Allow On button.");
    EXPECT_EQ(dlg.lblNote2->text(),
              "The reason should give the user an estimate of when the system will be available.  Also, there is a "
              "time lag from the time you click Force Off until the time the users get the message.");
    // The expected Tab order, from the requester box down to Help. The loop below checks each
    // neighbouring pair and prints the index of the first pair out of place.
    QWidget* order[] = {dlg.cbUsers,  dlg.Edit1,    dlg.edWarn,    dlg.edSound, dlg.sbDir, dlg.btTest,  dlg.cbPlay,
                        dlg.cbRepeat, dlg.btWhosOn, dlg.btHistory, dlg.btOn,    dlg.btOff, dlg.btClose, dlg.btHelp};
    const QStringList captions{"Test",      "Play?",      "Repeat?", "&Who's on?", "&Last time",
                               "&Allow On", "&Force Off", "Close",   "&Help"};
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_EQ(nextTabStop(order[i - 1]), order[i]) << i;
    QStringList shown;
    // The casts give the initializer list one element type, because the dialog mixes push buttons,
    // check boxes and a tool button.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(dlg.btTest), static_cast<QAbstractButton*>(dlg.cbPlay),
                               static_cast<QAbstractButton*>(dlg.cbRepeat), static_cast<QAbstractButton*>(dlg.btWhosOn),
                               static_cast<QAbstractButton*>(dlg.btHistory), static_cast<QAbstractButton*>(dlg.btOn),
                               static_cast<QAbstractButton*>(dlg.btOff), static_cast<QAbstractButton*>(dlg.btClose),
                               static_cast<QAbstractButton*>(dlg.btHelp)})
        shown.append(b->text());
    EXPECT_EQ(shown, captions);
    // Not editable, so the requester can only be picked from the list of user IDs and never typed
    // freely.
    EXPECT_FALSE(dlg.cbUsers->isEditable());
    EXPECT_EQ(dlg.edWarn->minimum(), 1);
    EXPECT_EQ(dlg.edWarn->maximum(), 15);

    // The sample office: nobody forced off, the last request by ADM.
    EXPECT_FALSE(dlg.btOn->isEnabled());
    // Force Off starts enabled and Allow On disabled because the sample's stored ForceOff is
    // false.
    EXPECT_TRUE(dlg.btOff->isEnabled());
    // The sample has three user IDs, in key order, as the userIds test in the force-off tests also
    // expects.
    EXPECT_EQ(dlg.cbUsers->count(), 3);
    EXPECT_EQ(dlg.cbUsers->currentText(), "ADM");
    // settingsRecord returns field names in lower case, while setSettings is given mixed-case
    // names. The reason field shows the stored text unchanged.
    EXPECT_EQ(dlg.Edit1->text(), settingsRecord(inst.session).value("forcereason").toString());
    // 5 is the sample's stored warning, which already lies within 1..15 and so is shown as it is.
    EXPECT_EQ(dlg.edWarn->value(), 5);
}

TEST_F(ForceDialogFiles, StoredWarningOutOfRangeAndFormerRequesterShowClampedOrEmpty) {
    struct Case {
        const char* name;
        QVariantMap stored;
        QString who;  // shown in "Who are you?"
        int warn;
        bool forcedOff;
    };
    // Traced through shownWarning: a value of 0 or a null value shows 3, and 40 shows 15. A
    // requester stored as "mkt" selects the list entry "MKT". "RB", which is not in the list,
    // leaves the box with no selection.
    const QList<Case> cases{
        {"warning 0 shows 3", {{"forceWarn", 0}}, "ADM", 3, false},
        {"warning 40 shows 15", {{"forceWarn", 40}}, "ADM", 15, false},
        {"no warning stored", {{"forceWarn", QVariant()}}, "ADM", 3, false},
        {"requester in another case", {{"forceWho", "mkt"}}, "MKT", 5, false},
        {"requester no longer a user", {{"forceWho", "RB"}}, "", 5, false},
        {"forced off", {{"ForceOff", true}}, "ADM", 5, true},
    };
    TestInstallation inst;
    const QVariantMap sample = settingsRecord(inst.session);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the whole sample record first, so that a field changed by an earlier case does
        // not leak into this one, and then applies only this case's fields.
        setSettings(inst.session, sample);
        setSettings(inst.session, c.stored);
        gui::ScriptedMessageBoxes boxes;
        TfrmForce dlg(inst.session);
        dlg.show();
        EXPECT_EQ(dlg.cbUsers->currentText(), c.who);
        EXPECT_EQ(dlg.edWarn->value(), c.warn);
        EXPECT_EQ(dlg.btOn->isEnabled(), c.forcedOff);
        EXPECT_EQ(dlg.btOff->isEnabled(), !c.forcedOff);
    }
}

// The requester check comes before the reason check. Each failure warns, moves focus to the field
// at fault, and leaves the buttons and settings as they were.
TEST_F(ForceDialogFiles, BlankRequesterOrReasonWarnsFocusesTheFieldAndWritesNothing) {
    TestInstallation inst;
    setSettings(inst.session, {{"forceWho", "RB"}});  // no longer a user: the box shows empty
    const QVariantMap before = settingsRecord(inst.session);
    gui::ScriptedMessageBoxes boxes;
    TfrmForce dlg(inst.session);
    dlg.show();

    // Scripted before the click, because the warning is modal and is answered while gui::click is
    // still running.
    boxes.expectWarning(session::kBlankWho);
    gui::click(dlg.btOff);
    EXPECT_EQ(dlg.focusWidget(), dlg.cbUsers);

    // Index 1 is the second user ID in key order, which fills the requester so that the blank
    // reason is the next check to fail.
    dlg.cbUsers->setCurrentIndex(1);
    dlg.Edit1->clear();
    // Three spaces count as a blank reason, the same as an empty field.
    QTest::keyClicks(dlg.Edit1, "   ");
    boxes.expectWarning(session::kBlankReason);
    gui::click(dlg.btOff);
    EXPECT_EQ(dlg.focusWidget(), dlg.Edit1);

    // Both scripted warnings were used, so no further box was expected or shown.
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_TRUE(dlg.btOff->isEnabled());
    EXPECT_FALSE(dlg.btOn->isEnabled());
    // Rejecting with no sound edits pending writes nothing, so the record must still equal the one
    // read before the dialog opened.
    dlg.reject();
    EXPECT_EQ(settingsRecord(inst.session), before);
}

TEST_P(ForceDialog, ForceOffThenAllowOnThenLastTimeStillReportsTheRequest) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    // Giving MKT no password means no password prompt appears, so no ModalDriver is needed in this
    // flow.
    setUser(inst.session, "MKT", {{"password", QVariant()}});
    // A fixed clock makes the stored date and time, and therefore the "&Last time" text below,
    // predictable.
    SetFixedClock(QDateTime(QDate(2024, 3, 13), QTime(16, 5, 9)));
    gui::ScriptedMessageBoxes boxes;
    TfrmForce dlg(inst.session);
    dlg.show();

    dlg.cbUsers->setCurrentText("MKT");
    dlg.Edit1->clear();
    QTest::keyClicks(dlg.Edit1, "New server; back at 17:00");
    dlg.edWarn->setValue(10);
    // Two boxes in order: the confirmation is answered Yes, and then the "forced off" notice is
    // dismissed.
    boxes.expectQuestion(session::kConfirmForceOff, true).expectInfo(session::kForcedOff);
    gui::click(dlg.btOff);
    EXPECT_TRUE(dlg.btOn->isEnabled());
    EXPECT_FALSE(dlg.btOff->isEnabled());
    QVariantMap stored = settingsRecord(inst.session);
    EXPECT_TRUE(stored.value("forceoff").toBool());
    EXPECT_EQ(stored.value("forcewho").toString(), "MKT");
    EXPECT_EQ(stored.value("forcereason").toString(), "New server; back at 17:00");
    // 10 lies within 1..15, so it is stored exactly as typed.
    EXPECT_EQ(stored.value("forcewarn").toInt(), 10);

    boxes.expectQuestion(session::kConfirmAllowOn, true).expectInfo(session::kAllowedOn);
    gui::click(dlg.btOn);
    EXPECT_FALSE(dlg.btOn->isEnabled());
    EXPECT_TRUE(dlg.btOff->isEnabled());
    EXPECT_FALSE(settingsRecord(inst.session).value("forceoff").toBool());

    // The text comes from the request that Force Off stored. Allow On clears only ForceOff, so the
    // requester, date, time and reason are still there to report.
    boxes.expectInfo(
        "The last time a forced logout was requested was by MKT on 2024-03-13 at 16:05:09 because \"New server; back "
        "at 17:00\"");
    gui::click(dlg.btHistory);
    EXPECT_EQ(boxes.remaining(), 0);
}

TEST_F(ForceDialogFiles, NoWritesNothingAndSoundEditsWaitForCloseOrEsc) {
    // Each way of closing gets a fresh installation, so the forceplay that the first pass stores
    // cannot change what the second pass sees.
    for (const bool byEsc : {false, true}) {
        SCOPED_TRACE(byEsc ? "Esc" : "Close");
        TestInstallation inst;
        const QVariantMap before = settingsRecord(inst.session);
        gui::ScriptedMessageBoxes boxes;
        TfrmForce dlg(inst.session);
        dlg.show();

        // The sample's forceplay is false, so this click makes it true. The change is only held by
        // the dialog until Close or Esc.
        gui::click(dlg.cbPlay);  // a sound setting changed: pending
        boxes.expectQuestion(session::kConfirmForceOff, false);
        gui::click(dlg.btOff);
        // Answering No to the confirmation discards the request and does not flush the pending
        // sound edit either.
        EXPECT_EQ(settingsRecord(inst.session), before) << "No writes nothing, not even the sound setting";
        EXPECT_TRUE(dlg.btOff->isEnabled());

        if (byEsc)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            gui::click(dlg.btClose);
        // Esc and Close both reject the dialog, and both still store the pending sound setting,
        // which is why the record gains forceplay.
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        QVariantMap expected = before;
        expected.insert("forceplay", true);
        EXPECT_EQ(settingsRecord(inst.session), expected);
    }
}

// The settings file refuses the request (as a full share or a write error would): the administrator
// is told, the request is not left pending, and the sound settings changed before stay pending, so
// that Close stores them, and nothing of the request.
TEST_P(ForceDialog, AStoreThatFailsUndoesOnlyTheRequestAndCloseWritesNoRequest) {
    for (const bool allowOn : {false, true}) {
        SCOPED_TRACE(allowOn ? "Allow On" : "Force Off");
        TestInstallation inst(TestInstallation::Tiny(), backend());
        setUser(inst.session, "MKT", {{"password", QVariant()}});
        // ForceOff is stored as allowOn so that the button under test is the enabled one. Play and
        // Repeat start false so that the two clicks below turn them true.
        setSettings(inst.session, {{"ForceOff", allowOn}, {"ForcePlay", false}, {"ForceRepeat", false}});
        const QVariantMap before = settingsRecord(inst.session);
        // Makes every update of the ForceOff column in SETTINGS.DB fail, which is how a failed
        // store is brought about.
        inst.refuseWrites("SETTINGS.DB", "UPDATE OF \"ForceOff\"");
        gui::ScriptedMessageBoxes boxes;
        // Lenient, because the failure text is not scripted word for word. It is checked below
        // through shown() instead.
        boxes.setLenient(true);
        TfrmForce dlg(inst.session);
        dlg.show();
        gui::click(dlg.cbPlay);
        gui::click(dlg.cbRepeat);
        if (allowOn) {
            boxes.expectQuestion(session::kConfirmAllowOn, true);
            gui::click(dlg.btOn);
        } else {
            dlg.cbUsers->setCurrentText("MKT");
            dlg.Edit1->setText("Back at five");
            boxes.expectQuestion(session::kConfirmForceOff, true);
            gui::click(dlg.btOff);
        }
        ASSERT_EQ(boxes.shown().size(), 2) << "the question, then the failure";
        EXPECT_TRUE(boxes.shown().back().text.contains("SETTINGS.DB")) << boxes.shown().back().text.toStdString();
        // Nothing of the request was kept: the record equals the one read before the dialog
        // opened.
        EXPECT_EQ(settingsRecord(inst.session), before);
        // Allow On stays enabled only when the stored state is still "forced off", so the buttons
        // follow what was stored, not the change that was attempted.
        EXPECT_EQ(dlg.btOn->isEnabled(), allowOn) << "the state shown is the stored one";
        EXPECT_TRUE(dlg.cbPlay->isChecked()) << "the sound settings are still shown as changed";
        EXPECT_TRUE(dlg.cbRepeat->isChecked());

        // Close now flushes only the two pending sound settings. The failed request is not
        // retried.
        gui::click(dlg.btClose);
        EXPECT_FALSE(dlg.isVisible());
        QVariantMap expected = before;
        expected.insert("forceplay", true);
        expected.insert("forcerepeat", true);
        EXPECT_EQ(settingsRecord(inst.session), expected) << "the sound settings, and no request";
    }
}

// A requester with a stored password is prompted after the confirmation. A wrong password or a
// cancelled prompt writes nothing, and only the right password forces users off.
TEST_P(ForceDialog, RequesterWithAPasswordMustTypeItBeforeAnythingIsWritten) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    setUser(inst.session, "ADM", {{"password", "tulip"}});
    const QVariantMap before = settingsRecord(inst.session);
    gui::ScriptedMessageBoxes boxes;
    TfrmForce dlg(inst.session);
    dlg.show();
    ASSERT_EQ(dlg.cbUsers->currentText(), "ADM");

    // Returns a prompt handler that checks the input is masked, types the given text, and accepts
    // the prompt.
    auto typePassword = [](const QString& password) {
        return [password](QInputDialog* prompt) {
            EXPECT_EQ(prompt->textEchoMode(), QLineEdit::Password);
            prompt->setTextValue(password);
            prompt->accept();
        };
    };
    gui::ModalDriver driver;
    driver.expect<QInputDialog>(typePassword("tulpi"));
    // The confirmation comes before the password prompt, and a wrong password adds a warning box
    // after the prompt.
    boxes.expectQuestion(session::kConfirmForceOff, true).expectWarning(session::kWrongPassword);
    gui::click(dlg.btOff);
    // Returns true only once the scripted prompt has actually appeared and been handled.
    EXPECT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(settingsRecord(inst.session), before);
    EXPECT_TRUE(dlg.btOff->isEnabled());

    // Cancelling the prompt brings no warning, only the confirmation before it, and leaves the
    // settings as they were.
    driver.expect<QInputDialog>([](QInputDialog* prompt) { prompt->reject(); });
    boxes.expectQuestion(session::kConfirmForceOff, true);
    gui::click(dlg.btOff);
    EXPECT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(settingsRecord(inst.session), before);

    driver.expect<QInputDialog>(typePassword("tulip"));
    boxes.expectQuestion(session::kConfirmForceOff, true).expectInfo(session::kForcedOff);
    gui::click(dlg.btOff);
    EXPECT_TRUE(driver.waitUntilDone());
    EXPECT_TRUE(settingsRecord(inst.session).value("forceoff").toBool());
    EXPECT_EQ(boxes.remaining(), 0);
}

TEST_F(ForceDialogFiles, TestPlaysTheStoredSoundOnceOrUntilStop) {
    QTemporaryDir dir;
    const QString wav = wavFile(dir);
    struct Case {
        const char* name;
        QString file;
        bool repeat;
        QString captionAfterTest;
        QStringList calls;  // after Test, and after a second click
    };
    // With "once", the caption stays Test and each click plays again. With "repeating", the first
    // click loops and changes the caption to Stop, and the second click stops. A missing file with
    // Repeat still shows Stop, but playAlarmSound hands nothing to the player, so only "stop" is
    // recorded. With no file and no Repeat, nothing is recorded at all.
    const QList<Case> cases{
        {"once", wav, false, "Test", {"play " + wav + " once", "play " + wav + " once"}},
        {"repeating", wav, true, "Stop", {"play " + wav + " loop", "stop"}},
        {"missing file", dir.filePath("gone.wav"), true, "Stop", {"stop"}},
        {"no file", "", false, "Test", {}},
    };
    TestInstallation inst;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets only the file and Repeat. Play is held false so that Test is the only
        // thing that sounds.
        setSettings(inst.session, {{"ForceWav", c.file}, {"ForceRepeat", c.repeat}, {"ForcePlay", false}});
        // Collects what playAlarmSound passes to the player while it is in scope, as in the
        // alarm-sound tests.
        RecordingSoundPlayer player;
        gui::ScriptedMessageBoxes boxes;
        TfrmForce dlg(inst.session);
        dlg.show();
        gui::click(dlg.btTest);
        EXPECT_EQ(dlg.btTest->text(), c.captionAfterTest);
        gui::click(dlg.btTest);
        EXPECT_EQ(dlg.btTest->text(), "Test");
        EXPECT_EQ(player.calls, c.calls);
    }
}

TEST_F(ForceDialogFiles, SoundFileChooserSetsThePathWhichCloseStores) {
    QTemporaryDir dir;
    const QString wav = wavFile(dir, "bell.wav");
    TestInstallation inst;
    gui::ScriptedMessageBoxes boxes;
    TfrmForce dlg(inst.session);
    dlg.show();

    gui::ModalDriver driver;
    driver.expect<QFileDialog>([&](QFileDialog* chooser) {
        EXPECT_EQ(chooser->windowTitle(), "Wav (sound) files");
        EXPECT_EQ(chooser->nameFilters(), QStringList({"Wav files (*.wav)", "All files (*)"}));
        EXPECT_EQ(chooser->defaultSuffix(), "wav");
        // The chooser's filter includes QDir::Writable, so read-only files are not listed.
        EXPECT_TRUE(chooser->filter() & QDir::Writable) << "read-only files are hidden";
        // The administrator types the file's path into the name box and presses Open.
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(wav);
        // accept is virtual, so the chooser's own accept still runs and reads the typed name.
        static_cast<QDialog*>(chooser)->accept();  // as its Open button does
    });
    gui::click(dlg.sbDir);
    EXPECT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(dlg.edSound->text(), wav);
    // The chosen path lives only in the edit until Close writes it to forcewav.
    EXPECT_TRUE(settingsRecord(inst.session).value("forcewav").toString().isEmpty()) << "not stored yet";
    gui::click(dlg.btClose);
    EXPECT_EQ(settingsRecord(inst.session).value("forcewav").toString(), wav);
}

TEST_F(ForceDialogFiles, WhosOnOpensTheListRefreshingEveryFiveSeconds) {
    TestInstallation inst;
    gui::ScriptedMessageBoxes boxes;
    TfrmForce dlg(inst.session);
    dlg.show();
    gui::ModalDriver driver;
    // Runs while the list is open as a modal window. Rejecting it lets the btWhosOn click return.
    driver.expect<TfrmWhosOn>([](TfrmWhosOn* list) {
        EXPECT_EQ(list->Timer1->interval(), 5000);
        EXPECT_TRUE(list->Timer1->isActive());
        list->reject();
    });
    gui::click(dlg.btWhosOn);
    EXPECT_TRUE(driver.waitUntilDone());
}

TEST_F(ForceDialogFiles, MainWindowButtonAndMenuItemOpenIt) {
    TestInstallation inst;
    gui::ScriptedMessageBoxes boxes;  // no box: neither "not available" nor anything else
    TfrmMain frm(inst.session);
    frm.show();
    gui::ModalDriver driver;
    // Two handlers are queued, one for the toolbar button and one for the menu item, each
    // expecting the dialog to be parented to the main window.
    for (int i = 0; i < 2; ++i)
        driver.expect<TfrmForce>([&frm](TfrmForce* dlg) {
            EXPECT_EQ(dlg->parentWidget(), &frm);
            gui::click(dlg->btClose);
        });
    gui::click(frm.btForce);
    frm.ForceUsersOff1->trigger();
    EXPECT_TRUE(driver.waitUntilDone());
    // Opening the dialog shows no message box at all, so ScriptedMessageBoxes has nothing to
    // answer.
    EXPECT_EQ(boxes.shown().size(), 0);
}

}  // namespace

// Runs every TEST_P of ForceDialog once for each backend.
INSTANTIATE_ON_BOTH_BACKENDS(ForceDialog);
