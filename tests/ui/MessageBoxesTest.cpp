/*
 * Tests the message box helpers in two layers. With ScriptedMessageBoxes installed, each call is
 * recorded with its kind, sound, text and caption and answered from a script that fails the test
 * on surprises. With the real service each call opens a QMessageBox that ModalDriver answers by
 * clicking its buttons. For those tests the real service's playSound hook is replaced by a
 * recorder and cleared afterwards, so the order of sound and box can be checked without playing
 * audio.
 */
#include "ui/MessageBoxes.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <QMessageBox>

#include "GuiActions.h"
#include "ModalDriver.h"
#include "ScriptedMessageBoxes.h"
#include "tables/EngineError.h"

using gui::ScriptedMessageBoxes;
using ui::BoxAnswer;
using ui::BoxKind;
using ui::BoxSound;

namespace {

// Two lines, tag-like text, an ampersand and a percent sign, so any rich-text rendering or
// argument substitution would change the text the box receives.
const QString kText = QStringLiteral("First line.\nSecond line with <b>no markup</b> & 100%");

TEST(MessageBoxes, EachCallPairsItsSoundWithItsKind) {
    struct Case {
        const char* name;
        std::function<void()> call;
        BoxKind kind;
        BoxSound sound;
    };
    // The pairing each call must keep: ShowWarning records an Error kind with the Exclamation
    // sound, ShowError a Warning kind with the Stop sound, and the plain box functions play no
    // sound.
    const Case cases[] = {
        {"ShowWarning", [] { ui::ShowWarning(kText); }, BoxKind::Error, BoxSound::Exclamation},
        {"ShowError", [] { ui::ShowError(kText); }, BoxKind::Warning, BoxSound::Stop},
        {"ShowInfo", [] { ui::ShowInfo(kText); }, BoxKind::Information, BoxSound::None},
        {"informationBox", [] { ui::informationBox(kText); }, BoxKind::Information, BoxSound::None},
        {"questionBox", [] { ui::questionBox(kText); }, BoxKind::Question, BoxSound::None},
        {"errorBox", [] { ui::errorBox(kText); }, BoxKind::Error, BoxSound::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMessageBoxes boxes;
        // Lenient mode records the unscripted box; without it an unscripted box fails the test, as
        // ScriptFailsLoudlyOnSurprises shows.
        boxes.setLenient(true);
        c.call();
        ASSERT_EQ(boxes.shown().size(), 1);
        const auto& box = boxes.shown().front();
        EXPECT_EQ(box.kind, c.kind);
        EXPECT_EQ(box.sound, c.sound);
        EXPECT_EQ(box.text, kText);
        EXPECT_EQ(box.caption, "Kelsom");
    }
}

TEST(MessageBoxes, ScriptAnswersQuestionsInOrder) {
    ScriptedMessageBoxes boxes;
    // Each expect returns the script so calls chain; expectations are consumed in order, so the
    // two identical questions get Yes, then No.
    boxes.expectQuestion("Really?", true).expectQuestion("Really?", false).expectWarning("Done");
    EXPECT_TRUE(ui::questionBox("Really?"));
    EXPECT_FALSE(ui::questionBox("Really?"));
    ui::ShowWarning("Done");
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_EQ(boxes.shownTexts(), QStringList({"Really?", "Really?", "Done"}));
}

TEST(MessageBoxes, ScriptFailsLoudlyOnSurprises) {
    // A question that was not scripted is answered No, so nothing goes on.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedMessageBoxes boxes;
            EXPECT_FALSE(ui::questionBox("Delete everything?"));
        },
        "Unexpected message box: question box with no sound: \"Delete everything?\"");
    // ShowError where ShowWarning was scripted: same text, wrong pairing.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedMessageBoxes boxes;
            boxes.expectWarning("x");
            ui::ShowError("x");
        },
        "differs from the script");
    // An expectation still pending when the script is destroyed fails at that point.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedMessageBoxes boxes;
            boxes.expectInfo("never");
        },
        "Expected message box never shown: information box with no sound: \"never\"");
}

