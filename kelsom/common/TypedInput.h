#pragma once
// What an administrator can type into the program's edits, as one set of rules for every way in: the
// windows check what their edits hold with these, and the command line takes its arguments through
// them, so that nothing reaches the tables that the windows could not have produced. An edit takes
// no control character (Tab and Enter move the focus or press the default button), so text with one
// came from somewhere else and is refused rather than stored.

#include <QString>

// The user ID edits take at most 3 characters, the full name edit at most 20.
inline constexpr int kUserIdLength = 3;
inline constexpr int kFullNameLength = 20;

inline const QString kUserIdControlCharacters =
    QStringLiteral("A user ID cannot hold tabs, line breaks or other control characters.");
inline const QString kUserIdLeadingBlank = QStringLiteral("A user ID cannot start with a blank.");
inline const QString kUserIdTooLong = QStringLiteral("A user ID has at most %1 characters.");
inline const QString kFullNameControlCharacters =
    QStringLiteral("A full name cannot hold tabs, line breaks or other control characters.");
inline const QString kFullNameTooLong = QStringLiteral("A full name has at most %1 characters.");

// True when the text holds a character that no edit lets anybody type: a control character (tab,
// line feed, carriage return, ...) or a line or paragraph separator.
bool HoldsControlCharacter(const QString& text);

// A user ID as the ID edits take typed text: in upper case, whatever case it was typed in.
QString TypedUserId(const QString& text);

// Why the text cannot have been typed into a user ID edit: a control character, a blank first
// character, or more than 3 characters. Empty when it could. (Whether a blank or one-character ID is
// accepted is the user dialog's own check.)
QString UserIdInputProblem(const QString& id);

// Why the text cannot have been typed into the full name edit: a control character or more than 20
// characters. Empty when it could.
QString FullNameProblem(const QString& name);
