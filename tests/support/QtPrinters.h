#pragma once

#include <QString>

#include <ostream>

// Prints Qt strings readably in test failure messages. Every test file of a
// program that compares QStrings includes this: the printer is a template
// instantiated per file, and the linker keeps only one of the copies.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