TEST(MessageBoxes, ServiceIsRestoredAfterScript) {
    // A script replaces the global service for its lifetime and its destructor puts back the
    // previous one, here the real service.
    ui::MessageBoxService* before = &ui::messageBoxService();
    {
        ScriptedMessageBoxes boxes;
        EXPECT_EQ(&ui::messageBoxService(), &boxes);
    }
    EXPECT_EQ(&ui::messageBoxService(), before);
    EXPECT_EQ(before, &ui::realMessageBoxService());
}

TEST(MessageBoxes, RunGuardedShowsTheEnginesMessage) {
    ScriptedMessageBoxes boxes;
    boxes.expectErrorBox("Table CONTACT.DB is in use");
    // runGuarded catches the EngineError, shows its message in an error box and returns false;
    // with nothing thrown it returns true and shows no box.
    EXPECT_FALSE(ui::runGuarded([] { throw tables::EngineError("Table CONTACT.DB is in use"); }));
    EXPECT_TRUE(ui::runGuarded([] {}));
}

// The real boxes: QMessageBox instances with the right icon, buttons, caption and unchanged text,
// driven by clicking their buttons.
class RealMessageBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        // Records sounds instead of playing them; TearDown sets the hook back to null.
        ui::realMessageBoxService().playSound = [this](BoxSound sound) { m_sounds.append(sound); };
    }
    void TearDown() override {
        ui::realMessageBoxService().playSound = nullptr;
        gui::closeLeftoverModals();
    }
    QList<BoxSound> m_sounds;
};

TEST_F(RealMessageBoxes, ShowWarningPlaysExclamationThenCriticalBox) {
    gui::ModalDriver driver;
    driver.expect<QMessageBox>([this](QMessageBox* box) {
        // The sound is already recorded when the box's handler runs, so it is played before the
        // box opens.
        EXPECT_EQ(m_sounds, QList<BoxSound>{BoxSound::Exclamation});  // the sound comes first
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->text(), kText);
        // Plain text format makes the tags and ampersand in kText show literally.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), "Kelsom");
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        gui::click(box->button(QMessageBox::Ok));
    });
    ui::ShowWarning(kText);
    EXPECT_TRUE(driver.done());
}

TEST_F(RealMessageBoxes, KindsAndSoundsOfEachBox) {
    struct Case {
        const char* name;
        std::function<void()> call;
        QMessageBox::Icon icon;
        QList<BoxSound> sounds;
    };
    const Case cases[] = {
        {"ShowError", [] { ui::ShowError("e"); }, QMessageBox::Warning, {BoxSound::Stop}},
        {"ShowInfo", [] { ui::ShowInfo("i"); }, QMessageBox::Information, {}},
        {"informationBox", [] { ui::informationBox("i"); }, QMessageBox::Information, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sounds.clear();
        gui::ModalDriver driver;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The handler copies the icon out by reference so it can be compared after the box has
        // closed.
        driver.expect<QMessageBox>([&icon](QMessageBox* box) {
            icon = box->icon();
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            gui::click(box->button(QMessageBox::Ok));
        });
        c.call();
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(m_sounds, c.sounds);
    }
}

TEST_F(RealMessageBoxes, QuestionBoxReturnsYesOnlyOnYes) {
    gui::ModalDriver driver;
    driver.expectMessageBox(QMessageBox::Yes, "Really allow all users back in?")
        .expectMessageBox(QMessageBox::No, "Really allow all users back in?")
        .expect([](QWidget* box) { gui::ModalDriver::closeModal(box); });  // closed without a button
    EXPECT_TRUE(ui::questionBox("Really allow all users back in?"));
    EXPECT_FALSE(ui::questionBox("Really allow all users back in?"));
    EXPECT_FALSE(ui::questionBox("Really allow all users back in?"));
    EXPECT_TRUE(driver.done());
    // None of the three questions played a sound.
    EXPECT_TRUE(m_sounds.isEmpty());
}

}  // namespace
