// QelTransB5ToU8: rewrites a declaration file as UTF-8 without a byte-order mark.
//
//   QelTransB5ToU8.exe SOURCE TARGET
//
// A leading UTF-8 byte-order mark is dropped; a file that is not valid UTF-8 is read as code page 950
// and written as UTF-8. When SOURCE and TARGET are the same file, the original is kept beside it as
// SOURCE.bak, and the new text replaces the file in one step, so nothing is lost when a write fails.
#include "platform/ansi_codec.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstdio>

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: QelTransB5ToU8.exe SOURCE TARGET"));
    const QString source = args[1];
    const QString target = args[2];

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("無法讀取檔案：%1").arg(source));
    QByteArray bytes = in.readAll();
    in.close();

    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = kalbrin::AnsiCodec::decode(bytes);
    const QByteArray out = text.toUtf8();

    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) {
        const QString backup = source + QStringLiteral(".bak");
        QFile::remove(backup);
        if (!QFile::copy(source, backup))
            return fail(QStringLiteral("無法建立備份檔案：%1").arg(backup));
    }
    QSaveFile save(target);
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit())
        return fail(QStringLiteral("無法寫入檔案：%1").arg(target));
    std::printf("%s\n", QStringLiteral("轉換完成：%1").arg(target).toLocal8Bit().constData());
    return 0;
}
