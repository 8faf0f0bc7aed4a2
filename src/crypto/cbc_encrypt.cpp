#include "crypto/cbc_encrypt.h"

#include "crypto/crc32.h"
#include "crypto/crypto_errors.h"
#include "crypto/file_io.h"
#include "crypto/md5.h"
#include "kalbrin/build_settings.h"
#include "platform/secure_wipe.h"
#include "platform/ui.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace kalbrin {

namespace {

constexpr qsizetype kMinData = 48;
constexpr qsizetype kMinPassword = 8;

[[noreturn]] void fail(const char* text)
{
    throw EStreamError(QString::fromUtf8(text));
}

MD5Digest keyBlock(const QByteArray& password, bool reversed)
{
    QByteArray material = password;
    WipeOnExit wipe(material);
    if (reversed)
        std::reverse(material.begin(), material.end());
    material += QByteArray(settings::CbcKeySuffixSetting);
    return MD5OfBytes(material);
}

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

QStringList qtFilters(const QString& filter)
{
    const QStringList parts =
        (filter.isEmpty() ? QStringLiteral("ALL FILE (*.*)|*.*") : filter).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        out << (parts[i].contains(QLatin1Char('(')) ? parts[i]
                                                    : parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return out;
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

void TCBCEncrypt::clearResult()
{
    WipeBytes(result_);
}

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
    const int pad = 16 - static_cast<int>(q.size() % 16);
    q.append(pad, padByte(pad));

    const MD5Digest k1 = keyBlock(PW, false);
    const MD5Digest k2 = keyBlock(PW, true);
    const MD5Digest v = MD5OfBytes(QByteArrayView(q).sliced(16));
    char* p = q.data();
    const qsizetype blocks = q.size() / 16;
    xorBlock(p, v);
    xorBlock(p, k1);
    for (qsizetype i = 1; i < blocks; ++i) {
        xorBlock(p + 16 * i, p + 16 * (i - 1));
        xorBlock(p + 16 * i, k1);
    }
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
    const MD5Digest v = MD5OfBytes(QByteArrayView(q).sliced(16));
    xorBlock(p, v);
    xorBlock(p, k1);

    // Only counts 1 to 16 can have been written; anything else is a wrong password or damage.
    const int pad = padCount(static_cast<unsigned char>(q.back()));
    if (pad < 1 || pad > 16)
        fail("Password or Data is error!!");
    q.chop(pad);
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

void TCBCEncrypt::runOnFile(const QString& path, bool encrypt)
{
    clearResult();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    runStep(file, encrypt);
}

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
