/*
 * Checks typed user IDs and full names, returning the first problem's message or an empty string
 * when none applies.
 */
#include "TypedInput.h"

bool HoldsControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// Typed IDs are taken uppercase, so checks see the form that will be stored.
QString TypedUserId(const QString& text) {
    return text.toUpper();
}

QString UserIdInputProblem(const QString& id) {
    if (HoldsControlCharacter(id))
        return kUserIdControlCharacters;
    // Only a leading blank is refused; trailing blanks pass.
    if (!id.isEmpty() && id.front().isSpace())
        return kUserIdLeadingBlank;
    if (id.size() > kUserIdLength)
        return kUserIdTooLong.arg(kUserIdLength);
    return QString();
}

QString FullNameProblem(const QString& name) {
    if (HoldsControlCharacter(name))
        return kFullNameControlCharacters;
    if (name.size() > kFullNameLength)
        return kFullNameTooLong.arg(kFullNameLength);
    return QString();
}
