#pragma once

#include "crypto/encrypt.h"

#include <QString>

class QIODevice;

namespace kalbrin {

// What a run of the file encryption helpers does. DecryptNoPw reads a container without its
// password (only CryptFileEnDe with a destination offers it).
enum class TCryptMode { DecryptNoPw = -1, Encrypt = 0, Decrypt = 1 };

// These run the communication data module's Encrypt component (dmTAXCom must exist), one call at
// a time on the main thread. Every failure of the component or the file system passes on.

// Encrypts or decrypts a file. With a destination the result is the destination's path; a
// destination that is the source file (by its name, a link or another hard link) is refused with
// EStreamError and both stay as they were:
// - Encrypt writes the new container whole and only then replaces an old destination, so a failed
//   run leaves the old destination and the source as they were; after a run without error the
//   source goes (it stays under the debug switch).
// - Decrypt and DecryptNoPw first remove an old destination, so a failed run leaves none; the plain
//   text is written readable by the owner only.
// Without a destination (not for DecryptNoPw) the processed data come back as text in the ANSI code
// page and no file is written.
QString CryptFileEnDe(const QString& sourcePath, const QString& destPath, const QString& password, TTaxType tax,
                      TCryptMode mode);
// The same from a stream: the destination's path, or the processed data as text when it is empty.
QString CryptStreamEnDeToString(QIODevice& source, const QString& password, TTaxType tax, TCryptMode mode,
                                const QString& destPath);
// Encrypt or Decrypt from stream to stream; true when the run ended without an error (an error
// passes on). DecryptNoPw is not a stream operation and raises.
bool CryptStreamEnDe(QIODevice& source, QIODevice& dest, const QString& password, TTaxType tax, TCryptMode mode);

} // namespace kalbrin
