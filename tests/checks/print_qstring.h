#pragma once

#include <QString>

#include <ostream>

// Lets test failures show texts as UTF-8 rather than as code units.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
