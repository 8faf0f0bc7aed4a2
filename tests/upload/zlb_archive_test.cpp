// The upload archive against an independent writer and reader (tests/fixtures/upload_archive.py:
// Python's standard library, zlib and struct only) and against zlib itself.

#include "upload/zlb_archive.h"

#include "platform/exception.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

using namespace kalbrin;

namespace {

// Decodes the literal as UTF-8, so names with Chinese characters compare as text and not as single
// Latin-1 bytes.
QString str(const char* s)
{
    return QString::fromUtf8(s);
}

// An empty name gives the fixture folder itself, which the generator test uses to list what is
// committed.
QString fixture(const QString& name)
{
    return test::dataPath(QStringLiteral("upload/") + name);
}

QByteArray fixtureBytes(const char* name)
{
    return test::readFile(fixture(str(name)));
}

// The exit code starts at -1, so a run that never finished can't pass for a script that ended with
// 0.
struct ScriptRun {
    int exitCode = -1;
    QByteArray out;
};

// Runs the fixture script to its end and collects its standard output. A script that can't start,
// crashes or takes longer than two minutes gives -1, so callers need to test just the exit code.
ScriptRun runScript(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral(KALBRIN_TEST_FIXTURES_DIR "/upload_archive.py")} + args);
    if (!p.waitForFinished(120000))
        return {};
    // After a crash the value of exitCode() has no meaning, so it is read only when the process
    // ended normally.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// The independent reader's view of an archive; an empty object when it refuses it.
QJsonObject independentRead(const QString& archive)
{
    const ScriptRun run = runScript({QStringLiteral("read"), archive});
    if (run.exitCode != 0)
        return {};
    return QJsonDocument::fromJson(run.out).object();
}

// Lower-case hex, the form in which the script's "md5" strings are compared.
QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Ten mebibytes of the values 0 to 250 over and over: offset 250 holds 250 and offset 251 holds 0
// again. The period of 251 divides no power of two, so a block of such a size that is dropped,
// repeated or swapped changes the bytes. The archive made from it must equal big.arc, so the
// pattern can't change without that fixture.
QByteArray bigContent()
{
    QByteArray out(10 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(i % 251);
    return out;
}

// Turns a call into a comparable text: the message of the Exception it raised, or "ok" when it
// returned. Any other exception type passes through and fails the test that called it.
std::string error(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Exception& e) {
        return e.message().toStdString();
    }
    return "ok";
}

// The trailer's CRC made right again with zlib's CRC-32, so a change reaches the reader's later checks.
QByteArray withFixedCrc(QByteArray archive)
{
    // The trailer is the last 36 bytes and begins with the CRC, which covers everything before it.
    // The archive must therefore have at least 36 bytes here.
    const qsizetype body = archive.size() - 36;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(archive.constData()), uInt(body));
    // Stored with the lowest byte first: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        archive[body + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return archive;
}

// XOR with a nonzero mask changes the byte whatever its value, so the damage can't turn out to be
// none. A count byte of 1, for example, becomes 0x5B, which is 91.
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
}

// Reads four little-endian bytes at an offset inside the 36-byte trailer. As registryBomb lays it
// out, the CRC is at 0, the file count at 4, the version at 8, RegistrySize at 12, ArchiveSize at
// 16 and the flag for a compressed registry at 20.
std::int32_t trailerField(const QByteArray& archive, int offset)
{
    std::uint32_t v = 0;
    // The step through unsigned char stops a byte such as 0x90 from being sign-extended over the
    // higher ones. The sum is built unsigned and turned signed at the end, so FF FF FF FF reads as
    // -1.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(archive[archive.size() - 36 + offset + i])) << (8 * i);
    return std::int32_t(v);
}

// raw_registry.arc with its first record's CRC wrong and the trailer's CRC made right.
QByteArray wrongRecordCrc()
{
    // The registry has to be stored uncompressed for this: the record is patched in place, which
    // inside a deflate stream would damage more than one field.
    QByteArray raw = fixtureBytes("raw_registry.arc");
    const qsizetype at = trailerField(raw, 16) + 524; // ArchiveSize + the CRC's place in a record
    raw[at] = static_cast<char>(raw[at] ^ 1);
    // Without this the whole-file check would refuse the archive first, and the record's own CRC
    // would never be compared.
    return withFixedCrc(raw);
}

