#include "crypto/aes_encrypt.h"

#include "crypto/base64.h"
#include "crypto/crc32.h"
#include "crypto/crypto_errors.h"
#include "crypto/file_io.h"
#include "crypto/plain_stream.h"
#include "kalbrin/build_settings.h"
#include "platform/secure_wipe.h"

#include <QDateTime>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kalbrin {

namespace {

constexpr qsizetype kMinPassword = 6;

[[noreturn]] void fail(const char* text)
{
    throw EStreamError(QString::fromUtf8(text));
}

// Fields separated by commas; a field that starts with a double quote runs to the closing quote
// (a doubled quote inside stands for one) and loses its quotes.
QStringList splitFields(QStringView text)
{
    QStringList fields;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        if (i < n && text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        }
        while (i < n && text[i] != QLatin1Char(','))
            field += text[i++];
        fields << field;
        field.clear();
        if (i >= n)
            break;
        ++i; // the comma
    }
    return fields;
}

QString quoteValue(const QString& value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')))
        return value;
    return QLatin1Char('"') + QString(value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The container's fields as splitFields reads them, over its bytes: an unquoted field is a view
// into them, a quoted one a copy without its quotes. Only whether there are exactly four matters,
// so the split stops after a fifth.
struct ContainerFields {
    std::vector<QByteArrayView> views;
    std::deque<QByteArray> unquoted;
    bool lastQuoted = false; // the last field is the last of unquoted
};

ContainerFields splitContainer(QByteArrayView text)
{
    ContainerFields out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        const qsizetype start = i;
        QByteArray* own = nullptr;
        if (i < n && text[i] == '"') {
            own = &out.unquoted.emplace_back();
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        *own += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                *own += text[i++];
            }
        }
        const qsizetype restStart = i;
        const qsizetype comma = text.sliced(i).indexOf(',');
        i = comma < 0 ? n : i + comma;
        if (own) {
            own->append(text.sliced(restStart, i - restStart));
            out.views.push_back(*own);
        } else {
            out.views.push_back(text.sliced(start, i - start));
        }
        out.lastQuoted = own != nullptr;
        if (i >= n || out.views.size() > 4)
            break;
        ++i; // the comma
    }
    return out;
}

// The bytes without CR and LF, moved together in place; gives the new size.
qsizetype removeLineBreaks(char* data, qsizetype size)
{
    qsizetype out = 0;
    qsizetype i = 0;
    while (i < size) {
        const char* from = data + i;
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(size - i)));
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', size_t(size - i)));
        const char* stop = !cr ? lf : !lf ? cr : std::min(cr, lf);
        const qsizetype run = stop ? stop - from : size - i;
        if (out != i && run > 0)
            std::memmove(data + out, from, size_t(run));
        out += run;
        i += run + (stop ? 1 : 0);
    }
    return out;
}

QByteArray withoutLineBreaks(QByteArrayView text)
{
    QByteArray copy = text.toByteArray();
    copy.truncate(removeLineBreaks(copy.data(), copy.size()));
    return copy;
}

#if defined(__x86_64__)

// The same 32 bytes at a time: gives the 32-byte piece holding the first hit, or where fewer than
// 32 bytes are left.
__attribute__((target("avx2"))) const char* findAnyAvx2(const char* p, const char* end, char a, char b, char c)
{
    const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b), vc = _mm256_set1_epi8(c);
    for (; end - p >= 32; p += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(x, vb)),
                                            _mm256_cmpeq_epi8(x, vc));
        if (!_mm256_testz_si256(hit, hit))
            break;
    }
    return p;
}

#endif

// The first of three bytes in the range, or its end.
const char* findAny(const char* p, const char* end, char a, char b, char c)
{
#if defined(__x86_64__)
    if (end - p >= 32 && __builtin_cpu_supports("avx2"))
        p = findAnyAvx2(p, end, a, b, c);
#endif
    for (; p < end; ++p)
        if (*p == a || *p == b || *p == c)
            return p;
    return end;
}

