/*
 * Encrypts and decrypts streams, files and byte arrays in a format that XORs 16-byte blocks with
 * two MD5 digests of the password and chains each block to the one before. The stream, string and
 * single-file calls go through runStep, which reaches the virtual DoEncrypt or DoDecrypt, so a
 * derived class can put its own format there; the outcome waits in result_ until SaveToFile or
 * SaveToStream writes it. DecryptFileToFile leaves result_ empty and sends the plaintext in chunks
 * to a PlainSink instead. PW has to be set before a run. cbcDecrypt and cbcDecryptToSink read the
 * same format, so a change to one needs the same change in the other and in cbcEncrypt.
 */
#include "crypto/cbc_encrypt.h"

#include "crypto/crc32.h"
#include "crypto/crypto_errors.h"
#include "crypto/file_io.h"
#include "crypto/md5.h"
#include "crypto/plain_stream.h"
#include "kalbrin/build_settings.h"
#include "platform/secure_wipe.h"
#include "platform/ui.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>

namespace kalbrin {

namespace {

// In bytes, and applied to plaintext and ciphertext alike. cbcDecryptToSink relies on it: with at
// least three blocks, the 32-byte tail can't overlap the first block.
constexpr qsizetype kMinData = 48;
// Counted in bytes of PW, not in characters.
constexpr qsizetype kMinPassword = 8;

[[noreturn]] void fail(const char* text)
{
    throw EStreamError(QString::fromUtf8(text));
}

// MD5 of the password followed by a fixed suffix. Only the password is reversed, before the suffix
// is added: "abc" gives "cba" plus the suffix.
MD5Digest keyBlock(const QByteArray& password, bool reversed)
{
    QByteArray material = password;
    WipeOnExit wipe(material);
    if (reversed)
        std::reverse(material.begin(), material.end());
    material += QByteArray(settings::CbcKeySuffixSetting);
    return MD5OfBytes(material);
}

// XOR undoes itself, so encryption and decryption share these helpers and differ only in the order
// of the steps.
void xorBlock(char* block, const MD5Digest& key)
{
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<char>(block[i] ^ static_cast<char>(key[i]));
}

void xorBlock(char* block, const char* other)
{
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<char>(block[i] ^ other[i]);
}

// The pad byte's hexadecimal digits are the decimal digits of the count: 9 -> 0x09, 16 -> 0x16.
char padByte(int count)
{
    return static_cast<char>(((count / 10) << 4) | (count % 10));
}

// The count a pad byte stands for, or -1 when its digits are not both decimal.
int padCount(unsigned char b)
{
    const int high = b >> 4;
    const int low = b & 15;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

// An empty filter offers all files.
QStringList qtFilters(const QString& filter)
{
    return FileDialogFilters(filter.isEmpty() ? QStringLiteral("ALL FILE (*.*)|*.*") : filter);
}

} // namespace

TCBCEncrypt::TCBCEncrypt() = default;

TCBCEncrypt::~TCBCEncrypt()
{
    WipeBytes(PW);
    WipeBytes(result_);
}

void TCBCEncrypt::setResult(QByteArray bytes)
{
    WipeBytes(result_);
    result_ = std::move(bytes);
}

// Wipes the bytes before they are let go, since they may be plaintext.
void TCBCEncrypt::clearResult()
{
    WipeBytes(result_);
}

// Leaves the stream at its start, whatever the read did to the position.
QByteArray TCBCEncrypt::readWhole(QIODevice& input)
{
    QByteArray bytes = ReadWholeStream(input);
    input.seek(0);
    return bytes;
}

void TCBCEncrypt::cbcEncrypt(QIODevice& input)
{
    QByteArray q = readWhole(input);
    WipeOnExit wipe(q);
    if (q.size() < kMinData)
        fail("Data is not enough!!");
    if (PW.size() < kMinPassword)
        fail("Password of length must At least 8 !!");

    // Q: the data, its CRC text, and 1 to 16 pad bytes up to a whole number of blocks.
    q += Crc32ToHex(Crc32(q)).toLatin1();
    // Padding is added even when the length already fits, so the last byte is always a pad byte.
    // 50 data bytes + 8 CRC characters = 58, so pad is 6 and the total 64; 56 data bytes make 64,
    // so pad is 16 and the total 80.
    const int pad = 16 - static_cast<int>(q.size() % 16);
    q.append(pad, padByte(pad));

    const MD5Digest k1 = keyBlock(PW, false);
    const MD5Digest k2 = keyBlock(PW, true);
    // Taken over everything after the first block, CRC text and padding included, while those
    // blocks are still plain. It masks the first block, which has no predecessor to chain to.
    const MD5Digest v = MD5OfBytes(QByteArrayView(q).sliced(16));
    char* p = q.data();
    const qsizetype blocks = q.size() / 16;
    xorBlock(p, v);
    xorBlock(p, k1);
    // Runs forwards, because each block is mixed with its predecessor's finished chain value.
    for (qsizetype i = 1; i < blocks; ++i) {
        xorBlock(p + 16 * i, p + 16 * (i - 1));
        xorBlock(p + 16 * i, k1);
    }
    // A separate pass after the chain: the chain values must not contain the second key, and
    // decryption strips it first for the same reason.
    for (qsizetype i = 0; i < blocks; i += 2)
        xorBlock(p + 16 * i, k2);
    setResult(q);
}

void TCBCEncrypt::cbcDecrypt(QIODevice& input)
{
    QByteArray q = readWhole(input);
    WipeOnExit wipe(q);
    if (q.size() % 16 != 0)
        fail("Encry Data length error!!");
    if (q.size() < kMinData)
        fail("Encry Data is not enough!!At least 48 bytes !!");
    if (PW.size() < kMinPassword)
        fail("Password of length must At least 8 !!");

    const MD5Digest k1 = keyBlock(PW, false);
    const MD5Digest k2 = keyBlock(PW, true);
    char* p = q.data();
    const qsizetype blocks = q.size() / 16;
    for (qsizetype i = 0; i < blocks; i += 2)
        xorBlock(p + 16 * i, k2);
    // From the end backwards, so that every block still sees its predecessor's ciphertext.
    for (qsizetype i = blocks - 1; i >= 1; --i) {
        xorBlock(p + 16 * i, p + 16 * (i - 1));
        xorBlock(p + 16 * i, k1);
    }
    // Blocks 1 onwards are plain again here, so this gives the digest the encryption used;
    // computed any earlier it would not match.
    const MD5Digest v = MD5OfBytes(QByteArrayView(q).sliced(16));
    xorBlock(p, v);
    xorBlock(p, k1);

    // Only counts 1 to 16 can have been written; anything else is a wrong password or damage.
    const int pad = padCount(static_cast<unsigned char>(q.back()));
    // For example 0x17 reads as 17 and 0x0A as -1; both are refused before the count is used to
    // cut the data.
    if (pad < 1 || pad > 16)
        fail("Password or Data is error!!");
    q.chop(pad);
    // At least 48 bytes less at most 16 of padding leaves 32 or more, so taking off the 8 CRC
    // characters can't underflow.
    const QByteArrayView plain = QByteArrayView(q).first(q.size() - 8);
    if (Crc32ToHex(Crc32(plain)).toLatin1() != QByteArrayView(q).last(8))
        fail("Password or Data is error!!");
    setResult(plain.toByteArray());
}

void TCBCEncrypt::DoEncrypt(QIODevice& input)
{
    cbcEncrypt(input);
}
void TCBCEncrypt::DoDecrypt(QIODevice& input)
{
    cbcDecrypt(input);
}

// Common path of all runs that fill result_. The stream is rewound on success and on failure, so
// the caller can use it again.
void TCBCEncrypt::runStep(QIODevice& stream, bool encrypt)
{
    // Every run starts from an empty result, and a failed run leaves it empty.
    clearResult();
    try {
        if (encrypt)
            DoEncrypt(stream);
        else
            DoDecrypt(stream);
    } catch (...) {
        stream.seek(0);
        clearResult();
        throw;
    }
    stream.seek(0);
}

void TCBCEncrypt::EncryptByStream(QIODevice& stream)
{
    runStep(stream, true);
}
void TCBCEncrypt::DecryptByStream(QIODevice& stream)
{
    runStep(stream, false);
}

void TCBCEncrypt::EncryptByString(const QByteArray& bytes)
{
    // QBuffer wants a pointer to a non-const array, hence the local copy, which has to outlive the
    // buffer.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    EncryptByStream(buffer);
}

void TCBCEncrypt::DecryptByString(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    DecryptByStream(buffer);
}

void TCBCEncrypt::openSource(QFile& file, const QString& path, bool unbuffered)
{
    file.setFileName(path);
    if (!file.open(unbuffered ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
}

void TCBCEncrypt::runOnFile(const QString& path, bool encrypt)
{
    // Cleared here as well as in runStep, so that a file that can't be opened doesn't leave the
    // previous result behind.
    clearResult();
    QFile file;
    openSource(file, path, false);
    runStep(file, encrypt);
}

// Decrypts without holding the whole file in memory. The virtual DoDecryptToSink selects the
// format, as DoDecrypt does for the other calls.
void TCBCEncrypt::DecryptFileToFile(const QString& source, const QString& target, qsizetype blockSize,
                                    privatefiles::FileProgress* progress)
{
    clearResult();
    if (source.isEmpty())
        fail("File Name is Empty!!");
    QFile file;
    // Blocks go straight from the file into our buffers.
    openSource(file, source, true);
    PlainSink out(target, progress);
    DoDecryptToSink(file, out, blockSize);
    // Reached only when the pad and CRC checks have passed; each failure before it throws past
    // this line.
    out.commit();
}

void TCBCEncrypt::DoDecryptToSink(QIODevice& input, PlainSink& out, qsizetype blockSize)
{
    cbcDecryptToSink(input, out, blockSize);
}

namespace {

// A 16-byte block as two words, for XOR.
struct Block {
    // memcpy puts no alignment demand on the pointer, and the machine's byte order doesn't matter,
    // because load and store use the same one.
    std::uint64_t lo = 0, hi = 0;
    static Block load(const void* p)
    {
        Block b;
        std::memcpy(&b.lo, p, 8);
        std::memcpy(&b.hi, static_cast<const char*>(p) + 8, 8);
        return b;
    }
    void store(void* p) const
    {
        std::memcpy(p, &lo, 8);
        std::memcpy(static_cast<char*>(p) + 8, &hi, 8);
    }
    Block operator^(const Block& o) const { return {lo ^ o.lo, hi ^ o.hi}; }
};

} // namespace

void TCBCEncrypt::cbcDecryptToSink(QIODevice& input, PlainSink& out, qsizetype blockSize)
{
    // The same checks in the same order as cbcDecrypt, with the length known before reading.
    const qint64 total = input.size();
    if (!input.seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    if (total % 16 != 0)
        fail("Encry Data length error!!");
    if (total < kMinData)
        fail("Encry Data is not enough!!At least 48 bytes !!");
    if (PW.size() < kMinPassword)
        fail("Password of length must At least 8 !!");

    MD5Digest k1 = keyBlock(PW, false);
    MD5Digest k2 = keyBlock(PW, true);
    const Block key1 = Block::load(k1.data()), key2 = Block::load(k2.data());
    // The first block waits for V, the digest of all the others; the last two hold the CRC text and
    // the padding, so they wait for the end too. Everything between is written as it comes.
    unsigned char first[16];
    unsigned char tail[32];
    Block previous;
    // Set up before the first read, so it also runs when a check or a read throws.
    auto wipe = qScopeGuard([&] {
        SecureWipe(k1.data(), k1.size());
        SecureWipe(k2.data(), k2.size());
        SecureWipe(first, sizeof first);
        SecureWipe(tail, sizeof tail);
        SecureWipe(&previous, sizeof previous);
    });
    // First position of the last two blocks. Since total is at least 48, it is 16 or more.
    const qint64 tailStart = total - 32;

    // The digest, the slowest step, runs beside the rest over one buffer while the next is filled.
    const qsizetype chunk = std::max<qsizetype>(16, blockSize / 16 * 16);
    BlockBuffer buffers[2]{BlockBuffer(chunk), BlockBuffer(chunk)};
    MD5Context digest;
    // Declared after the buffers and the digest it works on, so it is destroyed before them when
    // an exception unwinds.
    BlockWorker digester([&digest](char* data, qsizetype size) { digest.update(QByteArrayView(data, size)); });
    std::uint32_t crc = 0; // of the plaintext from byte 16 to the tail
    qint64 at = 0;
    for (int which = 0; at < total; which ^= 1) {
        char* q = buffers[which].data();
        const qsizetype got = ReadBlock(input, q, qsizetype(std::min<qint64>(chunk, total - at)));
        // A short read of whole blocks is accepted; the loop goes on from the new position.
        if (got == 0 || got % 16 != 0)
            throw EStreamError(QStringLiteral("Stream read error")); // the file shrank
        // Undo the second key on even blocks, then the chain: each block needs its predecessor's
        // ciphertext, which is kept before the block is overwritten.
        for (qsizetype j = 0; j < got; j += 16) {
            // Counted from the start of the file, not of the chunk: with 48-byte chunks the second
            // one begins at block 3, which is odd.
            const qint64 index = (at + j) / 16;
            Block c = Block::load(q + j);
            if (index % 2 == 0)
                c = c ^ key2;
            if (index == 0)
                c.store(first);
            else
                (c ^ previous ^ key1).store(q + j);
            // Kept with the second key already removed, which is the form the chain was built on.
            previous = c;
        }
        const qsizetype skip = at == 0 ? 16 : 0;
        // From here on this chunk is only read, as the digester may be working on it. The first
        // block is left out because the digest starts at byte 16.
        digester.handOver(q + skip, got - skip);
        const qint64 from = at + skip, to = std::min(at + got, tailStart);
        if (to > from) {
            out.writeAt(from, q + (from - at), qsizetype(to - from));
            crc = Crc32Update(crc, QByteArrayView(q + (from - at), qsizetype(to - from)));
        }
        for (qint64 k = std::max(at, tailStart); k < at + got; ++k)
            tail[k - tailStart] = static_cast<unsigned char>(q[k - at]);
        at += got;
    }
    // All the chunks must have gone through the digest before its value is taken.
    digester.finish();

    MD5Digest v = digest.finish();
    const Block q0 = Block::load(first) ^ Block::load(v.data()) ^ key1;
    q0.store(first);
    SecureWipe(v.data(), v.size());
    const int pad = padCount(tail[31]);
    if (pad < 1 || pad > 16)
        fail("Password or Data is error!!");
    const qint64 plainSize = total - pad - 8;
    // Works out as 24 - pad, so 8 to 23 bytes: with pad 6, 18 plaintext bytes, then the CRC text
    // in tail[18] to tail[25], then the padding.
    const qsizetype inTail = qsizetype(plainSize - tailStart);
    crc = Crc32Update(crc, QByteArrayView(tail, inTail));
    // The first block became known last, so its CRC is joined in front of the running one, which
    // covers the plainSize - 16 bytes after it.
    const std::uint32_t plainCrc =
        Crc32Combine(Crc32(QByteArrayView(first, 16)), crc, static_cast<std::uint64_t>(plainSize - 16));
    if (Crc32ToHex(plainCrc).toLatin1() != QByteArrayView(tail + inTail, 8))
        fail("Password or Data is error!!");
    // The two held-back pieces go to their own offsets; the middle was written in the loop, before
    // the CRC could be checked.
    out.writeAt(0, reinterpret_cast<const char*>(first), 16);
    out.writeAt(tailStart, reinterpret_cast<const char*>(tail), inTail);
}

// Cancelling gives either the proposed path or an empty string, as the caller asks; callers treat
// an empty string as failure.
QString TCBCEncrypt::chooseOpenFile(const QString& proposed, bool cancelKeepsProposed)
{
    if (!UseDialog)
        return proposed;
    Ui::FileDialog dialog;
    dialog.title = DialogTitle.isEmpty() ? QString::fromUtf8(settings::CipherOpenDialogTitleSetting) : DialogTitle;
    dialog.fileName = proposed;
    dialog.filters = qtFilters(DialogFilter);
    QString picked = ui().getOpenFileName(dialog);
    if (picked.isEmpty())
        return cancelKeepsProposed ? proposed : QString();
    // A name without an extension is completed only if no such file exists, so an existing
    // "report" is opened as it is.
    if (!DialogDefaultExt.isEmpty() && QFileInfo(picked).suffix().isEmpty() && !QFileInfo::exists(picked))
        picked += QLatin1Char('.') + DialogDefaultExt;
    return picked;
}

QString TCBCEncrypt::chooseSaveFile(const QString& proposed)
{
    if (!UseDialog)
        return proposed;
    Ui::FileDialog dialog;
    dialog.title = DialogTitle.isEmpty() ? QString::fromUtf8(settings::CipherSaveDialogTitleSetting) : DialogTitle;
    dialog.fileName = proposed;
    dialog.filters = qtFilters(DialogFilter);
    QString picked = ui().getSaveFileName(dialog);
    if (picked.isEmpty())
        return {};
    // Done before the overwrite question, so that the question concerns the name that will really
    // be written.
    if (!DialogDefaultExt.isEmpty() && QFileInfo(picked).suffix().isEmpty())
        picked += QLatin1Char('.') + DialogDefaultExt;
    if (QFileInfo::exists(picked) &&
        ui().messageBox(Ui::Icon::Question, dialog.title, QStringLiteral("檔案已存在,  請問您確定要覆蓋嗎?"),
                        Ui::Ok | Ui::Cancel) != Ui::Ok)
        return {};
    return picked;
}

void TCBCEncrypt::EncryptByFile(const QString& path)
{
    const QString name = chooseOpenFile(path, false);
    if (name.isEmpty()) {
        clearResult();
        fail(UseDialog ? "User Cancel!!" : "File Name is Empty!!");
    }
    inputFileName_ = name;
    runOnFile(name, true);
}

void TCBCEncrypt::EncryptByFile()
{
    EncryptByFile(QString());
}

void TCBCEncrypt::DecryptByFile(const QString& path)
{
    // Cancelling the dialog falls back to the path passed in, so this fails only when that path is
    // empty too.
    const QString name = chooseOpenFile(path, true);
    if (name.isEmpty()) {
        clearResult();
        fail("File Name is Empty!!");
    }
    runOnFile(name, false);
}

void TCBCEncrypt::DecryptByFile()
{
    DecryptByFile(QString());
}

void TCBCEncrypt::SaveToFile(const QString& path)
{
    // A cancelled or empty name throws but leaves result_ alone, so saving can be tried again
    // without another run.
    const QString name = chooseSaveFile(path);
    if (name.isEmpty())
        fail(UseDialog ? "User Cancel!!" : "File Name is Empty!!");
    outputFileName_ = name;
    WriteWholeFile(name, result_);
}

void TCBCEncrypt::SaveToFile()
{
    SaveToFile(QString());
}

void TCBCEncrypt::SaveToStream(QIODevice& stream)
{
    if (!stream.seek(0))
        throw EStreamError(QStringLiteral("Stream write error"));
    WriteAllToStream(stream, result_);
    stream.seek(0);
}

} // namespace kalbrin