// An archive with no data whose compressed registry truly inflates to that many records of zeros
// (a multiple of 30000). The stream is one stretch of zeros deflated from a fresh state and flushed
// to a byte boundary, repeated: so it is made in a moment however much it inflates to.
QByteArray registryBomb(qint64 records)
{
    // A record takes 532 bytes, so a stretch is 15,960,000 zeros. The count is divided by 30000
    // below, and a remainder would be dropped from the stream but still stand in the trailer,
    // hence the multiple.
    constexpr qint64 perStretch = 30000;
    const QByteArray zeros(perStretch * 532, '\0');
    z_stream z{};
    // Negative window bits give a raw deflate stream without header or checksum. Both are written
    // by hand below, because zlib's own checksum would cover a single stretch and not the repeated
    // ones.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const auto deflated = [&z](const QByteArray& in, int flush) {
        // The room from deflateBound, with some to spare for the flush marker, lets a single
        // deflate call take all the input, so no loop is needed. The truncation then keeps just
        // the bytes written.
        QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))) + 64, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.truncate(out.size() - qsizetype(z.avail_out));
        return out;
    };
    // A full flush ends on a byte boundary and forgets the window, so no copy refers back to data
    // before it. That is what allows the same bytes to be appended many times.
    const QByteArray stretch = deflated(zeros, Z_FULL_FLUSH);
    // Must come after the stretch, since both calls share one stream state; it yields just the
    // closing block.
    const QByteArray end = deflated({}, Z_FINISH);
    deflateEnd(&z);
    // The zlib header, the stretches, the final block and the Adler-32 of that many zero bytes.
    QByteArray archive("\x78\xDA", 2);
    // For 3,000,000 records this appends the stretch 100 times.
    for (qint64 i = 0; i < records / perStretch; ++i)
        archive += stretch;
    archive += end;
    // Over zero bytes the low sum of Adler-32 stays 1 and the high sum grows by 1 a byte, so it is
    // the byte count modulo 65521. For 3,000,000 records that is 1,596,000,000 bytes and a high
    // half of 39482.
    const std::uint32_t adler = std::uint32_t(((records * 532) % 65521) << 16) | 1u;
    // The zlib format stores this checksum with the highest byte first, unlike the trailer's
    // fields.
    for (int i = 3; i >= 0; --i)
        archive += char((adler >> (8 * i)) & 0xFF);
    const qsizetype registrySize = archive.size();
    QByteArray trailer(36, '\0');
    const auto put = [&trailer](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            trailer[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    // The count agrees with the stream, so a reader that inflated the registry would find no
    // mismatch to refuse it by.
    put(4, std::uint32_t(records));
    put(8, 1);
    put(12, std::uint32_t(registrySize));
    // An ArchiveSize of 0 puts the registry at the very start of the file, where the zlib header
    // was written.
    put(16, 0);
    trailer[20] = 1;
    // The CRC goes in last, as it covers the registry bytes; the trailer's other fields lie
    // outside it.
    return withFixedCrc(archive + trailer);
}

struct Entry {
    QString filename; // as given to AddStream / AddFile
    QByteArray content;
};

// One archive to build and the committed fixture it must equal. The entries are added in the order
// given, and that order is part of the expected bytes.
struct WriteCase {
    const char* archive;
    TFileCompressionLevel level;
    bool savePaths;
    std::vector<Entry> entries;
};

// Each row has to repeat the settings, names and contents from which the generator made the
// fixture of that name. The last one has 251 letters and ".txt", a name of exactly 255 bytes.
std::vector<WriteCase> writeCases()
{
    const QByteArray decl = fixtureBytes("declaration.txt");
    const QByteArray noise = fixtureBytes("noise.bin");
    const QString a01 = QStringLiteral("22099131.a01");
    using L = TFileCompressionLevel;
    return {
        {"one.arc", L::fcDefault, false, {{a01, decl}}},
        {"several.arc",
         L::fcDefault,
         false,
         {{a01, decl}, {QStringLiteral("noise.bin"), noise}, {QStringLiteral("empty.txt"), {}}}},
        {"empty.arc", L::fcDefault, false, {{QStringLiteral("empty.txt"), {}}}},
        {"stored.arc", L::fcDefault, false, {{QStringLiteral("noise.bin"), noise}}},
        {"level_none.arc", L::fcNone, false, {{a01, decl}}},
        {"level_fastest.arc", L::fcFastest, false, {{a01, decl}}},
        {"level_maximum.arc", L::fcMaximum, false, {{a01, decl}}},
        {"paths.arc",
         L::fcDefault,
         true,
         {{QStringLiteral("/home/kalbrin/資料/測試.txt"), decl}, {QStringLiteral("/home/kalbrin/noise.bin"), noise}}},
        {"big.arc", L::fcDefault, false, {{QStringLiteral("big.bin"), bigContent()}}},
        {"name255.arc", L::fcDefault, false, {{QString(251, QLatin1Char('n')) + QStringLiteral(".txt"), decl}}},
    };
}

} // namespace

