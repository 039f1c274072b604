#pragma once
// Where the data lives and how new records are named: the directory behind a table alias, joining a
// directory and a file name, and the 24-letter twinfoldno record keys of the merge add-on.

#include <QString>

namespace tables {
class Session;
}

// The directory of an alias: the text after the first five characters of the last parameter line
// that contains "PATH=" in any case (as stored, with or without a trailing separator); empty when no
// line does.
// An undefined alias raises the session's EngineError.
QString AliasPath(const QString& alias);
QString AliasPath(const QString& alias, const tables::Session& session);

// The file name alone when the directory is blank (IsBlank); else directory + file name, with one
// '/' between them unless the directory already ends in one. The file name is not examined.
QString JoinPath(const QString& directory, const QString& fileName);

// The magnitude of number as exactly width base-25 letters, A for 0 to Y for 24, most significant
// first. Correct for magnitudes below 25^width; a width of 0 or less gives an empty text.
QString EncodeBase25(qint32 number, int width);

// A new twinfoldno: four letters for today's day count since 1 January 2000 (ClockNow's date),
// then five groups of four letters, each an independent uniform draw from 0 to 99998.
QString NewTwinfoldKey();
