#include "crypto/encrypt.h"

#include "crypto/aes_crypto.h"
#include "crypto/crc32.h"
#include "crypto/crypto_errors.h"
#include "crypto/file_io.h"
#include "kalbrin/build_settings.h"
#include "platform/ansi_codec.h"
#include "platform/secure_wipe.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <functional>
#include <utility>

namespace kalbrin {

namespace {

[[noreturn]] void fail(const char* text)
{
    throw EStreamError(QString::fromUtf8(text));
}

MD5Digest md5OfAnsi(const QString& text)
{
    QByteArray bytes = AnsiCodec::encode(text);
    // Declared after the buffer and so destroyed before it, while the encoded bytes still exist.
    WipeOnExit wipe(bytes);
    return MD5OfBytes(bytes);
}

// The ctCBC body: every 16-byte piece XORed with the same digest.
QByteArray xorWithDigest(QByteArrayView data, const MD5Digest& digest)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    // Byte 17 meets digest[1], just as byte 1 does. A second pass with the same digest restores
    // the data, so writing and reading share this function.
    for (qsizetype i = 0; i < data.size(); ++i)
        out[i] = static_cast<char>(static_cast<std::uint8_t>(data[i]) ^ digest[static_cast<std::size_t>(i % 16)]);
    return out;
}

// Serves both directions of the check block: head XOR key gives the block, block XOR key gives the
// head, and block XOR head gives the key. The block must hold at least 16 bytes; its size is not
// tested here.
MD5Digest xorDigests(QByteArrayView block, const MD5Digest& digest)
{
    MD5Digest out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(block[static_cast<qsizetype>(i)]) ^ digest[i];
    return out;
}

// Files and buffers can be cut; other devices cannot.
bool canResize(const QIODevice& dest)
{
    return qobject_cast<const QFileDevice*>(&dest) || qobject_cast<const QBuffer*>(&dest);
}

bool resizeDevice(QIODevice& dest, qint64 size)
{
    if (auto* file = qobject_cast<QFileDevice*>(&dest))
        return file->resize(size);
    if (auto* buffer = qobject_cast<QBuffer*>(&dest)) {
        buffer->buffer().resize(size);
        return true;
    }
    return false;
}

// Writes the bytes from the device's start and leaves it holding exactly them. A device that
// holds more and cannot be cut is refused before anything is written, so it keeps what it held.
void replaceDeviceContent(QIODevice& dest, const QByteArray& bytes)
{
    if (dest.size() > bytes.size() && !canResize(dest))
        fail("目的串流的內容比解密的資料長，且無法截短!!");
    if (!dest.seek(0))
        throw EStreamError(QStringLiteral("Stream write error"));
    WriteAllToStream(dest, bytes);
    if (dest.size() > bytes.size() && !resizeDevice(dest, bytes.size()))
        throw EStreamError(QStringLiteral("Stream write error"));
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Takes only what isHexDigit accepts. Digits sort before letters in ASCII, and OR 0x20 folds the
// case: 'B' (0x42) becomes 'b' (0x62), which gives 1 + 10 = 11.
int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

} // namespace

TEncrypt::TEncrypt() : PW(QString::fromUtf8(settings::EncryptDefaultPasswordSetting)), aes_(new TAESCrypto) {}

TEncrypt::~TEncrypt()
{
    clearSecrets();
}

QString TEncrypt::getMD5(const QString& text)
{
    return QString::fromLatin1(MD5ToHex(md5OfAnsi(text)));
}

QString TEncrypt::getHeadofMd5() const
{
    return QString::fromLatin1(MD5ToHex(headDigest_));
}

QString TEncrypt::getPwOfMd5() const
{
    return QString::fromLatin1(MD5ToHex(keyDigest_));
}

// Leaves crc_ alone, so CRC() still answers after a cleared run. The AES object is replaced, not
// just released, because aesDigests uses it without a null test.
void TEncrypt::clearSecrets()
{
    WipeText(PW);
    WipeText(head_);
    WipeText(key_);
    SecureWipe(keyDigest_.data(), keyDigest_.size());
    SecureWipe(headDigest_.data(), headDigest_.size());
    // A fresh AES object: the old one wipes its key and vector as it goes.
    aes_ = std::make_unique<TAESCrypto>();
}

void TEncrypt::checkParameters(bool encrypting)
{
    if (FileSource.isEmpty())
        fail("來源檔案不可以空白!!");
    if (FileDestination.isEmpty())
        fail("目的檔案不可以空白!!");
    if (!QFileInfo(FileSource).isFile())
        fail("來源檔案不存在!!");
    // When decrypting, FileSource is the container and not the declaration, so an empty PW goes on
    // to the password error below.
    if (encrypting && Tax == TTaxType::Qel) {
        if (!PW.isEmpty())
            return;
        // The password of a Qel declaration is the tax registration number inside it (UTF-16LE).
        QFile file(FileSource);
        if (!file.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileSource, file.errorString()));
        // 500 bytes are 250 code units, enough for the tax number in units 205 to 213 (bytes 410
        // to 427). In a shorter file mid returns fewer characters, and the size test in digits
        // rejects them.
        const QByteArray head = file.read(500);
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(head.constData()), head.size() / 2);
        const auto digits = [&](qsizetype from, qsizetype count) {
            const QString part = text.mid(from, count);
            return std::pair{part, part.size() == count && std::all_of(part.begin(), part.end(),
                                                                       [](QChar c) { return c >= u'0' && c <= u'9'; })};
        };
        const auto [fileNumber, fileNumberOk] = digits(0, 8);
        if (!fileNumberOk)
            throw EStreamError(QStringLiteral("檔案編號錯誤(") + fileNumber + QStringLiteral(")!!"));
        const auto [taxNumber, taxNumberOk] = digits(205, 9);
        if (!taxNumberOk)
            throw EStreamError(QStringLiteral("稅籍編號錯誤(") + taxNumber + QStringLiteral(")!!"));
        PW = taxNumber;
        return;
    }
    if (Tax == TTaxType::DEF && HeadPw.isEmpty())
        fail("TAX選擇DEF表示自訂HEAD，HeadPw不可以空白!!");
    if (PW.isEmpty())
        fail("密碼不可以空白!!");
}

