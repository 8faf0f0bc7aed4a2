// Opening and extracting arbitrary archives: the component's error text or the files, never a
// crash, never a file outside the destination and never a temporary file left behind.
//
// Raw input rarely gets past the trailer's CRC, so each input is read a second time with that CRC
// made right, which lets the fuzzer reach the registry and the blocks.
#include "upload/zlb_archive.h"

#include "crypto/crc32.h"
#include "platform/exception.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace kalbrin;

QTemporaryDir& root()
{
    static QTemporaryDir dir;
    return dir;
}

void readBack(const QByteArray& bytes)
{
    const QString archive = root().filePath(QStringLiteral("in.arc"));
    const QString out = root().filePath(QStringLiteral("out/"));
    QDir(out).removeRecursively();
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();

    TZLBArchive zlb;
    zlb.ExtractWithPath = true;
    zlb.CheckCRC = true;
    try {
        if (!zlb.OpenArchive(archive))
            std::abort();
        for (int i = 0; i < zlb.FileCount(); ++i) {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            try {
                zlb.ExtractStreamByIndex(sink, i);
            } catch (const Exception&) {
            }
            if (sink.data().size() > std::max(0, zlb.files(i).osize))
                std::abort(); // never more than the record says
        }
        zlb.ExtractAll(out);
    } catch (const Exception&) {
    }
    // Only the archive and what lies below the destination; no temporary names anywhere.
    QDirIterator it(root().path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path != archive && !(path + QLatin1Char('/')).startsWith(out))
            std::abort();
        if (it.fileName().startsWith(QStringLiteral(".zlb")) || it.fileInfo().isSymLink())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    readBack(input);
    if (input.size() >= 36) {
        const qsizetype body = input.size() - 36;
        const std::uint32_t crc = Crc32(QByteArrayView(input).first(body));
        for (int i = 0; i < 4; ++i)
            input[body + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
        readBack(input);
    }
    return 0;
}
