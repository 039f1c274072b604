// Adding and modifying users through the real user and password dialogs of the main window: typing,
// clicking the real buttons, answering the message boxes from a script, then checking what the
// dialogs show and what USERPREF.DB and the change journal hold.

#include <gtest/gtest.h>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/TypedInput.h"
#include "GuiActions.h"
#include "ModalDriver.h"
#include "Schema.h"
#include "ScriptedMessageBoxes.h"
#include "UsersTestSupport.h"
#include "tables/Table.h"
#include "ui/DBEdit.h"
#include "ui/DBGrid.h"
#include "main/TfrmMain.h"
#include "users/TfrmPassword.h"
#include "users/TfrmUser.h"
#include "users/UserRecords.h"

namespace {

using tables::DataSetState;

// Replaces an edit's text the way a user does: select everything, delete it, type the new text.
void retype(QLineEdit* edit, const QString& text) {
    // With everything selected, one Backspace removes it all; on an empty edit it changes nothing,
    // so retype(edit, "") just clears.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Moves the main window's own cursor onto that user, so the following btModifyClick opens the
// dialog for that record; a failed ASSERT here ends only this helper, not the calling test.
void selectUser(TfrmMain& frm, const QString& who) {
    ASSERT_TRUE(frm.tblUserPref.FindKey({who}));
}

void setPassword(TestInstallation& inst, const QString& who, const QString& password) {
    // A separate cursor of the same session writes the password into the file before the window
    // opens its own cursor, so the window reads it like any stored value.
    tables::Table users("QUILLDB", "USERPREF.DB", "", inst.session);
    users.Open();
    ASSERT_TRUE(users.FindKey({who}));
    users.Edit();
    users.FieldByName("password").SetAsString(password);
    users.Post();
}

using UserDialog = OnBothBackends<WindowTest>;
using UserDialogFiles = WindowTest;

TEST_P(UserDialog, AddRefusesBlankAndOneLetterIdsThenStoresTheNewUser) {
    // Tiny installation with the journal on, on the backend this instantiation runs.
    TestInstallation inst(withJournal(), backend());
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();

    // The handler runs while btAddClick shows the dialog modally; driver.done() is checked once
    // the click has returned.
    gui::ModalDriver driver;
    driver.expect<TfrmUser>([&](TfrmUser* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Add/modify User");
        // The window has already started an insert before the dialog shows, so OK posts and Cancel
        // drops that insert.
        EXPECT_EQ(frm.tblUserPref.State(), DataSetState::Insert);
        EXPECT_FALSE(dlg->edWho->isReadOnly());
        // The "cannot change the user ID" label belongs to modifying only.
        EXPECT_FALSE(dlg->lblChange->isVisible());
        EXPECT_EQ(dlg->focusWidget(), dlg->edWho);

        struct Case {
            QString typed, shown, warning;
        };
        const QList<Case> refused{
            {"", "", users::kBlankUserId},
            {"   ", "   ", users::kBlankUserId},
            {"a", "A", users::kShortUserId},
            // The same rule as for an ID given on the command line: no blank first.
            {" ab", " AB", kUserIdLeadingBlank},
        };
        for (const Case& c : refused) {
            SCOPED_TRACE(c.typed.toStdString());
            retype(dlg->edWho, c.typed);
            EXPECT_EQ(dlg->edWho->text(), c.shown);
            boxes.expectWarning(c.warning);
            // Focus is moved away first, so the check after OK proves the dialog itself puts the
            // cursor back into the ID edit.
            dlg->edFullname->setFocus();
            gui::clickButton(dlg, "OK");
            // Zero remaining means the scripted warning was shown and answered, exactly as
            // expected.
            EXPECT_EQ(boxes.remaining(), 0);
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(dlg->focusWidget(), dlg->edWho);
        }
        retype(dlg->edWho, "abcd");
        // Input is upper-cased and capped at 3 characters, so "abcd" ends as "ABC".
        EXPECT_EQ(dlg->edWho->text(), "ABC") << "upper case, at most 3 characters";
        retype(dlg->edWho, "ab");
        // The full name edit keeps the first 20 characters: "Alice Brown, Account" is 20, and "s
        // Dept" is dropped.
        QTest::keyClicks(dlg->edFullname, "Alice Brown, Accounts Dept");
        EXPECT_EQ(dlg->edFullname->text(), "Alice Brown, Account") << "at most 20 characters";
        gui::clickButton(dlg, "OK");
    });
    frm.btAddClick();
    EXPECT_TRUE(driver.done());
    // A successful OK posts the insert, leaving the window's cursor in Browse.
    EXPECT_EQ(frm.tblUserPref.State(), DataSetState::Browse);

    // Read through a fresh cursor, so this is what reached USERPREF.DB, not the window's record
    // buffer.
    const QVariantMap user = userRecord(inst.session, "AB");
    ASSERT_FALSE(user.isEmpty());
    EXPECT_EQ(user.value("fullname").toString(), "Alice Brown, Account");
    // No password was set in the dialog, so the new user's password is empty.
    EXPECT_EQ(user.value("password").toString(), "");
    // Every logical field true (a supervisor with every system permission), except the follow-ups.
    const QStringList followUps{"autofollowcall", "autofollowltr", "autofollowemail", "autofollowenv",
                                "autofollowlabel"};
    int logicals = 0;
    for (const quillsim::FieldDef& field : quillsim::FindTableDef("USERPREF.DB")->fields) {
        if (field.type != "LOGICAL")
            continue;
        ++logicals;
        // readTable lower-cases its keys, so the schema's field name is lowered before the lookup.
        const QVariant value = user.value(field.name.toLower());
        EXPECT_TRUE(value.isValid()) << field.name.toStdString();
        EXPECT_EQ(value.toBool(), !followUps.contains(field.name.toLower())) << field.name.toStdString();
    }
    // Guards against a schema lookup that finds few logical fields and so lets the loop pass while
    // checking almost nothing.
    EXPECT_GT(logicals, 50);

    const QList<QVariantMap> entries = journalEntries(inst.session);
    // Adding a user makes one journal entry for the whole record, with the user ID as recno and no
    // field name.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("recno").toString(), "AB");
    EXPECT_EQ(entries[0].value("database").toInt(), 12);
    EXPECT_EQ(entries[0].value("action").toInt(), 2);
    EXPECT_EQ(entries[0].value("fieldname").toString(), "");
    EXPECT_EQ(entries[0].value("db").toString(), "");

    // The Tiny installation has 3 users (see the count of 3 at the end of this file), so after the
    // add the grid shows 3 + 1 = 4 rows.
    EXPECT_EQ(frm.wwDBGrid1->gridModel()->rowCount(), 4);
}

TEST_P(UserDialog, DuplicateIdIsRefusedAndTheDialogKeepsTheTypedValues) {
    TestInstallation inst(withJournal(), backend());
    // JS is one of the fixture's users; its name is read before the window opens so it can be
    // compared afterwards.
    const QString oldName = userRecord(inst.session, "JS").value("fullname").toString();
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();

    gui::ModalDriver driver;
    driver.expect<TfrmUser>([&](TfrmUser* dlg) {
        QTest::keyClicks(dlg->edWho, "js");
        QTest::keyClicks(dlg->edFullname, "Second JS");
        boxes.expectWarning(users::kUserIdInUse);
        gui::clickButton(dlg, "OK");
        EXPECT_EQ(boxes.remaining(), 0);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->focusWidget(), dlg->edWho);
        EXPECT_EQ(dlg->edWho->text(), "JS");
        EXPECT_EQ(dlg->edFullname->text(), "Second JS");
        // The refused post leaves the insert open, with what was typed, so a second OK can store
        // the record under another ID.
        EXPECT_EQ(frm.tblUserPref.State(), DataSetState::Insert);

        // "jt" is not taken, so this OK stores the record that the first OK could not.
        retype(dlg->edWho, "jt");
        gui::clickButton(dlg, "OK");
    });
    frm.btAddClick();
    EXPECT_TRUE(driver.done());

    EXPECT_EQ(userRecord(inst.session, "JS").value("fullname").toString(), oldName);
    EXPECT_EQ(userRecord(inst.session, "JT").value("fullname").toString(), "Second JS");
    const QList<QVariantMap> entries = journalEntries(inst.session);
    // Only JT's add reaches the journal; the duplicate JS produced no entry.
    ASSERT_EQ(entries.size(), 1) << "no entry for the refused write";
    EXPECT_EQ(entries[0].value("recno").toString(), "JT");
}

TEST_P(UserDialog, PasswordIsCheckedTrimmedAndStoredInLowerCase) {
    // No journal here; only the password handling is checked.
    TestInstallation inst(TestInstallation::Tiny(), backend());
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();

    gui::ModalDriver driver;
    driver
        .expect<TfrmUser>([&](TfrmUser* dlg) {
            QTest::keyClicks(dlg->edWho, "pw");
            QTest::keyClicks(dlg->edFullname, "Pat Wood");
            // The click opens the password dialog modally, so the next handler runs inside this
            // call; the buffer check after it sees what that dialog handed back.
            gui::clickButton(dlg, "Set password");  // the password dialog: next handler
            EXPECT_EQ(frm.tblUserPref.FieldByName("password").AsString(), "secret");
            gui::clickButton(dlg, "OK");
        })
        .expect<TfrmPassword>([&](TfrmPassword* dlg) {
            EXPECT_EQ(dlg->windowTitle(), "Passwords");
            EXPECT_EQ(dlg->lblPass1->text(), "Type in password:");
            EXPECT_EQ(dlg->lblPass2->text(), "Repeat for confirmation");
            for (QLineEdit* edit : {dlg->edPass1, dlg->edPass2}) EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            QTest::keyClicks(dlg->edPass1, "abcdefghijklmnopqrst");
            // Capped at 15 characters, so the first 15 letters "abcdefghijklmno" remain.
            EXPECT_EQ(dlg->edPass1->text(), "abcdefghijklmno") << "at most 15 characters";
            // Cleared again so the steps below start from two empty edits.
            retype(dlg->edPass1, "");

            struct Step {
                QString typeFirst, typeSecond;
                QString warning;
                QLineEdit* focus;
                QString firstAfter, secondAfter;
            };
            // keyClicks appends, so each step adds to what the previous step left in the edits.
            const QList<Step> steps{
                {"", "", users::kNoPassword, dlg->edPass1, "", ""},
                {"SeCret  ", "", users::kConfirmPassword, dlg->edPass2, "secret", ""},
                {"", "secrex", users::kPasswordsDiffer, dlg->edPass2, "secret", ""},
            };
            for (const Step& s : steps) {
                SCOPED_TRACE(s.warning.toStdString());
                QTest::keyClicks(dlg->edPass1, s.typeFirst);
                QTest::keyClicks(dlg->edPass2, s.typeSecond);
                boxes.expectWarning(s.warning);
                gui::clickButton(dlg, "OK");
                EXPECT_EQ(boxes.remaining(), 0);
                EXPECT_TRUE(dlg->isVisible());
                EXPECT_EQ(dlg->focusWidget(), s.focus);
                EXPECT_EQ(dlg->edPass1->text(), s.firstAfter);
                EXPECT_EQ(dlg->edPass2->text(), s.secondAfter);
                // NewPassword stays empty while any check refuses, so the user dialog receives
                // nothing from a refused OK.
                EXPECT_EQ(dlg->NewPassword, "");
            }
            // After trimming and lower case, the confirmation also gives "secret", so this OK is
            // accepted and closes the dialog.
            QTest::keyClicks(dlg->edPass2, "SECRET \t");
            gui::clickButton(dlg, "OK");
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_EQ(dlg->NewPassword, "secret");
        });
    frm.btAddClick();
    EXPECT_TRUE(driver.done());
    // The password is stored exactly as the dialog turned it: trimmed and lower case.
    EXPECT_EQ(userRecord(inst.session, "PW").value("password").toString(), "secret");
}

TEST_P(UserDialog, ModifyShowsTheIdAsFixedAndClearPasswordStoresAnEmptyOne) {
    TestInstallation inst(withJournal(), backend());
    // Gives JS a non-empty password, so the later empty value shows that Clear password took
    // effect.
    setPassword(inst, "JS", "oldpass");
    const QString name = userRecord(inst.session, "JS").value("fullname").toString();
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    // The window's cursor must stand on JS before Modify, which edits the current record.
    selectUser(frm, "JS");

    gui::ModalDriver driver;
    driver
        .expect<TfrmUser>([&](TfrmUser* dlg) {
            EXPECT_EQ(frm.tblUserPref.State(), DataSetState::Edit);
            EXPECT_TRUE(dlg->edWho->isReadOnly());
            EXPECT_EQ(dlg->edWho->text(), "JS");
            EXPECT_FALSE(dlg->edWho->focusPolicy() & Qt::TabFocus) << "skipped by Tab";
            // A read-only ID edit is painted in the button colour, so it looks fixed.
            EXPECT_EQ(dlg->edWho->palette().color(QPalette::Base), dlg->edWho->palette().color(QPalette::Button));
            EXPECT_TRUE(dlg->lblChange->isVisible());
            EXPECT_EQ(dlg->lblChange->text(),
                      "You cannot change the user ID.  Only the fullname can be changed.  To "
                      "change a user ID you must delete and re-add the user ID.");
            // With the ID fixed, focus starts in the full name edit.
            EXPECT_EQ(dlg->focusWidget(), dlg->edFullname);
            gui::clickButton(dlg, "Set password");
            gui::clickButton(dlg, "OK");
        })
        .expect<TfrmPassword>([&](TfrmPassword* dlg) {
            boxes.expectInfo("Password cleared");
            // Clear password closes the dialog after its info box, and the user dialog then stores
            // an empty password.
            gui::clickButton(dlg, "Clear password");
            EXPECT_EQ(boxes.remaining(), 0);
            EXPECT_FALSE(dlg->isVisible());
        });
    frm.btModifyClick();
    EXPECT_TRUE(driver.done());

    EXPECT_EQ(userRecord(inst.session, "JS").value("password").toString(), "");
    const QList<QVariantMap> entries = journalEntries(inst.session);
    // Modifying journals field by field: one entry for Fullname and one for Password, each with
    // its new value, even though the name was not changed.
    ASSERT_EQ(entries.size(), 2);
    const QStringList fields{"Fullname", "Password"};
    const QStringList values{name, ""};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].value("recno").toString(), "JS");
        EXPECT_EQ(entries[i].value("database").toInt(), 12);
        EXPECT_EQ(entries[i].value("action").toInt(), 0);
        EXPECT_EQ(entries[i].value("fieldname").toString(), fields[i]);
        EXPECT_EQ(entries[i].value("to").toString(), values[i]);
    }
}

