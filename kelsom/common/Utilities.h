#pragma once
// Small stateless helpers shared by every part of the program: the pause that keeps the windows
// alive, trimming, the blank tests and the block file copy.

#include <QChar>
#include <QString>

// Waits the given milliseconds while the application keeps processing its events (clicks, paints,
// timers arrive meanwhile: callers must expect them), sleeping between them rather than spinning the
// CPU. 0 or less returns at once without processing.
void Delay(qint32 milliseconds);

// The text without its trailing characters of code 32 or below (space and every control character).
QString TrimTrailing(const QString& text);

// Copies source to destination (replacing it) through a 2048-byte buffer; the destination gets the
// source's access rights. False when the source cannot be opened (the destination is then left
// untouched), when the destination cannot be created, or when a read fails or a write stores fewer
// bytes than were read: true means the destination holds every byte of the source. In the last two
// cases the copy failed on the way and *error says why (it stays empty when a file could not be
// opened). Never writes more bytes than it read.
// Not for table files that this process has open through the engine: use Session::CopyTableFile.
bool CopyDataFile(const QString& source, const QString& destination, QString* error = nullptr);

// Space, carriage return, line feed, backspace and tab; nothing else (not a form feed).
bool IsBlankChar(QChar c);
// True when the text is empty or made only of IsBlankChar characters.
bool IsBlank(const QString& text);
