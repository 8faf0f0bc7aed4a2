#include "crypto/aes_encrypt.h"

#include "crypto/base64.h"
#include "crypto/crc32.h"
#include "crypto/crypto_errors.h"
#include "crypto/file_io.h"
#include "kalbrin/build_settings.h"
#include "platform/secure_wipe.h"

#include <QDateTime>
#include <QIODevice>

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

QString withoutLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// The text's lines, each followed by CR LF (line breaks of any kind become CR LF).
QString normaliseLines(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype j = i;
        while (j < n && text[j] != QLatin1Char('\r') && text[j] != QLatin1Char('\n'))
            ++j;
        out += QStringView(text).sliced(i, j - i);
        out += QStringLiteral("\r\n");
        if (j < n && text[j] == QLatin1Char('\r') && j + 1 < n && text[j + 1] == QLatin1Char('\n'))
            ++j;
        i = j + 1;
    }
    return out;
}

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

void TAESEncrypt::DoDecrypt(QIODevice& input)
{
    if (FixedCBC)
        return cbcDecrypt(input);
    if (!CheckAESHeader(input) && AllowCBC)
        return cbcDecrypt(input);
    if (PW.size() < kMinPassword)
        fail("Password of length must At least 6 !!");
    body_.setPasswordBytes(PW);

    // The container is ASCII; Latin-1 keeps any other byte as one character, so the checksum
    // below still covers exactly the file's bytes.
    const QString text = normaliseLines(QString::fromLatin1(readWhole(input)));
    if (!text.contains(QLatin1Char(',')))
        fail("格式錯誤，解密失敗！");
    const QStringList fields = splitFields(text);
    if (fields.size() != 4)
        fail("格式錯誤，解密失敗！");
    const QString crc = withoutLineBreaks(fields[1]);
    const QString header = withoutLineBreaks(fields[2]);
    const QString body = withoutLineBreaks(fields[3]);
    if (Crc32ToHex(Crc32((header + QLatin1Char(',') + body).toLatin1())) != crc)
        fail("格式錯誤，解密失敗！");

    DecryptHeader.ReadHeader(header);

    QByteArray plain;
    try {
        plain = body_.DecryptB64ToBytes(body.toLatin1());
    } catch (const Exception&) {
        fail("密碼錯誤，解密失敗！");
    }
    WipeOnExit wipe(plain);
    if (Crc32ToHex(Crc32(plain)) != DecryptHeader.PlainCRC())
        fail("密碼錯誤，解密失敗！");
    setResult(plain);
}

} // namespace kalbrin
