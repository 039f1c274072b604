#pragma once
// Settings of plain and data-aware line edits: converting typed text to upper or lower case, and
// showing each character as "*".

class QLineEdit;

namespace ui {

enum class CharCase { Normal, Upper, Lower };

// Typed and pasted text is converted as it is entered (a validator on the edit).
void SetCharCase(QLineEdit* edit, CharCase charCase);
CharCase charCaseOf(const QLineEdit* edit);
// Each character shows as "*" (password entry).
void SetPasswordEcho(QLineEdit* edit, bool on = true);

}  // namespace ui
