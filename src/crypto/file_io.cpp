#include "crypto/file_io.h"

#include "crypto/crypto_errors.h"
#include "platform/exception.h"
#include "platform/replacing_file.h"

#include <QFile>
#include <QIODevice>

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
    try {
        // The result is often a decrypted declaration: nobody but the owner may read it.
        WriteReplacingFile(path, bytes, ReplaceMode::OwnerOnly);
    } catch (const FileWriteError& e) {
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, e.reason()), e.reason());
    }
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
