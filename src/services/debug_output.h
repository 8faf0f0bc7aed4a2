#pragma once

#include <QString>

namespace kalbrin {

// The system debugger output: a logging category ("kalbrin.debug") that is off unless enabled
// through the Qt logging rules. The services send their debug-switch traces here too.
void DebugOutput(const QString& text);

} // namespace kalbrin
