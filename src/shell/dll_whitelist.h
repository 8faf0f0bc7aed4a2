#pragma once

#include <QString>

namespace kalbrin {

// True when every shared library of the folder ("*.so" and "*.so.*", the folder given without its
// trailing "/") is named in the list file and matches each checksum the list gives for it. The list
// file is UTF-8 text (a byte-order mark skipped), one library a line: "name" or "name|CRC-32" (eight
// upper-case hexadecimal digits, compared exactly), anything after a second "|" ignored. Otherwise
// shows the error box naming every library that failed and returns false; no file is changed.
// Raises Exception when the list file cannot be read.
bool CheckDllWhitelist(const QString& folder, const QString& listFile);

// Makes the file writable and deletes it; true when it was deleted, false when it does not exist
// or cannot be deleted.
bool ForceDeleteFile(const QString& fileName);

} // namespace kalbrin
