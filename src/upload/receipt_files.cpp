#include "upload/receipt_files.h"

#include "crypto/base64.h"
#include "kalbrin/build_settings.h"
#include "platform/exception.h"
#include "platform/private_files.h"
#include "platform/text_files.h"
#include "services/file_services.h"
#include "services/identity_numbers.h"
#include "services/startup_settings.h"
#include "services/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

namespace kalbrin {

namespace {

const QString kExtension = QStringLiteral(".rpt");
constexpr qint64 kMaxReceiptBytes = qint64(1) << 20;

QString formFolder(const QString& kind, const QString& formCode)
{
    return AddBackslash(GetUploadPath()) + kind + DataYear + u'/' + formCode + u'/';
}

} // namespace

QString ReceiptFormFolder(const QString& formCode)
{
    return formFolder(QStringLiteral("Report/"), formCode);
}

QString ReceiptPdfFolder(const QString& formCode)
{
    return formFolder(QStringLiteral("PDF/"), formCode);
}

QString ReceiptPdfName(const QString& ban, const QString& formCode)
{
    return QString::fromUtf8(settings::ReceiptPdfYearSetting) + u'-' + ban + u'-' + formCode +
           QStringLiteral("-申報成功收執聯.pdf");
}

QString FreeReceiptPdfPath(const QString& folder, const QString& ban, const QString& formCode)
{
    const QString name = ReceiptPdfName(ban, formCode);
    const QString stem = folder + name.chopped(4); // without ".pdf"
    QString path = folder + name;
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + u'-' + QString::number(n) + QStringLiteral(".pdf");
    return path;
}

QByteArray ReceiptLine(const QStringList& values)
{
    QStringList fields;
    for (QString value : values)
        fields << value.replace(u'|', u'｜').replace(u'\r', u' ').replace(u'\n', u' ');
    return fields.join(u'|').toUtf8() + QByteArrayLiteral("\r\n");
}

QString ReceiptListItem(const QString& fileName)
{
    // The whole name up to its extension: a corporation name may hold dots of its own.
    if (TextAfterLastDot(fileName) != QStringLiteral("rpt") || !fileName.endsWith(kExtension))
        return QString();
    const QString item = fileName.chopped(kExtension.size());
    return IsValidBAN(QStringView(item).left(8)) ? item : QString();
}

QStringList ReceiptListItems(const QString& folder)
{
    QStringList items;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        const QString item = ReceiptListItem(name);
        if (!item.isEmpty() && !items.contains(item))
            items << item;
    }
    items.sort();
    return items;
}

QStringList ReadReceiptFields(const QString& folder, const QString& item, const QString& workFolder)
{
    const QString copy =
        workFolder + QStringLiteral("QELP") + QString::number(QRandomGenerator::global()->bounded(100000));
    const QString lineFile = workFolder + item.left(8) + QStringLiteral(".tmp");
    auto cleanUp = qScopeGuard([&] {
        QFile::remove(copy);
        QFile::remove(lineFile);
    });
    const QString receipt = folder + item + kExtension;
    // A receipt is a few hundred bytes: a larger one is none, and is not even read.
    const auto bad = [&receipt] { return Exception(QStringLiteral("收執聯檔案內容不正確:") + receipt); };
    if (QFileInfo(receipt).size() > kMaxReceiptBytes)
        throw bad();
    QFile::remove(copy);
    privatefiles::copyIntoPrivateFile(receipt, copy);
    QByteArray bytes;
    try {
        bytes = ReadFileBytes(copy, kMaxReceiptBytes);
    } catch (const FileTooLargeError&) {
        throw bad(); // it grew while it was copied
    }
    const QByteArray line = TBase64::DecodeAscii(bytes);
    QFile::remove(copy);
    // Decoded strictly: bytes that are not UTF-8 are no receipt.
    const QString text = DecodeText(line, TextEncoding::Utf8);
    QFile::remove(lineFile);
    WriteOwnerOnlyFileReplacing(lineFile, EncodeText(text, TextEncoding::Utf8));
    const QStringList lines = ReadTextLines(lineFile, TextEncoding::Utf8);
    const QStringList fields = lines.isEmpty() ? QStringList() : lines.first().split(u'|');
    // The business number names the receipt's PDF file: it may not lead out of the PDF folder.
    if (fields.size() < ReceiptFieldCount || !IsValidBAN(fields.first()) || fields.first().size() != 8)
        throw bad();
    return fields;
}

} // namespace kalbrin
