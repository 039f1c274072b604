#pragma once
// The text that tells the administrator about an exception: the table engine's own message for an
// EngineError (table, field and cause in words), what() for anything else. Windows show it in the
// default error box; the command line writes it to standard error.

#include <QString>
#include <exception>

QString ErrorText(const std::exception& error);

// True when the error says that a table or record is held by another program or workstation (an
// engine error that is busy or in use), so that trying later may succeed; false for every other
// failure.
bool IsHeldElsewhere(const std::exception& error);
