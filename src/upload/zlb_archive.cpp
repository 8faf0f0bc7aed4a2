/*
 * Reads and writes a single-file archive: the files' blocks one after another, then a registry
 * with one fixed-size record per file, then a trailer that locates the registry and holds a CRC of
 * all the bytes before it. OpenArchive checks the trailer and loads the registry into memory, and
 * the other operations work from that copy. Adding, updating and deleting go through rebuild,
 * which writes a complete new archive beside the old one, renames it into place and opens it
 * again. Extraction goes through readBlock, which checks a record against the archive's bounds,
 * unpacks its block and returns the CRC for the caller to compare.
 */
#include "upload/zlb_archive.h"

#include "crypto/crc32.h"
#include "platform/ansi_codec.h"
#include "platform/exception.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kalbrin {

namespace {

// Data is read, inflated and fed to deflate in chunks of this size, so that progress can be
// reported along the way.
constexpr qint64 kChunk = 64 * 1024;
// Offsets and sizes are stored as signed 32-bit numbers, so neither a file nor the whole archive
// may go beyond 2147483647 bytes.
constexpr qint64 kMaxOffset = std::numeric_limits<std::int32_t>::max();
// No zlib stream inflates to more than about 1032 times its size.
constexpr qint64 kMaxInflateRatio = 1032;

QString text(const char* s)
{
    return QString::fromLatin1(s);
}

[[noreturn]] void fail(const char* message)
{
    throw Exception(text(message));
}

// The message must hold a %1, which is replaced by arg.
[[noreturn]] void fail(const char* message, const QString& arg)
{
    throw Exception(text(message).arg(arg));
}

[[noreturn]] void failIndex(const char* message, int index)
{
    throw Exception(text(message).arg(index));
}

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01. get32
// is the reverse.
void put32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get32(const char* p)
{
    // The cast through unsigned char matters: a byte of 0x80 or more in a signed char would spread
    // its sign over the higher bits.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// A length byte followed by the text: "a.txt" is stored as 5 and then its five bytes. The caller
// must limit bytes to 255, the most the length byte can say, and give room for one byte more than
// the text.
void putShort(char* p, const QByteArray& bytes)
{
    p[0] = static_cast<char>(bytes.size());
    std::memcpy(p + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QByteArray getShort(const char* p)
{
    return QByteArray(p + 1, static_cast<unsigned char>(p[0]));
}

// At most 255 code page 950 bytes, never cutting a two-byte character.
QByteArray shortString(const QString& s)
{
    const QByteArray bytes = AnsiCodec::encode(s);
    // Walks whole characters and stops before the one that would pass 255. After 254 single bytes
    // a two-byte character would reach 256, so the result keeps 254 bytes.
    qsizetype n = 0;
    while (n < bytes.size()) {
        const qsizetype step = AnsiCodec::isLeadByte(static_cast<unsigned char>(bytes[n])) ? 2 : 1;
        if (n + step > 255)
            break;
        n += step;
    }
    return bytes.left(n);
}

int zlibLevel(TFileCompressionLevel level)
{
    switch (level) {
    case TFileCompressionLevel::fcNone:
        return 0;
    case TFileCompressionLevel::fcFastest:
        return 1;
    case TFileCompressionLevel::fcMaximum:
        return 9;
    case TFileCompressionLevel::fcDefault:
        break;
    }
    return Z_DEFAULT_COMPRESSION;
}

// One zlib stream of in; nullopt when deflate fails or the stream would take limit bytes or more.
std::optional<QByteArray> deflateBytes(QByteArrayView in, int level, qint64 limit,
                                       const std::function<void(qint64 consumed)>& progress)
{
    // The output buffer is allocated once with limit bytes and never grows. Input is handed over
    // in chunks, and Z_FINISH is given once the last chunk has been fed, which for empty input is
    // the first call.
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK)
        return std::nullopt;
    QByteArray out(limit, Qt::Uninitialized);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(limit);
    qint64 fed = 0;
    int rc = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && fed < in.size()) {
            const qint64 n = std::min(kChunk, in.size() - fed);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        rc = deflate(&z, fed == in.size() ? Z_FINISH : Z_NO_FLUSH);
        if (progress)
            progress(qint64(z.total_in));
        // A full buffer ends the loop even when the stream is unfinished, since the result would
        // be refused anyway. With a limit of 100, a stream of 99 bytes is kept and one of 100 is
        // not.
        if (rc == Z_STREAM_END || rc == Z_STREAM_ERROR || z.avail_out == 0)
            break;
    }
    deflateEnd(&z);
    if (rc != Z_STREAM_END || qint64(z.total_out) >= limit)
        return std::nullopt;
    out.truncate(qint64(z.total_out));
    return out;
}

// Inflates the zlib stream of the next inSize bytes of in to exactly outSize bytes, handing them to
// sink; false for a stream that is damaged, ends early or holds more.
bool inflateStream(QIODevice& in, qint64 inSize, qint64 outSize,
                   const std::function<void(const char*, qsizetype)>& sink,
                   const std::function<void(qint64 produced)>& progress)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    QByteArray input(std::min(kChunk, std::max<qint64>(inSize, 1)), Qt::Uninitialized);
    // The extra byte gives inflate an output buffer even when nothing is expected, as for the
    // registry of an archive without files.
    QByteArray output(std::min(kChunk, outSize) + 1, Qt::Uninitialized);
    qint64 read = 0;
    qint64 produced = 0;
    bool ok = false;
    for (;;) {
        if (z.avail_in == 0 && read < inSize) {
            const qint64 n = in.read(input.data(), std::min<qint64>(input.size(), inSize - read));
            if (n <= 0)
                break;
            read += n;
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(n);
        }
        // One byte of room beyond the expected size shows a block that holds more.
        const qint64 room = std::min<qint64>(output.size(), outSize - produced + 1);
        z.next_out = reinterpret_cast<Bytef*>(output.data());
        z.avail_out = static_cast<uInt>(room);
        const uInt availIn = z.avail_in;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qint64 got = room - qint64(z.avail_out);
        // Tested before the sink is called, so the sink never gets more than outSize bytes. With
        // 100 expected, the room is 101; a stream that fills it is refused.
        if (produced + got > outSize)
            break;
        if (got > 0) {
            sink(output.constData(), got);
            produced += got;
            if (progress)
                progress(produced);
        }
        // The end of the stream is the only way to succeed, and only with exactly outSize bytes
        // produced; a stream that ends short gives false.
        if (rc == Z_STREAM_END) {
            ok = produced == outSize;
            break;
        }
        // Z_BUF_ERROR only says that this call could make no progress. The loop goes on, because
        // the next round may bring input or fresh room.
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            break;
        if (got == 0 && z.avail_in == availIn && read >= inSize)
            break; // no input left and no progress: the stream ends early
    }
    inflateEnd(&z);
    return ok;
}

// Copies len bytes of from, starting at start, through append; false on a short read.
bool copyRange(QFile& from, qint64 start, qint64 len, const std::function<void(const char*, qsizetype)>& append)
{
    // Seeks first, so the position the file had before does not matter. Afterwards it stands just
    // behind the range, which OpenArchive uses to read the trailer next.
    if (!from.seek(start))
        return false;
    QByteArray buffer(std::min(kChunk, std::max<qint64>(len, 1)), Qt::Uninitialized);
    while (len > 0) {
        const qint64 n = from.read(buffer.data(), std::min<qint64>(buffer.size(), len));
        if (n <= 0)
            return false;
        append(buffer.constData(), n);
        len -= n;
    }
    return true;
}

QString randomHex()
{
    // Filled up with zeros to 16 digits, so temporary names have one length: the value 255 gives
    // "00000000000000ff".
    return QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
}

// Name key of a record: archived path then name, as text, compared without regard to case.
QString recordKey(const TZLBFileRec& rec)
{
    return AnsiCodec::decode(rec.path + rec.name);
}

bool sameKey(const TZLBFileRec& a, const TZLBFileRec& b)
{
    return recordKey(a).compare(recordKey(b), Qt::CaseInsensitive) == 0;
}

// A name or folder part that stays where it is put: nothing that climbs, names a drive or
// hides a separator or a NUL.
bool safePart(const QString& part)
{
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") &&
           !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) && !part.contains(QLatin1Char(':')) &&
           !part.contains(QChar(0));
}