// Keeps the fixtures and the script in step: a changed script, an edited fixture or a stray file
// in the folder fails here, before the other tests rest on them.
TEST(ZlbArchive, GeneratorReproducesTheCommittedFixtures)
{
    QTemporaryDir dir;
    ASSERT_EQ(runScript({QStringLiteral("write"), dir.path()}).exitCode, 0);
    const QStringList names = QDir(dir.path()).entryList(QDir::Files);
    // Without names the loop below would compare nothing.
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names, QDir(fixture({})).entryList(QDir::Files));
    for (const QString& name : names)
        EXPECT_EQ(test::readFile(dir.filePath(name)), test::readFile(fixture(name))) << name.toStdString();
}

// Same names, contents and settings give the independent writer's bytes exactly, by stream and by
// file, and the independent reader accepts the result.
TEST(ZlbArchive, OurWriterWritesTheGeneratorsBytes)
{
    for (const WriteCase& c : writeCases()) {
        QTemporaryDir dir;
        const QString byStream = dir.filePath(QStringLiteral("stream.arc"));
        // One object serves both archives of a case, so closing the first must leave it ready to
        // create the second with the same settings.
        TZLBArchive zlb;
        zlb.CompressionLevel = c.level;
        zlb.SavePaths = c.savePaths;
        zlb.CreateArchive(byStream);
        for (const Entry& e : c.entries) {
            QBuffer buffer;
            buffer.setData(e.content);
            buffer.open(QIODevice::ReadOnly);
            zlb.AddStream(e.filename, buffer);
        }
        // Closed before the file is read back, and again for the second archive.
        zlb.CloseArchive();
        EXPECT_EQ(test::readFile(byStream), fixtureBytes(c.archive)) << c.archive;
        EXPECT_FALSE(independentRead(byStream).isEmpty()) << c.archive;

        if (c.savePaths)
            continue; // the stored folder would be the test's own
        const QString byFile = dir.filePath(QStringLiteral("file.arc"));
        zlb.CreateArchive(byFile);
        for (const Entry& e : c.entries) {
            // The source lies in a folder of its own, yet the bytes must match those written by
            // stream: with SavePaths off just the last part of the name is stored.
            const QString source = dir.filePath(QStringLiteral("in/") + e.filename);
            test::writeFile(source, e.content);
            zlb.AddFile(source);
        }
        zlb.CloseArchive();
        EXPECT_EQ(test::readFile(byFile), fixtureBytes(c.archive)) << c.archive;
        struct stat st {};
        // Only the permission bits are compared: the finished archive can be read and written by
        // its owner and by nobody else.
        ASSERT_EQ(::stat(QFile::encodeName(byFile).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.archive;
    }
}

TEST(ZlbArchive, OurReaderReadsTheGeneratorsArchives)
{
    for (const char* name : {"one.arc", "several.arc", "empty.arc", "stored.arc", "level_none.arc", "level_fastest.arc",
                             "level_maximum.arc", "paths.arc", "big.arc", "raw_registry.arc", "name255.arc"}) {
        const QJsonObject expected = independentRead(fixture(str(name)));
        // An empty object means that the independent reader refused the fixture. Its missing
        // fields would read as 0 further on, so the test stops here.
        ASSERT_FALSE(expected.isEmpty()) << name;
        TZLBArchive zlb;
        ASSERT_TRUE(zlb.OpenArchive(fixture(str(name)))) << name;
        EXPECT_EQ(zlb.ArchiveName(), fixture(str(name)));
        const TZLBArchiveRec& t = zlb.Trailer();
        // Read as a double because a CRC can go beyond the range of int: toInt() gives 0 for a
        // value such as 3,000,000,000, while a double holds every 32-bit number exactly.
        EXPECT_EQ(t.CRC, std::uint32_t(expected[QStringLiteral("CRC")].toDouble())) << name;
        EXPECT_EQ(t.Version, 1);
        EXPECT_EQ(t.RegistrySize, expected[QStringLiteral("RegistrySize")].toInt()) << name;
        EXPECT_EQ(t.ArchiveSize, expected[QStringLiteral("ArchiveSize")].toInt()) << name;
        EXPECT_EQ(t.CompressedRegistry, expected[QStringLiteral("CompressedRegistry")].toInt()) << name;
        const QJsonArray files = expected[QStringLiteral("files")].toArray();
        // The loop below uses one index for both lists, so a difference in length has to end the
        // test.
        ASSERT_EQ(zlb.FileCount(), files.size()) << name;

        QTemporaryDir out;
        // With paths kept, equal names from different folders don't meet in the output folder.
        zlb.ExtractWithPath = true;
        zlb.CheckCRC = true;
        zlb.ExtractAll(out.path() + QStringLiteral("/"));
        for (int i = 0; i < zlb.FileCount(); ++i) {
            const QJsonObject f = files[i].toObject();
            const TZLBFileRec rec = zlb.files(i);
            EXPECT_EQ(rec.Name(), f[QStringLiteral("name")].toString()) << name;
            // The independent reader reports the folder with the backslashes it was stored with,
            // while Path() gives forward slashes.
            EXPECT_EQ(rec.Path(), f[QStringLiteral("path")].toString().replace(QLatin1Char('\\'), QLatin1Char('/')))
                << name;
            EXPECT_EQ(rec.osize, f[QStringLiteral("osize")].toInt()) << name;
            EXPECT_EQ(rec.csize, f[QStringLiteral("csize")].toInt()) << name;
            EXPECT_EQ(rec.start, f[QStringLiteral("start")].toInt()) << name;
            EXPECT_EQ(rec.CRC, std::uint32_t(f[QStringLiteral("CRC")].toDouble())) << name;
            EXPECT_EQ(rec.Status, f[QStringLiteral("Status")].toInt()) << name;
            EXPECT_EQ(rec.CompressionLevel, f[QStringLiteral("CompressionLevel")].toInt()) << name;
            const QString md5Wanted = f[QStringLiteral("md5")].toString();
            // out.path() doesn't end in a slash, so a stored folder has to begin with one; without
            // a folder this is just the output folder and the name.
            EXPECT_EQ(md5(test::readFile(out.path() + rec.Path() + QStringLiteral("/") + rec.Name())), md5Wanted)
                << name;
            QBuffer stream;
            stream.open(QIODevice::WriteOnly);
            // The same record again by the stream route, into a fresh buffer, so both ways of
            // extracting must give the same content.
            zlb.ExtractStreamByIndex(stream, i);
            EXPECT_EQ(md5(stream.data()), md5Wanted) << name;
        }
        // One file on disk for each record, so a temporary file left behind or a file written
        // twice under different names shows up.
        EXPECT_EQ(test::filesBelow(out.path()).size(), zlb.FileCount()) << name;
    }
}

// Each bad archive gets the component's text, writes nothing anywhere and leaves no partial file.
TEST(ZlbArchive, BadArchivesAreRefused)
{
    const QByteArray one = fixtureBytes("one.arc");
    const QByteArray stored = fixtureBytes("stored.arc");
    // ArchiveSize is the length of the data area and so the offset at which the registry begins;
    // registry + 5 is a byte inside it.
    const qsizetype registry = trailerField(one, 16);
    const char* corrupted = "The archive file appears to be corrupted";
    const char* list = "Unable to read archive file list";
    const char* destination = "Unable to create destination path";
    const char* block = "File (0) is corrupt";

    // The expected text shows which check stops the archive: first the CRC of the whole file, then
    // the trailer's fields and the registry, then the destination path or the data block. Byte 20
    // flipped alone gives "corrupted"; with the CRC made right the same change gets as far as the
    // block. Counted from the end, 36 is the CRC, 32 the file count and 20 ArchiveSize.
    const struct {
        const char* what;
        QByteArray archive;
        const char* error;
    } cases[] = {
        {"empty file", {}, corrupted},
        {"cut to 1 byte", one.left(1), corrupted},
        {"cut to 35 bytes", one.left(35), corrupted},
        {"cut to 36 bytes", one.left(36), corrupted},
        {"cut to 100 bytes", one.left(100), corrupted},
        {"cut before the trailer", one.left(one.size() - 36), corrupted},
        {"last byte cut", one.chopped(1), corrupted},
        {"flipped data byte", flipped(one, 20), corrupted},
        {"flipped registry byte", flipped(one, registry + 5), corrupted},
        // The trailer's CRC covers what comes before it; its own fields are checked against the file.
        {"flipped trailer count", flipped(one, one.size() - 32), list},
        {"flipped trailer CRC", flipped(one, one.size() - 36), corrupted},
        {"flipped data byte, CRC made right", withFixedCrc(flipped(one, 20)), block},
        {"flipped stored byte, CRC made right", withFixedCrc(flipped(stored, 20)), block},
        {"flipped registry byte, CRC made right", withFixedCrc(flipped(one, registry + 5)), list},
        {"flipped ArchiveSize", flipped(one, one.size() - 20), list},
        {"record CRC wrong, CRC made right", wrongRecordCrc(), block},
        {"count larger than the file", fixtureBytes("count_huge.arc"), list},
        {"negative count", fixtureBytes("count_negative.arc"), list},
        {"count beyond any compressed registry", fixtureBytes("count_huge_compressed.arc"), list},
        {"255-byte name too long for the file system", fixtureBytes("name255_wide.arc"), destination},
        {"path with ..", fixtureBytes("dotdot.arc"), destination},
        {"absolute path", fixtureBytes("absolute.arc"), destination},
        {"separator inside the name", fixtureBytes("separator_name.arc"), destination},
        {"block past the data area", fixtureBytes("block_bounds.arc"), block},
        {"block shorter than its size", fixtureBytes("osize_long.arc"), block},
        {"block longer than its size", fixtureBytes("osize_short.arc"), block},
    };
    for (const auto& c : cases) {
        QTemporaryDir root;
        // The archive and the output folder share one root, so the listing at the end covers both.
        const QString archive = root.filePath(QStringLiteral("in/bad.arc"));
        test::writeFile(archive, c.archive);
        const QString out = root.filePath(QStringLiteral("out/"));
        TZLBArchive zlb;
        // The rows with "..", an absolute path or a separator in the name need the stored folder
        // to be used.
        zlb.ExtractWithPath = true;
        zlb.CheckCRC = true;
        // Both calls run under one guard: some archives are refused on opening, others not until a
        // file is extracted. If opening raises, ExtractAll isn't reached.
        EXPECT_EQ(error([&] {
                      zlb.OpenArchive(archive);
                      zlb.ExtractAll(out);
                  }),
                  c.error)
            << c.what;
        EXPECT_EQ(test::filesBelow(root.path()), QStringList{archive}) << c.what;
    }
}

// 1.5 MB whose registry inflates to 3,000,000 records once took 2.1 GB and 5.7 s to open. An
// archive holds at most as many files as it has bytes; a registry that claims more is refused
// before anything of it is inflated.
TEST(ZlbArchive, ARegistryClaimingMoreFilesThanTheArchiveCanHoldIsRefusedAtLittleCost)
{
    const QByteArray bomb = registryBomb(3000000);
    // The bomb must have fewer bytes than it claims records, or the limit of one file a byte would
    // not refuse it.
    ASSERT_LT(bomb.size(), 1600000);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("bomb.arc"));
    test::writeFile(archive, bomb);
    // The child returns the error and the file count in one text, so the expected "|0" also shows
    // that a refused archive leaves no files listed.
    const test::ChildRun child = test::runInChild([&] {
        TZLBArchive zlb;
        return QString::fromStdString(error([&] { zlb.OpenArchive(archive); })) + QStringLiteral("|") +
               QString::number(zlb.FileCount());
    });
    EXPECT_TRUE(child.finished) << child.result.toStdString();
    EXPECT_EQ(child.result, QStringLiteral("Unable to read archive file list|0"));
    // The limit is 16 MiB, while the inflated registry would take about 1.6 GB.
    EXPECT_LT(child.growthKiB, 16 * 1024);
}

TEST(ZlbArchive, NameAndStateErrors)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("old.arc"));
    test::writeFile(existing, fixtureBytes("one.arc"));
    // The same name as the archived "22099131.a01" but for its case, so that adding it below
    // counts as a duplicate.
    const QString source = dir.filePath(QStringLiteral("22099131.A01"));
    test::writeFile(source, "x");
    TZLBArchive zlb;
    const QString missing = dir.filePath(QStringLiteral("missing.arc"));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);

    EXPECT_EQ(error([&] { zlb.AddFile(source); }), "No archive is currently open");
    EXPECT_EQ(error([&] { zlb.ExtractAll(dir.path()); }), "No archive is currently open");
    // Creating doesn't overwrite an archive that is there, and the refused name isn't kept as the
    // current one.
    EXPECT_EQ(error([&] { zlb.CreateArchive(existing); }), "File already exists");
    EXPECT_TRUE(zlb.ArchiveName().isEmpty());
    // An empty name is answered with false, whereas a name without a file raises.
    EXPECT_FALSE(zlb.OpenArchive({}));
    EXPECT_EQ(error([&] { zlb.OpenArchive(missing); }), "Archive file not found");
    EXPECT_TRUE(zlb.ArchiveName().isEmpty());

    ASSERT_TRUE(zlb.OpenArchive(existing));
    // "22099131.a01" is archived; names match whatever their case.
    EXPECT_EQ(zlb.FileInArchive(QStringLiteral("/elsewhere/22099131.A01")), 0);
    EXPECT_EQ(error([&] { zlb.AddFile(source); }), "File already exists");
    // The archive holds one file, so 0 is its sole valid index; 1 and -1 test both sides.
    EXPECT_EQ(error([&] { zlb.ExtractFileByIndex(dir.path(), 1); }), "Index out of bounds");
    EXPECT_EQ(error([&] { zlb.ExtractStreamByIndex(sink, -1); }), "Index out of bounds");
    EXPECT_EQ(error([&] { zlb.ExtractFileByName(dir.path(), QStringLiteral("other.a01")); }),
              "File not found in archive");
    // Unlike the extract calls, an update with an index out of range reports a file that isn't
    // found.
    EXPECT_EQ(error([&] { zlb.UpdateFile(source, 1); }), "File not found in archive");
    // None of the refused calls above may have touched the archive.
    EXPECT_EQ(test::readFile(existing), fixtureBytes("one.arc"));

    // The stream readers report a wrong CRC as such.
    test::writeFile(existing, wrongRecordCrc());
    // The file was replaced on disk, so it has to be opened again for the new records to be
    // loaded.
    ASSERT_TRUE(zlb.OpenArchive(existing));
    // CheckCRC is off until it is set, and the wrong CRC then passes without an error. ExtractAll
    // reports the same record as "File (0) is corrupt" when the check is on.
    EXPECT_EQ(error([&] { zlb.ExtractStreamByIndex(sink, 0); }), "ok");
    zlb.CheckCRC = true;
    EXPECT_EQ(error([&] { zlb.ExtractStreamByIndex(sink, 0); }), "File (0) failed CRC check");
    EXPECT_EQ(error([&] { zlb.ExtractFileByName(dir.filePath(QStringLiteral("x")), QStringLiteral("22099131.a01")); }),
              "File (0) failed CRC check");
    // The failed extraction by name must not leave its output under the final name.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x/22099131.a01"))));
}

