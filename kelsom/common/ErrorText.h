#pragma once
// The text that tells the administrator about an exception: the table engine's own message for an
// EngineError (table, field and cause in words), what() for anything else. Windows show it in the
// default error box; the command line writes it to standard error.

#include <QString>
#include <exception>

#include "tables/EngineError.h"

QString ErrorText(const std::exception& error);

// The engine's kind of failure (in use, busy, record locked, or anything else); Other for an exception
// that is not the engine's.
tables::EngineError::Cause ErrorCause(const std::exception& error);