TEST_P(UserDialog, ModifyJournalsBothFieldsAlsoWhenNothingChanged) {
    TestInstallation inst(withJournal(), backend());
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    selectUser(frm, "MKT");

    // The empty QString() means the second round presses OK without typing anything.
    for (const QString& newName : {QString("Mary K. Tate"), QString()}) {
        gui::ModalDriver driver;
        driver.expect<TfrmUser>([&](TfrmUser* dlg) {
            if (!newName.isEmpty())
                retype(dlg->edFullname, newName);
            gui::clickButton(dlg, "OK");
        });
        frm.btModifyClick();
        EXPECT_TRUE(driver.done());
    }
    EXPECT_EQ(userRecord(inst.session, "MKT").value("fullname").toString(), "Mary K. Tate");
    QStringList journaled;
    for (const QVariantMap& e : journalEntries(inst.session))
        journaled.append(e.value("fieldname").toString() + "=" + e.value("to").toString());
    // Each of the two OKs journals both fields, so four entries in order, the last two repeating
    // values that did not change.
    EXPECT_EQ(journaled, (QStringList{"Fullname=Mary K. Tate",
                                      "Password=" + userRecord(inst.session, "MKT").value("password").toString(),
                                      "Fullname=Mary K. Tate",
                                      "Password=" + userRecord(inst.session, "MKT").value("password").toString()}));
}

