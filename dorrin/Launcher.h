#pragma once
// Opening an item the way a double click in the desktop would: a program file is started, anything
// else (a document, a folder, an address) goes to the desktop's "open" command, xdg-open. Always with
// an argument vector, never through a shell; the item is never read as anything but one argument.

#include <QString>
#include <QStringList>
#include <functional>

namespace dorrin {

// Starts a program detached, its standard input, output and error on the null device; false when it
// could not be started.
using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

bool startDetachedQuietly(const QString& program, const QStringList& arguments);

// Opens item through start: an existing executable file is started itself, everything else is handed
// to xdg-open (an existing file named like an option by its full path). An empty item opens nothing. Returns what start
// returned (false when nothing started).
bool openItem(const QString& item, const Starter& start = startDetachedQuietly);

}  // namespace dorrin