[[noreturn]] void failDestination()
{
    fail("Unable to create destination path");
}

} // namespace

// ---- records ----

QString TZLBFileRec::Name() const
{
    return AnsiCodec::decode(name);
}

QString TZLBFileRec::Path() const
{
    // The separators are replaced after decoding, not in the bytes: in code page 950 the second
    // byte of a character can have the same value as a backslash.
    return AnsiCodec::decode(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QByteArray TZLBFileRec::toBytes() const
{
    // The record has a fixed layout: name at 0 and path at 256, each a length byte with room for
    // 255 bytes, then four 32-bit numbers from 512 and two single bytes at 528 and 529. The buffer
    // starts as zeros, so unused name bytes are zero. fromBytes must keep the same offsets.
    QByteArray out(kSize, '\0');
    char* p = out.data();
    putShort(p, name.left(255));
    putShort(p + 256, path.left(255));
    put32(p + 512, std::uint32_t(osize));
    put32(p + 516, std::uint32_t(csize));
    put32(p + 520, std::uint32_t(start));
    put32(p + 524, CRC);
    p[528] = static_cast<char>(Status);
    p[529] = static_cast<char>(CompressionLevel);
    return out;
}

TZLBFileRec TZLBFileRec::fromBytes(const char* p)
{
    // Nothing is checked here: negative sizes and unknown status values come through as stored,
    // and readBlock or copyBlock refuses them when the block is needed.
    TZLBFileRec r;
    r.name = getShort(p);
    r.path = getShort(p + 256);
    r.osize = std::int32_t(get32(p + 512));
    r.csize = std::int32_t(get32(p + 516));
    r.start = std::int32_t(get32(p + 520));
    r.CRC = get32(p + 524);
    r.Status = static_cast<std::uint8_t>(p[528]);
    r.CompressionLevel = static_cast<std::uint8_t>(p[529]);
    return r;
}

QByteArray TZLBArchiveRec::toBytes() const
{
    // Five 32-bit numbers and a flag byte at 20. The CRC stands first but covers the bytes in
    // front of the trailer, not the trailer's own fields.
    QByteArray out(kSize, '\0');
    char* p = out.data();
    put32(p, CRC);
    put32(p + 4, std::uint32_t(FileCount));
    put32(p + 8, std::uint32_t(Version));
    put32(p + 12, std::uint32_t(RegistrySize));
    put32(p + 16, std::uint32_t(ArchiveSize));
    p[20] = static_cast<char>(CompressedRegistry);
    return out;
}

TZLBArchiveRec TZLBArchiveRec::fromBytes(const char* p)
{
    TZLBArchiveRec r;
    r.CRC = get32(p);
    r.FileCount = std::int32_t(get32(p + 4));
    r.Version = std::int32_t(get32(p + 8));
    r.RegistrySize = std::int32_t(get32(p + 12));
    r.ArchiveSize = std::int32_t(get32(p + 16));
    r.CompressedRegistry = static_cast<std::uint8_t>(p[20]);
    return r;
}

// ---- the file being built ----

// The new archive, written beside the old one; removed unless it was committed.
class ArchiveWriter {
public:
    ArchiveWriter(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    ~ArchiveWriter()
    {
        // Runs on each exit by exception as well, so a rebuild that fails halfway leaves no
        // temporary file and the old archive as it was.
        if (!committed_)
            ::unlink(privatefiles::nativePath(path_).constData());
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    void append(const char* data, qsizetype n)
    {
        privatefiles::writeAll(fd_.get(), data, n, path_);
        // The CRC is carried along with the writing, so the trailer needs no second pass over the
        // file. It depends on the order of the bytes, so everything that goes into the archive has
        // to pass through append.
        crc_ = Crc32Update(crc_, QByteArrayView(data, n));
        size_ += n;
    }
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    qint64 size() const { return size_; }
    std::uint32_t crc() const { return crc_; }

    // The rename replaces the archive in one step: either the old or the new one is there.
    void commit(const QString& target)
    {
        // The file is closed before the rename. If the rename fails, committed_ stays false and
        // the destructor removes the temporary file.
        fd_.close(path_);
        if (::rename(privatefiles::nativePath(path_).constData(), privatefiles::nativePath(target).constData()) != 0)
            fail("Unable to open file (%1)", target);
        committed_ = true;
    }

private:
    privatefiles::Fd fd_;
    QString path_;
    std::uint32_t crc_ = 0;
    qint64 size_ = 0;
    bool committed_ = false;
};

// file gives the name under which the content is archived. The content is read from stream when
// one is set, and otherwise from the file of that name.
struct TZLBArchive::Source {
    QString file;
    QIODevice* stream = nullptr;
};

// The default values describe a block stored as it is; pack changes status and level only when it
// keeps a compressed stream. osize and crc belong to the unpacked data in both cases.
struct TZLBArchive::Block {
    QByteArray bytes;
    std::int32_t osize = 0;
    std::uint32_t crc = 0;
    TFileStatus status = TFileStatus::fsStored;
    TFileCompressionLevel level = TFileCompressionLevel::fcNone;
};

// ---- archive ----

TZLBArchive::~TZLBArchive() = default;

void TZLBArchive::requireOpen() const
{
    if (!isOpen())
        fail("No archive is currently open");
}

void TZLBArchive::CreateArchive(const QString& Filename)
{
    // Only notes the name; the file itself appears with the first successful rebuild. An archive
    // that was open is closed even when the new name is then refused.
    CloseArchive();
    if (Filename.isEmpty())
        return;
    if (QFileInfo::exists(Filename))
        fail("File already exists");
    archiveName_ = Filename;
    newArchive_ = true;
    if (OnArchiveOpened)
        OnArchiveOpened(*this);
}

bool TZLBArchive::OpenArchive(const QString& Filename)
{
    CloseArchive();
    if (Filename.isEmpty())
        return false;
    if (!QFileInfo::exists(Filename))
        fail("Archive file not found");
    QFile file(Filename);
    if (!file.open(QIODevice::ReadOnly))
        fail("Unable to open file (%1)", Filename);

    // The trailer has no marker to look for: it is the last kSize bytes of the file. The CRC is
    // computed over everything before it, and that pass leaves the file positioned at the trailer.
    const qint64 size = file.size();
    std::uint32_t crc = 0;
    bool readable = size >= TZLBArchiveRec::kSize &&
                    copyRange(file, 0, size - TZLBArchiveRec::kSize,
                              [&](const char* p, qsizetype n) { crc = Crc32Update(crc, QByteArrayView(p, n)); });
    QByteArray tail;
    if (readable) {
        tail = file.read(TZLBArchiveRec::kSize);
        readable = tail.size() == TZLBArchiveRec::kSize;
    }
    const TZLBArchiveRec trailer = readable ? TZLBArchiveRec::fromBytes(tail.constData()) : TZLBArchiveRec{};
    if (!readable || trailer.CRC != crc)
        fail("The archive file appears to be corrupted");

    // Set before the registry is read, because the progress calls and the handlers of
    // OnArchiveOpened may use them. If a later step throws, CloseArchive takes them back.
    archiveName_ = Filename;
    trailer_ = trailer;
    try {
        // Every size is checked against the file before anything is read or allocated.
        const qint64 available = size - TZLBArchiveRec::kSize - trailer.ArchiveSize;
        // Calculated in 64 bits, since a 32-bit count times the record size can exceed 32 bits.
        // This is the unpacked size of the registry, and available is the room between the blocks
        // and the trailer.
        const qint64 wanted = qint64(trailer.FileCount) * TZLBFileRec::kSize;
        // Every file costs an archive at least a byte (its block, or for an empty file its part
        // of the registry): a count beyond the archive's size is no archive's.
        if (trailer.ArchiveSize < 0 || available < 0 || trailer.FileCount < 0 || trailer.FileCount > size)
            fail("Unable to read archive file list");
        // The records are taken as they come, so what is held grows with what the file really gives.
        char record[TZLBFileRec::kSize];
        qsizetype filled = 0;
        // A chunk can end in the middle of a record, so the partial record waits in the buffer and
        // is finished from the next chunk.
        const auto append = [&](const char* p, qsizetype n) {
            while (n > 0) {
                const qsizetype take = std::min<qsizetype>(n, TZLBFileRec::kSize - filled);
                std::memcpy(record + filled, p, size_t(take));
                filled += take;
                p += take;
                n -= take;
                if (filled == TZLBFileRec::kSize) {
                    registry_.push_back(TZLBFileRec::fromBytes(record));
                    filled = 0;
                }
            }
        };
        // A compressed registry takes RegistrySize bytes and must inflate to exactly wanted bytes.
        // The ratio test turns down a file count that so small a stream could not produce, before
        // inflating starts. An uncompressed one has its size given by the file count alone.
        if (trailer.CompressedRegistry) {
            if (trailer.RegistrySize < 0 || trailer.RegistrySize > available ||
                wanted > (qint64(trailer.RegistrySize) + 1) * kMaxInflateRatio || !file.seek(trailer.ArchiveSize) ||
                !inflateStream(file, trailer.RegistrySize, wanted, append, [&](qint64 produced) {
                    DoProgress(TInternalFlags::ifOpening, text("Extracting archive registry"), produced, wanted);
                }))
                fail("Unable to read archive file list");
        } else if (wanted > available || !copyRange(file, trailer.ArchiveSize, wanted, append)) {
            fail("Unable to read archive file list");
        }
        if (OnArchiveOpened)
            OnArchiveOpened(*this);
    } catch (const std::exception&) {
        // Drops the records read so far, so a failed open leaves no archive open. An exception
        // raised by the OnArchiveOpened handler ends here too.
        CloseArchive();
        fail("Unable to read archive file list");
    }
    DoProgress(TInternalFlags::ifClear, {}, 0, 0);
    return true;
}

void TZLBArchive::CloseArchive()
{
    registry_.clear();
    newArchive_ = false;
    trailer_ = {};
    archiveName_.clear();
    // Comes after the name is cleared, so the progress handler gets an empty text with 0.
    DoProgress(TInternalFlags::ifClear, {}, 0, 0);
}

TZLBFileRec TZLBArchive::recordFor(const QString& Filename) const
{
    TZLBFileRec rec;
    // With SavePaths "a/b/c.txt" gives the name "c.txt" and the path "a\b\"; without it the path
    // stays empty. Lookups build their key here too, so a file archived with its folder is found
    // by its full name only while SavePaths is on.
    const qsizetype slash = Filename.lastIndexOf(QLatin1Char('/'));
    rec.name = shortString(Filename.mid(slash + 1));
    // Linux paths carry no drive, so the folder is stored as given, with the archive's separators.
    if (SavePaths)
        rec.path = shortString(Filename.left(slash + 1).replace(QLatin1Char('/'), QLatin1Char('\\')));
    return rec;
}

int TZLBArchive::findRecord(const TZLBFileRec& wanted) const
{
    // The first match wins when several records share a key. -1 means not found, and callers have
    // to test for it before using it as an index.
    for (std::size_t i = 0; i < registry_.size(); ++i)
        if (sameKey(registry_[i], wanted))
            return static_cast<int>(i);
    return -1;
}

int TZLBArchive::FileInArchive(const QString& Filename) const
{
    return findRecord(recordFor(Filename));
}

TZLBFileRec TZLBArchive::GetFileItem(int index) const
{
    if (index < 0 || index >= GetFileCount())
        fail("Index out of bounds");
    return registry_[std::size_t(index)];
}

// ---- writing ----

void TZLBArchive::GetTempArchiveName(QString& name, int& fd)
{
    // Beside the archive, so the final rename never crosses file systems and the working copy it
    // holds stays in the archive's own (private) folder.
    const QString folder = QFileInfo(archiveName_).absolutePath();
    name = folder + QStringLiteral("/ZLB") + randomHex() + QStringLiteral(".tmp");
    fd = privatefiles::createPrivateFile(name);
}

TZLBArchive::Block TZLBArchive::pack(const Source& source, TInternalFlags flag, const QString& progressText)
{
    QByteArray data;
    if (source.stream) {
        if (!source.stream->isReadable())
            fail("Stream read error");
        // A stream that can seek is taken from its beginning, wherever it stands; a sequential one
        // gives what is still unread.
        if (!source.stream->isSequential())
            source.stream->seek(0);
        data = source.stream->readAll();
    } else {
        QFile file(source.file);
        if (!file.open(QIODevice::ReadOnly))
            fail("Unable to open file (%1)", source.file);
        // The size is tested before reading to avoid loading a huge file, and the data once more
        // afterwards, as a file can grow in between and a stream has no earlier test.
        if (file.size() > kMaxOffset)
            fail("File too large for the archive (%1)", source.file);
        data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            fail("Unable to open file (%1)", source.file);
    }
    if (data.size() > kMaxOffset)
        fail("File too large for the archive (%1)", source.file);

    Block block;
    block.osize = std::int32_t(data.size());
    block.crc = Crc32Update(0, data);
    // Room for just less than the file itself: a stream that does not fit is not worth keeping.
    std::optional<QByteArray> packed =
        deflateBytes(data, zlibLevel(CompressionLevel), data.size(),
                     [&](qint64 consumed) { DoProgress(flag, progressText, consumed, data.size()); });
    // No stream means that compressing saved nothing, and the data goes in as it is. That covers
    // empty files and the level fcNone, where zlib's output is larger than its input.
    if (packed) {
        block.bytes = std::move(*packed);
        block.status = TFileStatus::fsCompressed;
        block.level = CompressionLevel;
    } else {
        block.bytes = std::move(data);
    }
    return block;
}

void TZLBArchive::writeBlock(ArchiveWriter& out, const Block& block, TZLBFileRec& rec)
{
    if (out.size() + block.bytes.size() > kMaxOffset)
        fail("File too large for the archive (%1)", rec.Name());
    // start is the writer's size before the block is appended, so it has to be taken first. The
    // name and path in the record are left as they are, which lets updateSources reuse an existing
    // record.
    rec.start = std::int32_t(out.size());
    rec.osize = block.osize;
    rec.csize = std::int32_t(block.bytes.size());
    rec.CRC = block.crc;
    rec.Status = static_cast<std::uint8_t>(block.status);
    rec.CompressionLevel = static_cast<std::uint8_t>(block.level);
    out.append(block.bytes);
}

void TZLBArchive::copyBlock(ArchiveWriter& out, QFile& archive, TZLBFileRec& rec, int index)
{
    if (rec.start < 0 || rec.csize < 0 || qint64(rec.start) + rec.csize > trailer_.ArchiveSize ||
        out.size() + rec.csize > kMaxOffset)
        failIndex("File (%1) is corrupt", index);
    // The old offset is kept for reading, and the record then gets the offset in the new archive:
    // a block of 100 bytes at 500 that lands at 300 has start 300 afterwards. The packed bytes are
    // copied unchanged, so sizes, CRC and status still hold.
    const qint64 start = rec.start;
    rec.start = std::int32_t(out.size());
    if (!copyRange(archive, start, rec.csize, [&](const char* p, qsizetype n) { out.append(p, n); }))
        failIndex("File (%1) is corrupt", index);
}

void TZLBArchive::writeRegistry(ArchiveWriter& out, const std::vector<TZLBFileRec>& records, bool progress)
{
    TZLBArchiveRec trailer;
    // Taken before the registry is appended: it is the end of the blocks and so also the offset at
    // which OpenArchive looks for the registry.
    trailer.ArchiveSize = std::int32_t(out.size());
    QByteArray bytes;
    bytes.reserve(qsizetype(records.size()) * TZLBFileRec::kSize);
    for (const TZLBFileRec& rec : records)
        bytes += rec.toBytes();
    // deflateBound gives the most a stream can need, and the 64 extra bytes keep the result below
    // the limit, which deflateBytes treats as already too much. The registry is thus compressed
    // even where that makes it larger.
    const qint64 bound = qint64(deflateBound(nullptr, uLong(bytes.size()))) + 64;
    std::optional<QByteArray> packed =
        bound <= kMaxOffset ? deflateBytes(bytes, zlibLevel(CompressionLevel), bound,
                                           [&](qint64 consumed) {
                                               if (progress)
                                                   DoProgress(TInternalFlags::ifWritingRegistry,
                                                              text("Writing archive registry"), consumed, bytes.size());
                                           })
                            : std::nullopt;
    const QByteArray& registry = packed ? *packed : bytes;
    if (out.size() + registry.size() + TZLBArchiveRec::kSize > kMaxOffset)
        fail("File too large for the archive (%1)", archiveName_);
    out.append(registry);
    // 0 for an uncompressed registry, whose size follows from FileCount when it is read.
    trailer.RegistrySize = packed ? std::int32_t(packed->size()) : 0;
    trailer.CompressedRegistry = packed ? 1 : 0;
    trailer.FileCount = std::int32_t(records.size());
    trailer.Version = 1;
    // Must come after the registry is appended and before the trailer is, because OpenArchive
    // computes its CRC over exactly those bytes.
    trailer.CRC = out.crc();
    out.append(trailer.toBytes());
}

void TZLBArchive::rebuild(const std::function<void(ArchiveWriter&, QFile*, std::vector<TZLBFileRec>&)>& fill,
                          bool needsOld, bool progress)
{
    // Without a value there is no old file yet: the archive is new and the caller does not need
    // one. Updating and deleting pass needsOld, because they copy blocks through the pointer
    // without testing it.
    std::optional<QFile> old;
    if (!newArchive_ || needsOld) {
        old.emplace(archiveName_);
        if (!old->open(QIODevice::ReadOnly))
            fail("Unable to open file (%1)", archiveName_);
    }
    QString tempName;
    int fd = -1;
    GetTempArchiveName(tempName, fd);
    ArchiveWriter out(fd, tempName);
    // The registry in memory changes only once the new archive is in place.
    std::vector<TZLBFileRec> records;
    // While fill runs, registry_ and trailer_ still describe the old archive, and its offsets are
    // needed for copying. fill gives the new records through its own list.
    fill(out, old ? &*old : nullptr, records);
    writeRegistry(out, records, progress);
    // The old file is closed before the new one takes its name.
    old.reset();
    out.commit(archiveName_);
    // A copy, because CloseArchive clears archiveName_. Opening the result again reads it back
    // from disk, checks its CRC and reloads the registry, and it calls OnArchiveOpened once more.
    const QString name = archiveName_;
    CloseArchive();
    OpenArchive(name);
}

void TZLBArchive::AddFile(const QString& Filename)
{
    Source source;
    source.file = Filename;
    addSources({source}, false);
}

void TZLBArchive::AddStream(const QString& Filename, QIODevice& InStream)
{
    Source source;
    source.file = Filename;
    source.stream = &InStream;
    addSources({source}, false);
}

void TZLBArchive::AddFiles(QStringList& FileList)
{
    requireOpen();
    expandFolders(FileList);
    std::vector<Source> sources;
    for (const QString& entry : std::as_const(FileList))
        sources.push_back(Source{entry, nullptr});
    // The entries are already copied into sources. The caller's list is empty from here on, even
    // if the rebuild then fails.
    FileList.clear();
    addSources(sources, true);
}

void TZLBArchive::addSources(const std::vector<Source>& sources, bool logErrors)
{
    requireOpen();
    // Adding a single file refuses a name that is already in the archive, and sources must hold an
    // entry then. A batch reports such names through OnErrorLogged instead.
    if (!logErrors && findRecord(recordFor(sources.front().file)) >= 0)
        fail("File already exists");
    rebuild(
        [&](ArchiveWriter& out, QFile* old, std::vector<TZLBFileRec>& records) {
            // The old blocks are copied as one run from offset 0, so the start values in the
            // existing records stay right and the records can be taken over unchanged.
            records = registry_;
            if (old && !copyRange(*old, 0, trailer_.ArchiveSize, [&](const char* p, qsizetype n) { out.append(p, n); }))
                fail("Unable to open file (%1)", archiveName_);
            for (const Source& source : sources) {
                TZLBFileRec rec = recordFor(source.file);
                if (logErrors && OnErrorLogged) {
                    for (const TZLBFileRec& other : records)
                        if (sameKey(other, rec)) {
                            OnErrorLogged(text("%1 already exists in the archive").arg(source.file));
                            break;
                        }
                }
                Block block;
                // Packing finishes before anything of this source is written, so in a batch a file
                // that can't be read is logged and skipped without leaving bytes behind. An error
                // in writeBlock lies outside the try and gives up the whole rebuild.
                try {
                    block = pack(source, TInternalFlags::ifAdding, text("Updating %1").arg(source.file));
                } catch (const Exception&) {
                    if (!logErrors)
                        throw;
                    if (OnErrorLogged)
                        OnErrorLogged(text("Unable to open file (%1)").arg(source.file));
                    continue;
                }
                writeBlock(out, block, rec);
                records.push_back(rec);
            }
        },
        false);
}

void TZLBArchive::UpdateFile(const QString& Filename, int FileIndex)
{
    requireOpen();
    // The index has to be the one that the name leads to. The test for a negative index is needed
    // as well, because an unknown name gives -1 and would match an index of -1.
    if (FileIndex < 0 || FileInArchive(Filename) != FileIndex)
        fail("File not found in archive");
    Source source;
    source.file = Filename;
    updateSources({{FileIndex, source}});
}

void TZLBArchive::UpdateStream(const QString& Filename, QIODevice& InStream)
{
    requireOpen();
    const int index = FileInArchive(Filename);
    if (index < 0)
        fail("File not found in archive");
    Source source;
    source.file = Filename;
    source.stream = &InStream;
    updateSources({{index, source}});
}

void TZLBArchive::UpdateFiles(QStringList& FileList)
{
    requireOpen();
    // Works on a copy that loses each entry as it is matched. Given "a" and "b" with only "a"
    // archived, the caller gets back "b". The list is handed back after the rebuild, so an
    // exception leaves it as it was.
    QStringList left = FileList;
    expandFolders(left);
    std::map<int, Source> sources;
    for (std::size_t i = 0; i < registry_.size(); ++i) {
        for (qsizetype j = 0; j < left.size(); ++j) {
            if (sameKey(registry_[i], recordFor(left[j]))) {
                sources[int(i)] = Source{left.takeAt(j), nullptr};
                break;
            }
        }
    }
    updateSources(sources);
    FileList = left;
}

void TZLBArchive::updateSources(const std::map<int, Source>& sources)
{
    rebuild(
        [&](ArchiveWriter& out, QFile* old, std::vector<TZLBFileRec>& records) {
            records = registry_;
            for (std::size_t i = 0; i < records.size(); ++i) {
                // The map is keyed by position in the registry, so records keep their order and
                // names. Blocks that are not updated are still copied one by one, because a new
                // block of another size moves all that follow. A source that can't be packed ends
                // the update, and the old archive stays.
                const auto it = sources.find(int(i));
                if (it == sources.end()) {
                    copyBlock(out, *old, records[i], int(i));
                    continue;
                }
                const Block block =
                    pack(it->second, TInternalFlags::ifUpdating, text("Updating %1").arg(it->second.file));
                writeBlock(out, block, records[i]);
            }
        },
        true);
}

void TZLBArchive::DeleteFiles(QStringList& FileList)
{
    requireOpen();
    QStringList left = FileList;
    // Marks the records to leave out before the rebuild starts. Each record uses up one entry of
    // the list, and what remains are the names that matched nothing. Folders are not expanded
    // here.
    std::vector<bool> removed(registry_.size(), false);
    for (std::size_t i = 0; i < registry_.size(); ++i) {
        for (qsizetype j = 0; j < left.size(); ++j) {
            if (sameKey(registry_[i], recordFor(left[j]))) {
                left.removeAt(j);
                removed[i] = true;
                break;
            }
        }
    }
    rebuild(
        [&](ArchiveWriter& out, QFile* old, std::vector<TZLBFileRec>& records) {
            for (std::size_t i = 0; i < registry_.size(); ++i) {
                if (removed[i])
                    continue;
                // A copy, because copyBlock changes start and registry_ must keep the old offsets
                // until the new archive is in place. The kept blocks move up, so no gaps remain
                // where files were deleted.
                TZLBFileRec rec = registry_[i];
                copyBlock(out, *old, rec, int(i));
                records.push_back(rec);
            }
        },
        true, false);
    FileList = left;
}

void TZLBArchive::expandFolders(QStringList& FileList)
{
    QStringList kept;
    QStringList found;
    for (const QString& entry : std::as_const(FileList)) {
        // A folder never stays in the list: with RecursePaths it is replaced by the files below
        // it, and otherwise it is dropped. Files named directly come first, those found in folders
        // after them.
        if (!QFileInfo(entry).isDir())
            kept << entry;
        else if (RecursePaths)
            AddFolderToList(entry, found);
    }
    // Sub-folders listed on the way are folders too, and leave the list as well.
    for (const QString& entry : std::as_const(found))
        if (!QFileInfo(entry).isDir())
            kept << entry;
    FileList = kept;
}

void TZLBArchive::AddFolderToList(const QString& folder, QStringList& list)
{
    const QDir dir(folder);
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Files come before sub-folders, each sorted by name, so the same tree gives the same order.
    // Linked folders are left out below, which keeps a link to a parent folder from causing
    // endless recursion.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        list << base + name;
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (RecursePaths)
            AddFolderToList(base + name, list);
        if (SavePaths)
            list << base + name;
    }
}

// ---- reading ----

void TZLBArchive::openForReading(QFile& archive) const
{
    archive.setFileName(archiveName_);
    if (!archive.open(QIODevice::ReadOnly))
        fail("Unable to open file (%1)", archiveName_);
}

std::uint32_t TZLBArchive::readBlock(QFile& archive, int index, const std::function<void(const char*, qsizetype)>& sink)
{
    const TZLBFileRec& rec = registry_[std::size_t(index)];
    const bool stored = rec.Status == std::uint8_t(TFileStatus::fsStored);
    // The record comes from the file, so its sizes and position are checked before they are used.
    // A stored block must have equal sizes, and start plus csize is added in 64 bits so that large
    // values can't wrap round. The block has to end within the area before the registry.
    if (rec.osize < 0 || rec.csize < 0 || rec.start < 0 || qint64(rec.start) + rec.csize > trailer_.ArchiveSize ||
        (stored && rec.csize != rec.osize) || rec.Status > std::uint8_t(TFileStatus::fsStored) ||
        !archive.seek(rec.start))
        failIndex("File (%1) is corrupt", index);
    const QString progressText = text("Extracting %1").arg(rec.Name());
    std::uint32_t crc = 0;
    qint64 done = 0;
    // The CRC and the count cover unpacked bytes. The sink receives data before the whole CRC is
    // known, so comparing the result with the record is left to the caller.
    const auto pass = [&](const char* p, qsizetype n) {
        crc = Crc32Update(crc, QByteArrayView(p, n));
        sink(p, n);
        done += n;
        DoProgress(TInternalFlags::ifExtracting, progressText, done, rec.osize);
    };
    const bool ok = stored ? copyRange(archive, rec.start, rec.csize, pass)
                           : inflateStream(archive, rec.csize, rec.osize, pass, nullptr);
    if (!ok)
        failIndex("File (%1) is corrupt", index);
    return crc;
}

void TZLBArchive::extractToFolder(QFile& archive, const QString& Destination, int index, bool withFolder,
                                  bool createFolder, bool crcIsCorrupt)
{
    const TZLBFileRec& rec = registry_[std::size_t(index)];
    // Names and folders come from the file: each must stay below Destination.
    const QString name = rec.Name();
    if (!safePart(name))
        failDestination();
    QStringList parts;
    if (withFolder) {
        // Splits the decoded text, not the bytes, for the same reason as in Path. Both kinds of
        // slash separate; empty parts and "." are skipped, and ".." raises: "docs\.\a" gives docs
        // and a.
        for (const QString& part :
             AnsiCodec::decode(rec.path).split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts)) {
            if (part == QLatin1String("."))
                continue;
            if (!safePart(part))
                failDestination();
            parts << part;
        }
    }
    if (createFolder && !QDir().mkpath(Destination))
        failDestination();
    // From here on each step is taken relative to an open folder handle instead of a path, so a
    // folder renamed or swapped meanwhile can't lead the writing elsewhere.
    auto dir = std::make_unique<privatefiles::Fd>(
        ::open(privatefiles::nativePath(Destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir->get() < 0)
        failDestination();
    QString folder = QDir(Destination).absolutePath();
    for (const QString& part : std::as_const(parts)) {
        const QByteArray native = privatefiles::nativePath(part);
        // A folder that already exists is fine. If something else has that name, EEXIST is passed
        // over here and the openat below fails on it.
        if (createFolder && ::mkdirat(dir->get(), native.constData(), 0777) != 0 && errno != EEXIST)
            failDestination();
        // A link in the way is never followed.
        auto sub = std::make_unique<privatefiles::Fd>(
            ::openat(dir->get(), native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub->get() < 0)
            failDestination();
        dir = std::move(sub);
        folder += QLatin1Char('/') + part;
    }
    const QString target = folder + QLatin1Char('/') + name;
    const QByteArray nativeName = privatefiles::nativePath(name);
    struct stat st {};
    // Looks at the entry itself, not at what a link points to: anything other than a plain file
    // refuses the extraction. With a handler, the file is replaced only if the handler sets
    // replace to true; without one, it is replaced unasked.
    if (::fstatat(dir->get(), nativeName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode))
            failDestination();
        if (OnReplaceFile) {
            bool replace = false;
            OnReplaceFile(target, replace);
            if (!replace)
                return;
        }
    }

    // Written under a temporary name and moved into place only once complete and checked.
    const QByteArray temp = privatefiles::nativePath(QStringLiteral(".zlb") + randomHex() + QStringLiteral(".tmp"));
    privatefiles::Fd out(
        ::openat(dir->get(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0)
        failDestination();
    try {
        const std::uint32_t crc = readBlock(
            archive, index, [&](const char* p, qsizetype n) { privatefiles::writeAll(out.get(), p, n, target); });
        // crcIsCorrupt only selects the wording. The check stands before the rename, so with
        // CheckCRC on, an existing file is not replaced by content that fails it.
        if (CheckCRC && crc != rec.CRC)
            failIndex(crcIsCorrupt ? "File (%1) is corrupt" : "File (%1) failed CRC check", index);
        out.close(target);
        if (::renameat(dir->get(), temp.constData(), dir->get(), nativeName.constData()) != 0)
            failDestination();
    } catch (...) {
        ::unlinkat(dir->get(), temp.constData(), 0);
        throw;
    }
    if (OnFileExtracted)
        OnFileExtracted(Destination + name);
}

void TZLBArchive::ExtractAll(const QString& Destination)
{
    requireOpen();
    QFile archive;
    openForReading(archive);
    // Files are extracted in registry order, and the first failure stops the loop; those already
    // extracted stay.
    for (int i = 0; i < GetFileCount(); ++i)
        extractToFolder(archive, Destination, i, ExtractWithPath, true, true);
    DoProgress(TInternalFlags::ifClear, {}, 0, 0);
}

void TZLBArchive::ExtractFileByIndex(const QString& Destination, int index)
{
    requireOpen();
    if (index < 0 || index >= GetFileCount())
        fail("Index out of bounds");
    QFile archive;
    openForReading(archive);
    // The folder is created only together with archived paths. Without ExtractWithPath,
    // Destination must exist already, unlike in ExtractFileByName, which creates it in either
    // case.
    extractToFolder(archive, Destination, index, ExtractWithPath, ExtractWithPath, false);
}

void TZLBArchive::ExtractFileByName(const QString& Destination, const QString& Filename)
{
    requireOpen();
    const int index = FileInArchive(Filename);
    if (index < 0)
        fail("File not found in archive");
    QFile archive;
    openForReading(archive);
    extractToFolder(archive, Destination, index, ExtractWithPath, true, false);
}

void TZLBArchive::extractToStream(int index, QIODevice& stream)
{
    QFile archive;
    openForReading(archive);
    // The bytes go straight to the caller's stream as they are unpacked, from its current
    // position. A CRC failure is therefore raised after they have been written, and
    // OnStreamExtracted is then not called.
    const std::uint32_t crc = readBlock(archive, index, [&](const char* p, qsizetype n) {
        if (stream.write(p, n) != n)
            fail("Stream write error");
    });
    if (CheckCRC && crc != registry_[std::size_t(index)].CRC)
        failIndex("File (%1) failed CRC check", index);
    const TZLBFileRec& rec = registry_[std::size_t(index)];
    if (OnStreamExtracted)
        OnStreamExtracted(rec.Path() + rec.Name());
    DoProgress(TInternalFlags::ifClear, {}, 0, 0);
}

void TZLBArchive::ExtractStreamByIndex(QIODevice& OutFile, int index)
{
    requireOpen();
    if (index < 0 || index >= GetFileCount())
        fail("Index out of bounds");
    extractToStream(index, OutFile);
}

void TZLBArchive::ExtractStreamByName(QIODevice& OutFile, const QString& Filename)
{
    requireOpen();
    const int index = FileInArchive(Filename);
    if (index < 0)
        fail("File not found in archive");
    extractToStream(index, OutFile);
}

void TZLBArchive::DoProgress(TInternalFlags flag, const QString& progressText, std::int64_t index, std::int64_t total)
{
    if (!OnProgress)
        return;
    // Clearing reports the archive's name with 0 instead of a step's text with its percentage.
    if (flag == TInternalFlags::ifClear) {
        OnProgress(archiveName_, 0);
        return;
    }
    // Rounded to the nearest, ties to even; an empty total counts as done.
    const double percent = total > 0 ? double(index) / double(total) * 100.0 : 100.0;
    // 1 of 8 is 12.5 percent and gives 12, while 3 of 8 is 37.5 and gives 38, in the default
    // rounding mode.
    OnProgress(progressText, int(std::nearbyint(percent)));
}

} // namespace kalbrin
