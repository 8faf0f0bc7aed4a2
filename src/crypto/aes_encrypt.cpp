#include "crypto/aes_encrypt.h"

#include "crypto/base64.h"
#include "crypto/crc32.h"
#include "crypto/crypto_errors.h"
#include "crypto/file_io.h"
#include "kalbrin/build_settings.h"
#include "platform/secure_wipe.h"

#include <QDateTime>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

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