// A write that fails is reported, and neither an archive nor a temporary file is left.
TEST(ZlbArchive, FailedWritesLeaveNothing)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("22099131.a01"));
    test::writeFile(source, fixtureBytes("declaration.txt"));
    const QString blocker = dir.filePath(QStringLiteral("folder"));
    test::writeFile(blocker, "a regular file where the archive's folder should be");

    TZLBArchive zlb;
    // Not guarded, so this call has to return normally; the failure is expected from AddFile. The
    // folder can't be created, as a regular file has its name.
    zlb.CreateArchive(blocker + QStringLiteral("/22099131.arc"));
    // Any Exception will do, as the text isn't fixed here.
    EXPECT_NE(error([&] { zlb.AddFile(source); }), "ok");
    QStringList left = test::filesBelow(dir.path());
    left.sort();
    EXPECT_EQ(left, (QStringList{source, blocker}));

    // An existing archive stays byte for byte as it was.
    const QString archive = dir.filePath(QStringLiteral("one.arc"));
    test::writeFile(archive, fixtureBytes("one.arc"));
    // The same object opens another archive after the failed write, so that failure must not leave
    // it unusable.
    ASSERT_TRUE(zlb.OpenArchive(archive));
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    EXPECT_EQ(error([&] { zlb.AddFile(missing); }), "Unable to open file (" + missing.toStdString() + ")");
    QBuffer unreadable; // not open: reads fail
    EXPECT_EQ(error([&] { zlb.UpdateStream(QStringLiteral("22099131.a01"), unreadable); }), "Stream read error");
    QStringList names{missing};
    // A name without a match is no error and stays in the list; the list afterwards holds what was
    // not updated.
    EXPECT_EQ(error([&] { zlb.UpdateFiles(names); }), "ok"); // names nothing archived
    EXPECT_EQ(names, QStringList{missing});
    // Matched by its last part, so a file in another folder stands for the archived entry of that
    // name.
    const QString renamed = dir.filePath(QStringLiteral("sub/22099131.a01"));
    test::writeFile(renamed, "y");
    QFile::setPermissions(renamed, {});
    names = QStringList{renamed};
    // Root reads files whatever their permissions, so for root the update would succeed and change
    // the archive.
    if (!test::runningAsRoot()) {
        EXPECT_EQ(error([&] { zlb.UpdateFiles(names); }), "Unable to open file (" + renamed.toStdString() + ")");
        EXPECT_EQ(names, QStringList{renamed});
    }
    EXPECT_EQ(test::readFile(archive), fixtureBytes("one.arc"));
    left = test::filesBelow(dir.path());
    left.sort();
    // The list has no missing.txt, which was only named, and no temporary file from a rebuild.
    QStringList wanted{source, blocker, archive, renamed};
    wanted.sort();
    EXPECT_EQ(left, wanted);
}