// Reads a container as it streams by: splits it into fields as splitContainer does, checksums the
// signed part, and decodes and decrypts the body into the sink, keeping back the last block, whose
// padding only the end tells. Outcomes wait for the end, where the caller weighs them in the order
// of the whole-file reading; only a fifth field is known to be fatal at once.
//
// The decryption, the plaintext's checksum and the writing run in a thread of their own over one
// buffer of ciphertext while the next block is decoded into the other; that thread alone keeps the
// last plaintext block back until finishBody().
class ContainerReader {
public:
    ContainerReader(const TAESCrypto& body, PlainSink& out, qsizetype blockSize)
        : decryptor_(body.BlockDecryptor()), out_(out),
          chunk_(std::max<qsizetype>(1, blockSize)), buffers_{BlockBuffer(bufferSize(chunk_)),
                                                              BlockBuffer(bufferSize(chunk_))},
          writer_([this](char* p, qsizetype n) { decryptAndWrite(p, n); })
    {
    }

    ~ContainerReader()
    {
        writer_.finish();
        SecureWipe(held_, sizeof held_);
    }

    void read(QIODevice& input)
    {
        BlockBuffer raw(chunk_);
        while (const qsizetype got = ReadBlock(input, raw.data(), chunk_))
            scan(raw.data(), raw.data() + got);
    }

    bool signedPartIntact() const { return field_ == 3 && crcText_ == Crc32ToHex(signedCrc_).toLatin1(); }
    const QByteArray& header() const { return header_; }
    // Once finishBody() gave true.
    std::uint32_t plainCrc() const { return plainCrc_; }

    // The body's last bytes; false when it is no Base64 text or no AES-256-CBC ciphertext.
    bool finishBody()
    {
        if (bodyBad_)
            return false;
        const qsizetype last = decoder_.finish(cipher() + fill_);
        if (last < 0)
            return false;
        fill_ += last;
        decryptWholeBlocks();
        writer_.finish();
        if (fill_ != 0)
            return false;
        if (!haveHeld_)
            return true; // no ciphertext, no plaintext
        const int pad = static_cast<unsigned char>(held_[15]);
        if (pad < 1 || pad > 16)
            return false;
        write(reinterpret_cast<const char*>(held_), 16 - pad);
        return true;
    }

private:
    enum class Mode { FieldStart, Plain, Quoted, QuoteInQuoted };

    void scan(const char* p, const char* end)
    {
        // Line breaks are dropped from every field; only the first's value does not matter.
        while (p < end) {
            switch (mode_) {
            case Mode::FieldStart:
                if (*p == '"') {
                    mode_ = Mode::Quoted;
                    ++p;
                    break;
                }
                mode_ = Mode::Plain;
                [[fallthrough]];
            case Mode::Plain: {
                const char* stop = findAny(p, end, ',', '\r', '\n');
                value(p, stop - p);
                if (stop < end && *stop == ',')
                    nextField();
                p = stop + (stop < end ? 1 : 0);
                break;
            }
            case Mode::Quoted: {
                const char* stop = findAny(p, end, '"', '\r', '\n');
                value(p, stop - p);
                if (stop < end && *stop == '"')
                    mode_ = Mode::QuoteInQuoted;
                p = stop + (stop < end ? 1 : 0);
                break;
            }
            case Mode::QuoteInQuoted:
                // A doubled quote stands for one; anything else follows the closing quote as it is.
                if (*p == '"') {
                    value(p, 1);
                    ++p;
                    mode_ = Mode::Quoted;
                } else {
                    mode_ = Mode::Plain;
                }
                break;
            }
        }
    }

    void nextField()
    {
        if (field_ == 2)
            signedCrc_ = Crc32Update(Crc32(header_), ",");
        if (++field_ == 4)
            fail("格式錯誤，解密失敗！");
        mode_ = Mode::FieldStart;
    }

