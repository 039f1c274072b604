#pragma once
// A message-box service for tests: while it lives, every box of the program is recorded (kind,
// sound, caption, text) and answered from a script instead of being shown. Each box takes the next
// scripted entry; a box that differs from its entry, or a box when the script is empty, fails the
// test (and is answered No/OK, so nothing goes on). Entries never used fail the test at destruction.
//
//     ScriptedMessageBoxes boxes;
//     boxes.expectWarning("The user ID or who field is blank.");
//     boxes.expectQuestion("Really force the users off of Quillary Professional?", true);
//     ... run the handler ...
//     EXPECT_EQ(boxes.shown().size(), 2);

#include <QList>
#include <QString>

#include "ui/MessageBoxes.h"

namespace gui {

class ScriptedMessageBoxes : public ui::MessageBoxService {
public:
    struct Box {
        ui::BoxKind kind;
        ui::BoxSound sound;
        QString caption;
        QString text;
        ui::BoxAnswer answer;
        QString detail;  // the cause shown under the text, as given (not part of the script's match)
    };

    ScriptedMessageBoxes();            // installs itself as the program's message-box service
    ~ScriptedMessageBoxes() override;  // puts back the previous service

    // Script entries; an empty text accepts any text.
    ScriptedMessageBoxes& expectWarning(const QString& text);  // ShowWarning: error kind, exclamation sound
    ScriptedMessageBoxes& expectError(const QString& text);    // ShowError: warning kind, stop sound
    ScriptedMessageBoxes& expectInfo(const QString& text);     // ShowInfo or the information box
    ScriptedMessageBoxes& expectQuestion(const QString& text, bool answerYes);
    ScriptedMessageBoxes& expectErrorBox(const QString& text);  // the default error box (no sound)
    ScriptedMessageBoxes& expectBox(ui::BoxKind kind, ui::BoxSound sound, const QString& text, ui::BoxAnswer answer);

    // Lenient: boxes beyond the script are recorded and answered OK/No without failing the test.
    void setLenient(bool lenient) { m_lenient = lenient; }

    const QList<Box>& shown() const { return m_shown; }
    QStringList shownTexts() const;
    int remaining() const { return int(m_script.size()); }

    ui::BoxAnswer showBox(const ui::MessageBoxRequest& request) override;

private:
    QList<Box> m_script;
    QList<Box> m_shown;
    bool m_lenient = false;
    ui::MessageBoxService* m_previous = nullptr;
};

const char* toString(ui::BoxKind kind);
const char* toString(ui::BoxSound sound);

}  // namespace gui