// Delete and the updates rebuild the archive; the independent reader checks every block and offset.
TEST(ZlbArchive, DeleteAndUpdateRebuildTheArchive)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("several.arc"));
    test::writeFile(archive, fixtureBytes("several.arc"));
    // Each call has the script read the file again, so what is compared is the archive on disk and
    // not the object's own records. The order of the entries counts too.
    const auto md5s = [&] {
        QStringList out;
        for (const QJsonValue& f : independentRead(archive)[QStringLiteral("files")].toArray())
            out << f[QStringLiteral("name")].toString() + QStringLiteral(":") + f[QStringLiteral("md5")].toString();
        return out;
    };
    const QString decl = md5(fixtureBytes("declaration.txt"));
    const QString empty = md5({});

    TZLBArchive zlb;
    ASSERT_TRUE(zlb.OpenArchive(archive));
    QStringList names{QStringLiteral("NOISE.BIN"), QStringLiteral("absent.txt")};
    zlb.DeleteFiles(names);
    // Deleted names are taken out of the list, whatever their case, and those not found remain.
    EXPECT_EQ(names, QStringList{QStringLiteral("absent.txt")});
    EXPECT_EQ(md5s(), (QStringList{QStringLiteral("22099131.a01:") + decl, QStringLiteral("empty.txt:") + empty}));
    EXPECT_EQ(zlb.FileCount(), 2);
    // The second block must begin right where the first one ends, so no gap is left where the
    // deleted file's data was.
    EXPECT_EQ(zlb.files(1).start, zlb.files(0).csize);

    const QByteArray big = bigContent();
    const QString update = dir.filePath(QStringLiteral("new/empty.txt"));
    test::writeFile(update, big);
    // Index 1 is empty.txt since the deletion. It grows from nothing to ten mebibytes, and the
    // entry before it must keep its content.
    zlb.UpdateFile(update, 1);
    EXPECT_EQ(md5s(), (QStringList{QStringLiteral("22099131.a01:") + decl, QStringLiteral("empty.txt:") + md5(big)}));

    QBuffer buffer;
    buffer.setData("short");
    buffer.open(QIODevice::ReadOnly);
    // The first entry changes size here, so the block after it has to move and its stored start
    // with it; the script checks both.
    zlb.UpdateStream(QStringLiteral("22099131.a01"), buffer);
    EXPECT_EQ(md5s(),
              (QStringList{QStringLiteral("22099131.a01:") + md5("short"), QStringLiteral("empty.txt:") + md5(big)}));
    // Compression can't make these five bytes smaller, so they are kept as they are and marked as
    // stored.
    EXPECT_EQ(zlb.files(0).Status, std::uint8_t(TFileStatus::fsStored));

    const QString again = dir.filePath(QStringLiteral("again/22099131.a01"));
    test::writeFile(again, fixtureBytes("declaration.txt"));
    names = QStringList{again, dir.filePath(QStringLiteral("again/absent.txt"))};
    zlb.UpdateFiles(names);
    EXPECT_EQ(names, QStringList{dir.filePath(QStringLiteral("again/absent.txt"))});
    EXPECT_EQ(md5s(), (QStringList{QStringLiteral("22099131.a01:") + decl, QStringLiteral("empty.txt:") + md5(big)}));
    // The first entry has grown back to the full declaration, and the second one's start must have
    // followed.
    EXPECT_EQ(zlb.files(1).start, zlb.files(0).csize);
}