void TEncrypt::chooseTexts()
{
    switch (Tax) {
    case TTaxType::Qel:
    case TTaxType::Teb:
        // For these two types the caller's password is the head text, and the key text is a
        // setting. The head must be taken before PW is overwritten below.
        head_ = PW;
        key_ = QString::fromUtf8(Tax == TTaxType::Qel ? settings::EncryptQelPasswordSetting
                                                      : settings::EncryptTebPasswordSetting);
        PW = key_;
        break;
    case TTaxType::Zub:
    case TTaxType::Kiv:
    case TTaxType::Fam:
    case TTaxType::Ruj:
        head_ = QString::fromUtf8(settings::EncryptHeadTextBSetting);
        key_ = PW;
        break;
    case TTaxType::Dol:
        head_ = QString::fromUtf8(settings::EncryptHeadTextASetting);
        key_ = PW;
        break;
    case TTaxType::DEF:
        head_ = HeadPw;
        key_ = PW;
        break;
    }
}

void TEncrypt::cbcDigests()
{
    keyDigest_ = md5OfAnsi(key_);
    headDigest_ = md5OfAnsi(head_);
}

void TEncrypt::aesDigests()
{
    // The password comes first because both digests are taken from ciphertext made under key_, as
    // hexadecimal text. It also leaves aes_ keyed for the body. Reader and writer must get the
    // same hexadecimal text, or the check block never matches.
    aes_->setPassword(key_);
    keyDigest_ = MD5OfBytes(aes_->EncryptStrToHex(key_).toLatin1());
    headDigest_ = MD5OfBytes(aes_->EncryptStrToHex(head_).toLatin1());
}

QByteArray TEncrypt::checkSourceAndCrc(const QByteArray& source, bool decrypting)
{
    // Applies in both directions, so with CheckCRC on a plaintext of 8 bytes is refused too.
    if (CheckCRC && source.size() < 9)
        fail("來源資料資料異常(資料量不足)!!");
    if (source.isEmpty())
        fail("來源資料空白!!");
    if (!decrypting)
        return source;
    if (!CheckCRC) {
        crc_.clear();
        return source;
    }
    const QByteArray part = source.sliced(8);
    // Stored before the comparison, so after a mismatch CRC() gives the computed value. The
    // comparison is case-sensitive and expects upper-case digits.
    crc_ = Crc32ToHex(Crc32(part));
    if (AnsiCodec::decode(QByteArrayView(source).first(8)) != crc_)
        fail("來源資料資料可能毀損(CRC ERROR)!!");
    return part;
}

QByteArray TEncrypt::encryptBytes(const QByteArray& source)
{
    chooseTexts();
    // Called for its size checks alone; the result is the source unchanged.
    checkSourceAndCrc(source, false);
    QByteArray part;
    if (CryptoType == TCryptoType::ctCBC) {
        cbcDigests();
        part = xorWithDigest(source, keyDigest_);
    } else {
        aesDigests();
        part = aes_->Encrypt(source);
    }
    const MD5Digest block =
        xorDigests(QByteArrayView(reinterpret_cast<const char*>(headDigest_.data()), 16), keyDigest_);
    // The block goes in before the CRC is computed, so the CRC covers block and body. Under ctCBC
    // 20 plaintext bytes become 36 here, and 44 with the CRC text.
    part.prepend(reinterpret_cast<const char*>(block.data()), 16);
    crc_ = Crc32ToHex(Crc32(part));
    if (CheckCRC)
        part.prepend(crc_.toLatin1());
    return part;
}

