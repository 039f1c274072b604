#pragma once
// Lets GoogleTest print QString values in failure messages as text instead of raw bytes.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