TEST_F(UserDialogFiles, CancelEscapeAndCloseBoxDropTheInsertOrTheChanges) {
    // TEST_F runs on WindowTest's default backend only, the shared directory.
    TestInstallation inst(withJournal());
    // Snapshot of every user record, to be compared once all six ways have been tried.
    const QList<QVariantMap> before = readTable(inst.session, "USERPREF.DB");
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();

    enum class Way { CancelButton, Escape, CloseBox };
    struct Case {
        bool adding;
        Way way;
    };
    // Six cases: add and modify, each dropped by the Cancel button, by Escape and by the close
    // box.
    for (const Case& c : {Case{true, Way::CancelButton}, Case{true, Way::Escape}, Case{true, Way::CloseBox},
                          Case{false, Way::CancelButton}, Case{false, Way::Escape}, Case{false, Way::CloseBox}}) {
        SCOPED_TRACE(testing::Message() << "adding " << c.adding << " way " << int(c.way));
        gui::ModalDriver driver;
        driver.expect<TfrmUser>([&](TfrmUser* dlg) {
            // An ID is typed only when adding, so a kept insert would show as a ZZ record.
            if (c.adding)
                QTest::keyClicks(dlg->edWho, "zz");
            retype(dlg->edFullname, "Changed Name");
            switch (c.way) {
                case Way::CancelButton:
                    gui::clickButton(dlg, "Cancel");
                    break;
                case Way::Escape:
                    QTest::keyClick(dlg, Qt::Key_Escape);
                    break;
                case Way::CloseBox:
                    dlg->close();
                    break;
            }
            EXPECT_FALSE(dlg->isVisible());
        });
        if (c.adding) {
            frm.btAddClick();
        } else {
            selectUser(frm, "JS");
            frm.btModifyClick();
        }
        EXPECT_TRUE(driver.done());
        // Each way ends the insert or edit, so the next round starts from Browse.
        EXPECT_EQ(frm.tblUserPref.State(), DataSetState::Browse);
    }
    // Equal to the snapshot: no ZZ user, and JS kept its old full name after all three modify
    // rounds.
    EXPECT_EQ(readTable(inst.session, "USERPREF.DB"), before);
    EXPECT_TRUE(journalEntries(inst.session).isEmpty());
    // Dropping the dialog asks nothing; no message box appeared in any of the six rounds.
    EXPECT_EQ(boxes.shown().size(), 0);
}