    void value(const char* p, qsizetype n)
    {
        if (n == 0)
            return;
        switch (field_) {
        case 1:
            // Only eight characters can match; a ninth is enough to tell a longer text.
            crcText_.append(p, std::min<qsizetype>(n, 9 - crcText_.size()));
            break;
        case 2:
            header_.append(p, n);
            break;
        case 3:
            signedCrc_ = Crc32Update(signedCrc_, QByteArrayView(p, n));
            if (bodyBad_)
                break;
            if (const qsizetype got = decoder_.feed(QByteArrayView(p, n), cipher() + fill_); got >= 0) {
                fill_ += got;
                decryptWholeBlocks();
            } else {
                bodyBad_ = true;
            }
            break;
        default:
            break;
        }
    }

    // A buffer holds the ciphertext not yet handed over: room for a block's decoded text, after the
    // part of a cipher block that the block before did not complete.
    static qsizetype bufferSize(qsizetype chunk) { return 16 + TBase64StreamDecoder::roomFor(chunk); }
    char* cipher() { return buffers_[current_].data(); }

    // The whole cipher blocks go to the writer; the rest moves to the front of the other buffer,
    // which the writer is done with once the hand-over returns.
    void decryptWholeBlocks()
    {
        const qsizetype whole = fill_ / 16 * 16;
        if (whole == 0)
            return;
        char* const handed = cipher();
        writer_.handOver(handed, whole);
        current_ ^= 1;
        fill_ -= whole;
        std::memcpy(cipher(), handed + whole, std::size_t(fill_));
    }

    // In the writer's thread: everything but the newest plaintext block goes out.
    void decryptAndWrite(char* p, qsizetype n)
    {
        auto* c = reinterpret_cast<std::uint8_t*>(p);
        decryptor_.decryptBlocks(c, c, static_cast<std::size_t>(n / 16));
        if (haveHeld_)
            write(reinterpret_cast<const char*>(held_), 16);
        write(p, n - 16);
        std::memcpy(held_, p + n - 16, 16);
        haveHeld_ = true;
    }

    void write(const char* p, qsizetype n)
    {
        out_.append(p, n);
        plainCrc_ = Crc32Update(plainCrc_, QByteArrayView(p, n));
    }

    TAESCBCDecryptor decryptor_;
    PlainSink& out_;
    const qsizetype chunk_;
    BlockBuffer buffers_[2];
    int current_ = 0;
    unsigned char held_[16] = {};
    TBase64StreamDecoder decoder_;
    Mode mode_ = Mode::FieldStart;
    int field_ = 0;
    QByteArray crcText_;
    QByteArray header_;
    std::uint32_t signedCrc_ = 0;
    std::uint32_t plainCrc_ = 0;
    qsizetype fill_ = 0;
    bool haveHeld_ = false;
    bool bodyBad_ = false;
    // Last, so that it is stopped before the buffers go.
    BlockWorker writer_;
};

} // namespace

// ---- header ----

TAESHeader::TAESHeader()
{
    for (int i = 0; i < ValueCount; ++i)
        values_ << QString();
    values_[IdxVersion] = QStringLiteral("1.0");
}

QString TAESHeader::valueName(int index)
{
    static const char* const names[ValueCount] = {"Version", "CreateDate", "PlainCRC", "Tax", "Id", "CerTp", "ExtData"};
    return index >= 0 && index < ValueCount ? QString::fromLatin1(names[index]) : QString();
}

QString TAESHeader::GetHeader()
{
    values_[IdxCreateDate] = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QStringList quoted;
    for (const QString& v : values_)
        quoted << quoteValue(v);
    aes_.setPasswordBytes(QByteArray(settings::AesHeaderPasswordSetting));
    return aes_.EncryptStrToB64(quoted.join(QLatin1Char(',')));
}

void TAESHeader::ReadHeader(const QString& text)
{
    QStringList values;
    try {
        aes_.setPasswordBytes(QByteArray(settings::AesHeaderPasswordSetting));
        values = splitFields(aes_.DecryptB64ToStr(text.toLatin1()));
    } catch (const Exception&) {
        fail("Data is error!!");
    }
    if (values.size() != ValueCount)
        fail("Data Header is error!!");
    values_ = values;
}

// ---- container ----

TAESEncrypt::TAESEncrypt() = default;
TAESEncrypt::~TAESEncrypt() = default;

