/*
 * Reads and writes whole files and streams in one call, turning each failed or short transfer into
 * an exception. File writes go through QSaveFile, so an existing destination is replaced only once
 * all the bytes are written.
 */
#include "crypto/file_io.h"

#include "crypto/crypto_errors.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

namespace kalbrin {

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll has no failure result of its own and may return only part of the file, so the error
    // state must be tested before the bytes are used.
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return bytes;
}

void WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    const auto fail = [&] {
        file.cancelWriting();
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()),
                            file.errorString());
    };
    // Unbuffered, so that a short write is seen here rather than lost in the final flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
    // The result is often a decrypted declaration: nobody but the owner may read it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail();
    // The permissions are narrowed before the first byte goes in, so the content is never in a
    // file with wider ones.
    if (file.write(bytes) != bytes.size())
        fail();
    if (!file.commit())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()),
                            file.errorString());
}

QByteArray ReadWholeStream(QIODevice& stream)
{
    if (!stream.seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    const qint64 size = stream.size();
    QByteArray bytes;
    // The size only saves reallocations; the loop below reads until nothing more comes, whatever
    // size() said.
    if (size > 0)
        bytes.reserve(size);
    char piece[65536];
    for (;;) {
        const qint64 got = stream.read(piece, sizeof piece);
        if (got < 0)
            throw EStreamError(QStringLiteral("Stream read error"));
        if (got == 0)
            break;
        bytes.append(piece, got);
    }
    return bytes;
}

void WriteAllToStream(QIODevice& stream, const QByteArray& bytes)
{
    // An empty array writes nothing and succeeds. The position ends just past the bytes, where a
    // caller may cut the file.
    if (!bytes.isEmpty() && stream.write(bytes) != bytes.size())
        throw EStreamError(QStringLiteral("Stream write error"));
}

} // namespace kalbrin