TEST_F(UserDialogFiles, NothingIsJournaledWhenMergeDbWasMissingAtStart) {
    TestInstallation inst(withJournal());
    const QString merge = inst.tablePath("merge.db");
    // The window is made while merge.db is missing.
    ASSERT_TRUE(QFile::rename(merge, merge + ".away"));
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    ASSERT_TRUE(QFile::rename(merge + ".away", merge));  // installed later in the run
    frm.show();

    gui::ModalDriver driver;
    driver.expect<TfrmUser>([&](TfrmUser* dlg) {
        QTest::keyClicks(dlg->edWho, "nj");
        gui::clickButton(dlg, "OK");
    });
    frm.btAddClick();
    EXPECT_TRUE(driver.done());
    // The user is stored although the journal table is back before the add.
    EXPECT_FALSE(userRecord(inst.session, "NJ").isEmpty());
    // With no entry written, the window kept the missing-at-start state for the rest of its life.
    EXPECT_TRUE(journalEntries(inst.session).isEmpty());
}

// A journal that fails after the record was written must not leave a stored change without its
// entries: the write is undone with them, the administrator is told what failed, and the dialog
// stays open with what was typed, ready for another try or Cancel.
TEST_P(UserDialog, JournalFailureUndoesTheWriteAndKeepsTheDialogOpen) {
    TestInstallation inst(withJournal(), backend());
    dropUserPrefField(inst, "password");  // the journal cannot read the "Password" it must report
    const QString oldName = userRecord(inst.session, "JS").value("fullname").toString();
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    selectUser(frm, "JS");

    gui::ModalDriver driver;
    driver.expect<TfrmUser>([&](TfrmUser* dlg) {
        retype(dlg->edFullname, "Renamed");
        boxes.expectWarning("");
        gui::clickButton(dlg, "OK");
        // Exactly one box appeared; its text is checked below.
        ASSERT_EQ(boxes.shown().size(), 1);
        const QString text = boxes.shown().last().text;
        EXPECT_TRUE(
            text.startsWith("The user was not stored, because the change could not be recorded in the change "
                            "journal:"))
            << text.toStdString();
        // The message names the field the journal could not read.
        EXPECT_TRUE(text.contains("password", Qt::CaseInsensitive)) << text.toStdString();
        // A journal failure is not reported as a duplicate user ID.
        EXPECT_NE(text, users::kUserIdInUse);
        EXPECT_TRUE(dlg->isVisible());
        // Still in Edit, so the user can press OK again or Cancel.
        EXPECT_EQ(frm.tblUserPref.State(), DataSetState::Edit);
        EXPECT_EQ(dlg->edFullname->text(), "Renamed");
        // Read through another cursor: the renamed full name was undone in the file.
        EXPECT_EQ(userRecord(inst.session, "JS").value("fullname").toString(), oldName);
        gui::clickButton(dlg, "Cancel");
    });
    frm.btModifyClick();
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(userRecord(inst.session, "JS").value("fullname").toString(), oldName);
    EXPECT_TRUE(journalEntries(inst.session).isEmpty()) << "the Fullname entry went with the write";
}

}  // namespace