bool TAESEncrypt::CheckAESHeader(QIODevice& source)
{
    if (!source.seek(0))
        return false;
    return source.read(3) == QByteArrayLiteral("AES");
}

void TAESEncrypt::DoEncrypt(QIODevice& input)
{
    if (FixedCBC)
        return cbcEncrypt(input);
    if (PW.size() < kMinPassword)
        fail("Password of length must At least 6 !!");
    body_.setPasswordBytes(PW);
    QByteArray plain = readWhole(input);
    WipeOnExit wipe(plain);
    EncryptHeader.values_[TAESHeader::IdxPlainCRC] = Crc32ToHex(Crc32(plain));
    const QByteArray cipher = TBase64::EncodeToAscii(body_.Encrypt(plain), true);
    const QByteArray header = EncryptHeader.GetHeader().toLatin1();
    const QByteArray signedPart = header + ',' + cipher;
    setResult(QByteArrayLiteral("AES,") + Crc32ToHex(Crc32(signedPart)).toLatin1() + ',' + signedPart);
}

void TAESEncrypt::DoDecryptToSink(QIODevice& input, PlainSink& out, qsizetype blockSize)
{
    // The steps and texts of DoDecrypt, over the container as it streams by.
    if (FixedCBC)
        return cbcDecryptToSink(input, out, blockSize);
    if (!CheckAESHeader(input) && AllowCBC)
        return cbcDecryptToSink(input, out, blockSize);
    if (PW.size() < kMinPassword)
        fail("Password of length must At least 6 !!");
    body_.setPasswordBytes(PW);
    if (!input.seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    ContainerReader reader(body_, out, blockSize);
    reader.read(input);
    if (!reader.signedPartIntact())
        fail("格式錯誤，解密失敗！");
    DecryptHeader.ReadHeader(QString::fromLatin1(reader.header()));
    if (!reader.finishBody() || Crc32ToHex(reader.plainCrc()) != DecryptHeader.PlainCRC())
        fail("密碼錯誤，解密失敗！");
}

void TAESEncrypt::DoDecrypt(QIODevice& input)
{
    if (FixedCBC)
        return cbcDecrypt(input);
    if (!CheckAESHeader(input) && AllowCBC)
        return cbcDecrypt(input);
    if (PW.size() < kMinPassword)
        fail("Password of length must At least 6 !!");
    body_.setPasswordBytes(PW);

    // The container is read as bytes (each byte one character of the text): line breaks only ever
    // leave fields 2 to 4, where they are dropped, so the lines need not be joined again.
    QByteArray data = readWhole(input);
    if (!data.contains(','))
        fail("格式錯誤，解密失敗！");
    ContainerFields fields = splitContainer(data);
    if (fields.views.size() != 4)
        fail("格式錯誤，解密失敗！");
    const QByteArray crc = withoutLineBreaks(fields.views[1]);
    const QByteArray header = withoutLineBreaks(fields.views[2]);
    // The body, the bulk of the file, loses its line breaks where it lies.
    QByteArrayView body = fields.views[3];
    // Neither array is shared, so taking its writable data moves nothing the views point to.
    char* const bodyStart =
        fields.lastQuoted ? fields.unquoted.back().data() : data.data() + (body.data() - data.constData());
    body = QByteArrayView(bodyStart, removeLineBreaks(bodyStart, body.size()));
    const std::uint32_t signedCrc = Crc32Update(Crc32Update(Crc32(header), ","), body);
    if (Crc32ToHex(signedCrc).toLatin1() != crc)
        fail("格式錯誤，解密失敗！");

    DecryptHeader.ReadHeader(QString::fromLatin1(header));

    QByteArray plain;
    try {
        QByteArray cipher = TBase64::DecodeAscii(body);
        fields = {};
        data = QByteArray(); // the text is not needed once decoded
        plain = body_.Decrypt(cipher);
    } catch (const Exception&) {
        fail("密碼錯誤，解密失敗！");
    }
    WipeOnExit wipe(plain);
    if (Crc32ToHex(Crc32(plain)) != DecryptHeader.PlainCRC())
        fail("密碼錯誤，解密失敗！");
    setResult(plain);
}

} // namespace kalbrin
