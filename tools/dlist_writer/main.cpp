// Writes the library list of the program folder:
//   kalbrin_dlist_writer LIST-FILE [LIBRARY...]
// one line "name|CRC-32" per library, always with its checksum, so that the start-up check compares
// every library's content and not only its name.
#include "crypto/crc32.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: kalbrin_dlist_writer LIST-FILE [LIBRARY...]\n");
        return 2;
    }
    QByteArray text;
    for (const QString& library : args.mid(2)) {
        const std::optional<QString> crc = kalbrin::TCRC32::TryCalcFileByName(library);
        if (!crc) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(library));
            return 1;
        }
        text += (QFileInfo(library).fileName() + u'|' + *crc + QStringLiteral("\r\n")).toUtf8();
    }
    QSaveFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
