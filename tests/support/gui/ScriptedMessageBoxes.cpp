/*
 * Implements the scripted message-box service. Construction swaps it in as the program's service
 * and remembers the one it replaced. The expect* methods queue entries in m_script, and each
 * showBox call takes the oldest entry, compares it with the request, and returns that entry's
 * answer or a refusal. Every box, matched or not, is appended to m_shown for later inspection.
 * Destruction restores the replaced service and reports each entry still queued as a test failure.
 */
#include "ScriptedMessageBoxes.h"

#include <gtest/gtest.h>
#include <QStringList>

namespace gui {

using ui::BoxAnswer;
using ui::BoxKind;
using ui::BoxSound;

const char* toString(BoxKind kind) {
    switch (kind) {
        case BoxKind::Error:
            return "error";
        case BoxKind::Warning:
            return "warning";
        case BoxKind::Information:
            return "information";
        case BoxKind::Question:
            return "question";
    }
    // Reached only for a value outside the listed enumerators, so describe still prints something.
    return "?";
}

const char* toString(BoxSound sound) {
    switch (sound) {
        case BoxSound::None:
            return "no sound";
        case BoxSound::Exclamation:
            return "exclamation sound";
        case BoxSound::Stop:
            return "stop sound";
    }
    return "?";
}

namespace {
std::string describe(const ScriptedMessageBoxes::Box& box) {
    return QStringLiteral("%1 box with %2: \"%3\"")
        .arg(QString::fromLatin1(toString(box.kind)), QString::fromLatin1(toString(box.sound)), box.text)
        .toStdString();
}
}  // namespace

ScriptedMessageBoxes::ScriptedMessageBoxes() {
    m_previous = ui::setMessageBoxService(this);
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    // The previous service goes back first; then each entry left unconsumed adds one non-fatal
    // failure.
    ui::setMessageBoxService(m_previous);
    for (const Box& box : m_script) ADD_FAILURE() << "Expected message box never shown: " << describe(box);
}

ScriptedMessageBoxes& ScriptedMessageBoxes::expectBox(BoxKind kind, BoxSound sound, const QString& text,
                                                      BoxAnswer answer) {
    m_script.append(Box{kind, sound, QString(), text, answer, QString()});
    return *this;
}

ScriptedMessageBoxes& ScriptedMessageBoxes::expectWarning(const QString& text) {
    return expectBox(BoxKind::Error, BoxSound::Exclamation, text, BoxAnswer::Ok);
}

ScriptedMessageBoxes& ScriptedMessageBoxes::expectError(const QString& text) {
    return expectBox(BoxKind::Warning, BoxSound::Stop, text, BoxAnswer::Ok);
}

ScriptedMessageBoxes& ScriptedMessageBoxes::expectInfo(const QString& text) {
    return expectBox(BoxKind::Information, BoxSound::None, text, BoxAnswer::Ok);
}

ScriptedMessageBoxes& ScriptedMessageBoxes::expectQuestion(const QString& text, bool answerYes) {
    return expectBox(BoxKind::Question, BoxSound::None, text, answerYes ? BoxAnswer::Yes : BoxAnswer::No);
}

ScriptedMessageBoxes& ScriptedMessageBoxes::expectErrorBox(const QString& text) {
    return expectBox(BoxKind::Error, BoxSound::None, text, BoxAnswer::Ok);
}

QStringList ScriptedMessageBoxes::shownTexts() const {
    QStringList texts;
    for (const Box& box : m_shown) texts << box.text;
    return texts;
}

BoxAnswer ScriptedMessageBoxes::showBox(const ui::MessageBoxRequest& request) {
    // The refusal is the answer that lets nothing proceed: No for a Yes/No box, OK for any other
    // buttons.
    const BoxAnswer refusal = request.buttons == ui::BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    Box box{request.kind, request.sound, request.caption, request.text, refusal, request.detail};
    if (m_script.isEmpty()) {
        if (!m_lenient)
            ADD_FAILURE() << "Unexpected message box: " << describe(box);
        m_shown.append(box);
        return refusal;
    }
    // A box that does not match still consumes its entry, so the following box is compared with
    // the following entry.
    const Box expected = m_script.takeFirst();
    // Caption and detail are recorded but never compared; an empty scripted text matches any shown
    // text.
    const bool matches = expected.kind == box.kind && expected.sound == box.sound &&
                         (expected.text.isEmpty() || expected.text == box.text);
    if (!matches) {
        ADD_FAILURE() << "Message box differs from the script.\n  expected: " << describe(expected)
                      << "\n  shown:    " << describe(box);
        m_shown.append(box);
        return refusal;
    }
    // An OK answer to a Yes/No box would be meaningless: a scripted answer must fit the buttons.
    const bool yesNo = request.buttons == ui::BoxButtons::YesNo;
    // Yes/No buttons need a Yes or No answer, and any other buttons need OK. For example,
    // expectQuestion(text, true) met by an OK-only question box fails here, and the box is
    // answered OK.
    if (yesNo != (expected.answer != BoxAnswer::Ok)) {
        ADD_FAILURE() << "Scripted answer does not fit the buttons of " << describe(box);
        box.answer = refusal;
    } else {
        box.answer = expected.answer;
    }
    m_shown.append(box);
    return box.answer;
}

}  // namespace gui