TEST(ZlbArchive, AddFilesExpandsFoldersAndLogsEachFailure)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    test::writeFile(in + QStringLiteral("/a.txt"), "a");
    test::writeFile(in + QStringLiteral("/sub/b.txt"), "b");
    test::writeFile(dir.filePath(QStringLiteral("c.txt")), "c");
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));

    TZLBArchive zlb;
    QStringList logged;
    // With AddFiles, failures arrive here and the rest of the list goes on, whereas AddFile
    // raises.
    zlb.OnErrorLogged = [&](const QString& msg) { logged << msg; };
    zlb.CreateArchive(dir.filePath(QStringLiteral("out.arc")));
    QStringList list{in, missing, dir.filePath(QStringLiteral("c.txt"))};
    zlb.AddFiles(list); // RecursePaths off: the folder is dropped
    // The list is used up, failed and dropped names included.
    EXPECT_TRUE(list.isEmpty());
    // A single message: the dropped folder isn't reported, the missing file is.
    EXPECT_EQ(logged, QStringList{QStringLiteral("Unable to open file (%1)").arg(missing)});
    ASSERT_EQ(zlb.FileCount(), 1);

    zlb.RecursePaths = true;
    logged.clear();
    list = QStringList{in, dir.filePath(QStringLiteral("c.txt"))};
    zlb.AddFiles(list);
    // The duplicate is reported but still added, as the two c.txt names below show; AddFile
    // refuses such a name.
    EXPECT_EQ(
        logged,
        QStringList{QStringLiteral("%1 already exists in the archive").arg(dir.filePath(QStringLiteral("c.txt")))});
    QStringList names;
    for (int i = 0; i < zlb.FileCount(); ++i)
        names << zlb.files(i).Name();
    // The first c.txt comes from the earlier call. In the second call the file named directly goes
    // in before the folder's content, although the folder stands first in the list.
    EXPECT_EQ(names, (QStringList{QStringLiteral("c.txt"), QStringLiteral("c.txt"), QStringLiteral("a.txt"),
                                  QStringLiteral("b.txt")}));
    EXPECT_FALSE(independentRead(zlb.ArchiveName()).isEmpty());
}

