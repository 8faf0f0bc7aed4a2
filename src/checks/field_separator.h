#pragma once

#include <QString>

namespace kalbrin {

// Inserts "|" after the twelfth character of every line (at the end of a shorter line) and writes
// the lines back as UTF-8 without a byte-order mark, each ended by CR LF. The file is replaced
// atomically; a new file gets mode 0600.
void InsertFieldSeparator(const QString& fileName);

} // namespace kalbrin
