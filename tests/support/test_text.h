#pragma once

#include "platform/exception.h"

#include <QString>

#include <ostream>

// Lets test failures show texts as UTF-8 rather than as code units.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace kalbrin::test {

// Message of the kalbrin::Exception that running f raises; empty when it raises none.
template <typename F> QString raisedText(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
}

} // namespace kalbrin::test