TEST(ZlbArchive, ProgressAndEvents)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("big.bin"));
    test::writeFile(source, bigContent());
    TZLBArchive zlb;
    QStringList opened;
    std::vector<std::pair<QString, int>> progress;
    zlb.OnArchiveOpened = [&](TZLBArchive& sender) { opened << sender.ArchiveName(); };
    zlb.OnProgress = [&](const QString& msg, int percent) { progress.emplace_back(msg, percent); };
    const QString archive = dir.filePath(QStringLiteral("big.arc"));
    zlb.CreateArchive(archive);
    // Drops what creating the archive reported, so the checks below see the progress of AddFile
    // alone.
    progress.clear();
    zlb.AddFile(source);
    // Once for the creation and once because adding a file writes the archive and opens it again.
    EXPECT_EQ(opened, (QStringList{archive, archive}));
    int adding = 0;
    int last = 0;
    for (const auto& [msg, percent] : progress) {
        // Other steps report through the same handler; only those for this source must rise
        // steadily.
        if (msg != QStringLiteral("Updating ") + source)
            continue;
        ++adding;
        EXPECT_GE(percent, last);
        last = percent;
    }
    // More than ten reports show that the file is handled in pieces and not reported just at its
    // end.
    EXPECT_GT(adding, 10);
    EXPECT_EQ(last, 100);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(archive, 0)); // the reopened archive's "clear"
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const auto& p) {
        return p.first == QStringLiteral("Writing archive registry") && p.second == 100;
    }));

    progress.clear();
    QStringList extracted;
    zlb.OnFileExtracted = [&](const QString& name) { extracted << name; };
    zlb.ExtractAll(dir.filePath(QStringLiteral("out/")));
    // This event gives the full path of the file written, while the progress text names the entry
    // alone.
    EXPECT_EQ(extracted, QStringList{dir.filePath(QStringLiteral("out/big.bin"))});
    EXPECT_EQ(progress.back(), std::make_pair(archive, 0));
    // The last report is the reset to 0, so the one for the finished file stands just before it.
    EXPECT_EQ(progress[progress.size() - 2], std::make_pair(QStringLiteral("Extracting big.bin"), 100));

    QStringList streamed;
    zlb.OnStreamExtracted = [&](const QString& name) { streamed << name; };
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    zlb.ExtractStreamByName(out, QStringLiteral("BIG.bin"));
    // The event gives the name as archived, not in the case it was asked for.
    EXPECT_EQ(streamed, QStringList{QStringLiteral("big.bin")});
    EXPECT_EQ(out.data().size(), 10 * 1024 * 1024);
}