QByteArray TEncrypt::containerBody(const QByteArray& part, bool withoutPassword)
{
    if (part.size() <= 16)
        fail("來源資料錯誤，資料過短!!");
    const QByteArrayView block = QByteArrayView(part).first(16);
    const QByteArrayView body = QByteArrayView(part).sliced(16);
    // CryptoType is not consulted: the ctCBC digests are tried first, then the AES ones, which
    // overwrite them.
    cbcDigests();
    if (withoutPassword) {
        // Everyone but Qel and Teb keys with the caller's password, which the check block and the
        // known head text give away.
        if (Tax != TTaxType::Qel && Tax != TTaxType::Teb)
            keyDigest_ = xorDigests(block, headDigest_);
        return xorWithDigest(body, keyDigest_);
    }
    if (xorDigests(block, keyDigest_) == headDigest_)
        return xorWithDigest(body, keyDigest_);
    aesDigests();
    if (xorDigests(block, keyDigest_) == headDigest_)
        return aes_->Decrypt(body);
    fail("密碼錯誤或資料異常");
}

QByteArray TEncrypt::decryptBytes(const QByteArray& source, bool withoutPassword)
{
    chooseTexts();
    return containerBody(checkSourceAndCrc(source, true), withoutPassword);
}

namespace {
// Clears the component's secrets when a run ends, on every path.
struct RunEnd {
    TEncrypt& owner;
    // clearSecrets is private to TEncrypt, so each run passes a lambda made inside a member
    // function, where the access is allowed.
    std::function<void()> clear;
    ~RunEnd()
    {
        if (owner.ClearPw)
            clear();
    }
};
} // namespace

void TEncrypt::Encrypt()
{
    checkParameters(true);
    // Created after the parameter check, so a rejected parameter leaves PW as the caller set it.
    // It is declared before the buffer and so runs after the buffer's wipe.
    RunEnd end{*this, [this] { clearSecrets(); }};
    QByteArray source = ReadWholeFile(FileSource);
    WipeOnExit wipe(source);
    WriteWholeFile(FileDestination, encryptBytes(source));
}

void TEncrypt::Decrypt()
{
    checkParameters(false);
    RunEnd end{*this, [this] { clearSecrets(); }};
    QByteArray plain = decryptBytes(ReadWholeFile(FileSource), false);
    WipeOnExit wipe(plain);
    WriteWholeFile(FileDestination, plain);
}

void TEncrypt::DecryptByNoPw()
{
    // CryptoType starts as ctAES, so a caller has to set ctCBC before coming here.
    if (CryptoType == TCryptoType::ctAES)
        fail("AES256無法提供不需密碼解密!!");
    checkParameters(false);
    RunEnd end{*this, [this] { clearSecrets(); }};
    QByteArray plain = decryptBytes(ReadWholeFile(FileSource), true);
    WipeOnExit wipe(plain);
    WriteWholeFile(FileDestination, plain);
}

void TEncrypt::EncryptByStream(QIODevice& Source, QIODevice& Dest)
{
    RunEnd end{*this, [this] { clearSecrets(); }};
    QByteArray source = ReadWholeStream(Source);
    WipeOnExit wipe(source);
    const QByteArray out = encryptBytes(source);
    // With CheckCRC the container starts at byte 0 of the destination; without it, at the position
    // the caller left.
    if (CheckCRC && !Dest.seek(0))
        throw EStreamError(QStringLiteral("Stream write error"));
    WriteAllToStream(Dest, out);
}

void TEncrypt::DecryptByStream(QIODevice& Source, QIODevice& Dest)
{
    RunEnd end{*this, [this] { clearSecrets(); }};
    QByteArray plain = decryptBytes(ReadWholeStream(Source), false);
    WipeOnExit wipe(plain);
    replaceDeviceContent(Dest, plain);
}

void TEncrypt::AsciiToHex()
{
    const QByteArray source = ReadWholeFile(FileSource);
    // The separator U+F8F8 is the single byte 0xFF in code page 950, which is what the reverse
    // expects after every pair.
    const QByteArray separator = AnsiCodec::encode(QString(QChar(0xF8F8)));
    QByteArray out;
    out.reserve(source.size() * (2 + separator.size()));
    for (const char c : source)
        out += QByteArray(1, c).toHex().toUpper() + separator;
    WriteWholeFile(FileDestination, out);
}

void TEncrypt::HexToAscii()
{
    const QByteArray source = ReadWholeFile(FileSource);
    QByteArray out;
    // Stopping at size - 1 keeps pos + 1 in range, and an empty source skips the loop. The third
    // byte of each group is stepped over without a test.
    for (qsizetype pos = 0; pos < source.size() - 1; pos += 3) {
        const char hi = source[pos];
        const char lo = source[pos + 1];
        if (!isHexDigit(hi) || !isHexDigit(lo)) {
            if (pos == 0) {
                // Not a converted file at all: the destination is left empty.
                WriteWholeFile(FileDestination, {});
                return;
            }
            // Thrown before anything is written, so a bad pair after the first leaves the
            // destination alone.
            throw EStreamError(QStringLiteral("所得資料檔案解密失敗：") + QString::number(pos));
        }
        out += static_cast<char>(hexValue(hi) * 16 + hexValue(lo));
    }
    out += "\r\n";
    WriteWholeFile(FileDestination, out);
}

} // namespace kalbrin
