#pragma once
// Opening an item the way a double click in the desktop would: a program file is started, anything
// else (a document, a folder, an address) goes to the desktop's "open" command, xdg-open. Always with
// an argument vector, never through a shell; the item is never read as anything but one argument.
// The execute bit alone does not make a program: shares mounted with mode 755 (SMB, FAT) give it to
// every document.

#include <QString>
#include <QStringList>
#include <functional>

namespace dorrin {

// Starts a program detached, its standard input, output and error on the null device; false when it
// could not be started.
using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

bool startDetachedQuietly(const QString& program, const QStringList& arguments);

// A file that is started itself: executable, a program by its content (an ELF executable, or a script
// starting with "#!"), and not a document by its name's type ("report.pdf", "notes.txt"; "backup.sh"
// and a name without a type are no documents).
bool isProgram(const QString& path);

// Opens item through start: a program (isProgram) is started itself, everything else is handed to
// xdg-open (an existing file named like an option by its full path). An empty item opens nothing.
// Returns what start returned (false when nothing started).
bool openItem(const QString& item, const Starter& start = startDetachedQuietly);

}  // namespace dorrin