TEST(ZlbArchive, ExtractionNeverFollowsALinkAndAsksBeforeReplacing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out/"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    // The folder "home" is real and the link is one level further down, so each folder on the way
    // has to be checked, not just the first.
    QDir().mkpath(out + QStringLiteral("home"));
    // paths.arc keeps its files below home/kalbrin/.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (out + QStringLiteral("home/kalbrin")).toUtf8().constData()), 0);

    TZLBArchive zlb;
    ASSERT_TRUE(zlb.OpenArchive(fixture(QStringLiteral("paths.arc"))));
    zlb.ExtractWithPath = true;
    EXPECT_EQ(error([&] { zlb.ExtractAll(out); }), "Unable to create destination path");
    // Checked before the victim file is put there, while the folder must still be empty.
    EXPECT_TRUE(test::filesBelow(outside).isEmpty());

    // A link where the file would go.
    const QString flat = dir.filePath(QStringLiteral("flat/"));
    QDir().mkpath(flat);
    const QString victim = outside + QStringLiteral("/victim");
    test::writeFile(victim, "keep");
    ASSERT_EQ(::symlink(victim.toUtf8().constData(), (flat + QStringLiteral("noise.bin")).toUtf8().constData()), 0);
    zlb.ExtractWithPath = false;
    // Index 1 of paths.arc is noise.bin; without its path it would go straight into the folder,
    // where the link has its name.
    EXPECT_EQ(error([&] { zlb.ExtractFileByIndex(flat, 1); }), "Unable to create destination path");
    EXPECT_EQ(test::readFile(victim), "keep");

    // An existing file is replaced only when the handler says so.
    QDir(flat).remove(QStringLiteral("noise.bin"));
    test::writeFile(flat + QStringLiteral("noise.bin"), "old");
    QStringList asked;
    bool answer = false;
    // The handler reads the answer at the time it is asked, so the same handler first refuses and
    // later allows.
    zlb.OnReplaceFile = [&](const QString& name, bool& replace) {
        asked << name;
        replace = answer;
    };
    // A refusal isn't an error: the call returns and the old file stays.
    zlb.ExtractFileByIndex(flat, 1);
    EXPECT_EQ(test::readFile(flat + QStringLiteral("noise.bin")), "old");
    EXPECT_EQ(asked, QStringList{QDir(flat).absolutePath() + QStringLiteral("/noise.bin")});
    answer = true;
    zlb.ExtractFileByIndex(flat, 1);
    EXPECT_EQ(test::readFile(flat + QStringLiteral("noise.bin")), fixtureBytes("noise.bin"));
    // The replacement leaves no second file beside the new one.
    EXPECT_EQ(test::filesBelow(flat).size(), 1);
}
