#pragma once

#include "platform/private_files.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// How every file the program keeps outside its private work folders is written: receipts,
// settings, the registry file, PDF files, exports. Such a folder may be shared with other users,
// who can plant a symbolic link at a name the program is about to write; so the bytes go into a
// new file of a random name in the target's folder (made with O_EXCL, never through a link),
// reach the disk, and only then is that file renamed over the target. A target that is a symbolic
// link, a folder or anything but a plain file is refused, and nothing outside the folder is ever
// changed. Every failure raises FileWriteError and leaves the target as it was and no new file.
namespace kalbrin {

enum class ReplaceMode {
    // The old file's permissions when there is one, else 0644 (less the umask).
    Shared,
    // 0600 whatever the old file had: the file may hold the declaration's or the server's text.
    OwnerOnly,
};

// Raises FileWriteError when the name holds anything but a plain file (a missing file is fine).
void CheckReplaceableTarget(const QString& target);

// The streaming form: made, written as the bytes come, then committed; a file that is not
// committed is removed when the object goes.
class ReplacingFile {
public:
    // Checks the target and makes the new file beside it.
    explicit ReplacingFile(const QString& target, ReplaceMode mode = ReplaceMode::Shared);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Small pieces are gathered and handed to the file together: a failure may then show only at
    // a later write or at the commit.
    void write(const char* data, qsizetype size);
    void write(QByteArrayView bytes) { write(bytes.data(), bytes.size()); }
    // Flushes the new file to the disk, checks the target once more and puts the file in its place.
    void commit();
    // Removes the new file; the target stays as it was. Also after a failed write or commit.
    void abort() noexcept;

    const QString& target() const { return target_; }

private:
    // Whether the target is a plain file (its permissions then in plainMode); raises, leaving
    // nothing behind, for a name that holds anything else or cannot be looked at.
    bool checkTarget(unsigned* plainMode);
    void flushPending();
    void writeOut(const char* data, qsizetype size);
    [[noreturn]] void fail(int error);

    QString target_;
    QByteArray name_; // the target's name in its folder
    privatefiles::Fd dir_;
    QByteArray tempName_; // the new file's name in the same folder
    QByteArray pending_;  // written, not yet handed to the file
    int fd_ = -1;
    int mode_ = -1; // given to the new file before it takes the target's place; -1: as made
};

// The whole file at once.
void WriteReplacingFile(const QString& target, QByteArrayView bytes, ReplaceMode mode = ReplaceMode::Shared);

} // namespace kalbrin
