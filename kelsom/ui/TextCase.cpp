#include "ui/TextCase.h"

#include <QLineEdit>
#include <QValidator>

namespace ui {

namespace {

// Accepts every text and converts it; QLineEdit takes over the converted text.
class CaseValidator : public QValidator {
public:
    CaseValidator(CharCase charCase, QObject* parent) : QValidator(parent), m_case(charCase) {}
    State validate(QString& input, int&) const override {
        input = m_case == CharCase::Upper ? input.toUpper() : input.toLower();
        return Acceptable;
    }
    CharCase charCase() const { return m_case; }

private:
    CharCase m_case;
};

}  // namespace

void SetCharCase(QLineEdit* edit, CharCase charCase) {
    const QValidator* old = edit->validator();
    if (dynamic_cast<const CaseValidator*>(old)) {
        edit->setValidator(nullptr);
        delete old;
    }
    if (charCase != CharCase::Normal)
        edit->setValidator(new CaseValidator(charCase, edit));
}

CharCase charCaseOf(const QLineEdit* edit) {
    auto* validator = dynamic_cast<const CaseValidator*>(edit->validator());
    return validator ? validator->charCase() : CharCase::Normal;
}

void SetPasswordEcho(QLineEdit* edit, bool on) {
    edit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    // The style's own mask character differs between styles; password edits here show "*".
    edit->setStyleSheet(on ? QStringLiteral("lineedit-password-character: 42;") : QString());
}

}  // namespace ui
