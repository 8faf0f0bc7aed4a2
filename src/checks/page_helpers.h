#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

// Small text and file routines of the page units. They keep no state and report failure only
// through their result.
namespace kalbrin {

// The fill text put in front of the text again and again until it is at least width characters
// long; the text unchanged when it is already that long or the fill text is empty.
QString PadLeftWith(const QString& text, int width, const QString& fill);

// The name up to, not including, its first "."; the whole name when it has none.
QString CutAtFirstDot(const QString& name);

// The path with the folder separator appended when it is not empty and does not end with one.
// (The separator of this system is "/".)
QString IncludeBackslash(const QString& path);

// A new name in the Temp folder below the program folder (made, mode 0700, when missing): that
// folder, the prefix and the decimal sum of a random number below 100000 and the millisecond
// tick count. The file is not created; a name that is taken is drawn again. Raises for a prefix
// that holds a folder separator.
QString NewTempFileName(const QString& prefix);

// Deletes the file when it exists; true only when it existed and was deleted.
bool DeleteFileIfExists(const QString& fileName);

// Deletes every file and folder below the folder, then the folder itself. A symbolic link is
// removed as the link and never followed, also when the folder itself is one. A file that is busy
// is tried again after a second, at most five more times; one that cannot be deleted for another
// reason (no permission) stays at once. An empty path and the root folder are refused. Nothing is
// reported.
void RemoveFolderTree(const QString& folder);
// The same, but a busy file is tried again only while the removal has run for less than budget;
// gives the paths that stay (a folder's ends with "/").
QStringList RemoveFolderTreeWithin(const QString& folder, std::chrono::milliseconds budget);

namespace detail {
// RemoveFolderTree with the wait between tries handed in (tests).
void RemoveFolderTree(const QString& folder, std::chrono::milliseconds retryWait);
} // namespace detail

} // namespace kalbrin
