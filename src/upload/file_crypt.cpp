/*
 * Runs the communication data module's encryption component from stream to stream, from a stream
 * to text or a file, and from file to file. The stream-to-text call wraps the stream-to-stream one
 * around a memory buffer, and the file call without a destination goes through the stream-to-text
 * one. All of them load the password and tax type into the same shared component, so runs must not
 * overlap, and a guard wipes the password when a run ends. Each helper also sets up a trace object
 * before it does anything that can throw.
 */
#include "upload/file_crypt.h"

#include "crypto/crypto_errors.h"
#include "crypto/file_io.h"
#include "platform/ansi_codec.h"
#include "platform/secure_wipe.h"
#include "services/startup_settings.h"
#include "services/trace.h"
#include "upload/tax_com.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

namespace kalbrin {

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The braces are a legend printed as it stands, not placeholders: Encrypt under the label "iiEnDe
// := " gives "iiEnDe := 0 {0}加密；{1}解密".
QString modeLine(const QString& label, TCryptMode mode)
{
    return label + QString::number(static_cast<int>(mode)) + QStringLiteral(" {0}加密；{1}解密");
}

// Traces under the debug switch when the scope ends, also when an error passes; the password is
// never part of it.
class RunTrace {
public:
    explicit RunTrace(std::function<QString(bool ok)> text, const TraceCaller& caller = TraceCaller::current())
        : text_(std::move(text)), caller_(caller)
    {
    }
    ~RunTrace()
    {
        if (DebugMode)
            TraceText(text_(ok), 0, caller_);
    }
    RunTrace(const RunTrace&) = delete;
    RunTrace& operator=(const RunTrace&) = delete;
    bool ok = false;

private:
    // Called from the destructor, so whatever the function captures by reference must be declared
    // before the RunTrace and so outlive it.
    std::function<QString(bool ok)> text_;
    TraceCaller caller_;
};

// The component empties its password after a run; this also covers a run that fails before it starts.
class PasswordWipe {
public:
    explicit PasswordWipe(TEncrypt& encrypt) : encrypt_(encrypt) {}
    ~PasswordWipe() { WipeText(encrypt_.PW); }
    PasswordWipe(const PasswordWipe&) = delete;
    PasswordWipe& operator=(const PasswordWipe&) = delete;

private:
    TEncrypt& encrypt_;
};

// Whether the two names lead to one file: the same name however spelled, a link to it, or another
// hard link of it. Writing one while reading the other would lose the file.
bool sameFile(const QString& a, const QString& b)
{
    // stat follows symbolic links, so device and inode number identify the file itself. If either
    // name cannot be read, as with a destination that does not exist yet, the two count as
    // different.
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Throws before anything is changed when the module does not exist. Afterwards the password sits
// in the shared component, so callers set up a PasswordWipe straight after this call.
TEncrypt& component(const QString& password, TTaxType tax)
{
    if (!dmTAXCom)
        throw Exception(QStringLiteral("通訊資料模組尚未建立"));
    TEncrypt& encrypt = dmTAXCom->Encrypt;
    encrypt.PW = password;
    encrypt.Tax = tax;
    return encrypt;
}

} // namespace

bool CryptStreamEnDe(QIODevice& source, QIODevice& dest, const QString& password, TTaxType tax, TCryptMode mode)
{
    RunTrace trace([mode](bool ok) {
        return modeLine(QStringLiteral("iiEnDe := "), mode) + CRLF + QStringLiteral("Result := ") +
               (ok ? QStringLiteral("True") : QStringLiteral("False"));
    });
    // Refused only after the trace is in place, so under the debug switch this call is recorded
    // too, with the result False.
    if (mode == TCryptMode::DecryptNoPw)
        throw EStreamError(QStringLiteral("資料流不提供不需密碼解密!!"));
    TEncrypt& encrypt = component(password, tax);
    PasswordWipe wipe(encrypt);
    if (mode == TCryptMode::Encrypt)
        encrypt.EncryptByStream(source, dest);
    else
        encrypt.DecryptByStream(source, dest);
    // Set only once the component has returned; an exception skips this line and the trace reports
    // False.
    trace.ok = true;
    return true;
}

QString CryptStreamEnDeToString(QIODevice& source, const QString& password, TTaxType tax, TCryptMode mode,
                                const QString& destPath)
{
    QString result;
    // Without a destination the result is the processed data itself, so the trace leaves it blank;
    // with one it is only a path.
    RunTrace trace([&](bool) {
        return modeLine(QStringLiteral("iiEnDe    := "), mode) + CRLF + QStringLiteral("isDesPath := ") + destPath +
               CRLF + QStringLiteral("Result    := ") + CRLF + (destPath.isEmpty() ? QString() : result);
    });
    if (!destPath.isEmpty()) {
        // The whole result is built in memory first, so an error from the component leaves the
        // file at destPath untouched.
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        CryptStreamEnDe(source, out, password, tax, mode);
        QByteArray bytes = out.buffer();
        WipeOnExit wipe(bytes);
        if (mode != TCryptMode::Encrypt)
            QFile::remove(destPath);
        WriteWholeFile(destPath, bytes);
        QByteArray& held = out.buffer();
        WipeBytes(held);
        result = destPath;
        return result;
    }
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    CryptStreamEnDe(source, out, password, tax, mode);
    // This refers to the buffer's own array, not to a copy, so the wipe at the end of the scope
    // reaches the processed bytes. The text has to be decoded before that.
    QByteArray& held = out.buffer();
    WipeOnExit wipe(held);
    result = AnsiCodec::decode(held);
    return result;
}

QString CryptFileEnDe(const QString& sourcePath, const QString& destPath, const QString& password, TTaxType tax,
                      TCryptMode mode)
{
    QString result = destPath;
    RunTrace trace([&](bool) {
        return QStringLiteral("isSouPath := ") + sourcePath + CRLF + QStringLiteral("isDesPath := ") + destPath + CRLF +
               modeLine(QStringLiteral("iiEnDe    := "), mode) + CRLF + QStringLiteral("Result    := ") + CRLF +
               (destPath.isEmpty() ? QString() : result);
    });
    // This path returns early, so the source file stays even after an encryption. Under the debug
    // switch such a call leaves three traces, the innermost first, because each helper writes its
    // own.
    if (destPath.isEmpty() && mode != TCryptMode::DecryptNoPw) {
        QFile source(sourcePath);
        if (!source.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(sourcePath, source.errorString()));
        result = CryptStreamEnDeToString(source, password, tax, mode, QString());
        return result;
    }
    // Must come before the removal below: with one file under both names, a decryption would
    // delete its own source.
    if (sameFile(sourcePath, destPath))
        throw EStreamError(QStringLiteral("目的檔案不可以與來源檔案相同!!"));
    // A decryption never leaves an old plain destination behind; an encryption replaces the old
    // destination only once the new container is whole (the component writes through a temporary file).
    if (mode != TCryptMode::Encrypt)
        QFile::remove(destPath);
    TEncrypt& encrypt = component(password, tax);
    PasswordWipe wipe(encrypt);
    encrypt.FileSource = sourcePath;
    encrypt.FileDestination = destPath;
    switch (mode) {
    case TCryptMode::DecryptNoPw:
        encrypt.DecryptByNoPw();
        break;
    case TCryptMode::Encrypt:
        encrypt.Encrypt();
        break;
    case TCryptMode::Decrypt:
        encrypt.Decrypt();
        break;
    }
    // Comes last because an exception from the component skips it and so keeps the source.
    if (mode == TCryptMode::Encrypt && QFileInfo::exists(sourcePath) && !DebugMode)
        QFile::remove(sourcePath);
    return result;
}

} // namespace kalbrin
