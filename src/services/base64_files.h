#pragma once

#include <QString>

namespace kalbrin {

// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of a file or a text, or back.
// source: a file path, or with sourceIsData the text itself (encoded from / decoded to UTF-8).
// mode 0 encodes, 1 decodes (a file's decoded bytes are read as code page 950 text); any other
// mode converts to the empty text. With a destination the text is written there as code page 950
// lines ending in CR LF (owner-only, replacing an old file whole) and result is the destination's
// path; otherwise result is the text. A missing source file changes nothing. With deleteSource
// the source file goes afterwards unless it is the destination or the debug switch is on.
// Malformed Base64 raises Exception; so does a destination that cannot be written.
void Base64FileEnDe(const QString& source, const QString& destination, int mode, bool sourceIsData, bool deleteSource,
                    QString& result);

} // namespace kalbrin