// The same when adding: merge.db refuses every entry, the journal gives the entry up after its
// attempts (about ten seconds), and the new user is not stored without it.
TEST_P(UserDialog, RefusedJournalEntryLeavesTheNewUserUnstoredAndTheDialogOpen) {
    TestInstallation inst(withJournal(), backend());
    // A trigger on merge.db refuses every insert, so each attempt of the journal fails.
    refuseJournalEntries(inst);
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();

    // The longer wait covers the journal's attempts, which take about ten seconds before it gives
    // up.
    gui::ModalDriver driver(30000);
    driver.expect<TfrmUser>([&](TfrmUser* dlg) {
        QTest::keyClicks(dlg->edWho, "rj");
        QTest::keyClicks(dlg->edFullname, "Refused Journal");
        boxes.expectWarning("");
        gui::clickButton(dlg, "OK");
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_TRUE(
            boxes.shown().last().text.startsWith("The user was not stored, because the change could not be "
                                                 "recorded in the change journal:"));
        EXPECT_TRUE(dlg->isVisible());
        // The insert is still open with the typed values, so only Cancel or another OK ends it.
        EXPECT_EQ(frm.tblUserPref.State(), DataSetState::Insert);
        EXPECT_EQ(dlg->edWho->text(), "RJ");
        EXPECT_EQ(dlg->edFullname->text(), "Refused Journal");
        EXPECT_TRUE(userRecord(inst.session, "RJ").isEmpty());
        gui::clickButton(dlg, "Cancel");
    });
    frm.btAddClick();
    EXPECT_TRUE(driver.waitUntilDone(30000));
    EXPECT_TRUE(userRecord(inst.session, "RJ").isEmpty());
    // Only the Tiny installation's 3 users remain; RJ did not reach the table.
    EXPECT_EQ(fieldValues(inst.session, "USERPREF.DB", "Who").size(), 3);
}

// Each TEST_P of UserDialog runs once on each backend.
INSTANTIATE_ON_BOTH_BACKENDS(UserDialog);
