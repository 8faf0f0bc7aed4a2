// The converter stand-in staged beside the program, run as the verify command starts it.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kTool = QStringLiteral(KALBRIN_BINARY_DIR "/stage/Kalbrin/Qel/A01/QelTransB5ToU8.exe");

// Gives the exit code, or -1 when the tool does not start or is still running after 30 seconds.
int runTool(const QStringList& args)
{
    QProcess p;
    p.start(kTool, args);
    if (!p.waitForFinished(30000))
        return -1;
    return p.exitCode();
}

} // namespace

TEST(ConverterTool, RewritesAsUtf8WithoutBomAndKeepsTheOriginal)
{
    // Three cases: a UTF-8 mark is dropped, the CP950 pair A4 A4 becomes the three UTF-8 bytes of
    // the same character, and plain ASCII stays as it is.
    struct Row {
        const char* name;
        QByteArray in;
        QByteArray out;
    } rows[] = {
        {"bom", QByteArray("\xEF\xBB\xBF") + QString::fromUtf16(u"12345678|中\r\n").toUtf8(),
         QString::fromUtf16(u"12345678|中\r\n").toUtf8()},
        {"cp950", QByteArray("12345678|\xA4\xA4\r\n"), QString::fromUtf16(u"12345678|中\r\n").toUtf8()},
        {"plain", QByteArray("12345678|x\r\n"), QByteArray("12345678|x\r\n")},
    };
    for (const Row& r : rows) {
        QTemporaryDir dir;
        // The space and semicolon check that the name reaches the tool as one argument.
        const QString path = dir.path() + QStringLiteral("/my file;x.A01");
        kalbrin::test::writeFile(path, r.in);
        // Source and target are the same path, so the file is replaced in place and the .bak copy
        // must hold the original bytes.
        EXPECT_EQ(runTool({path, path}), 0) << r.name;
        EXPECT_EQ(kalbrin::test::readFile(path), r.out) << r.name;
        EXPECT_EQ(kalbrin::test::readFile(path + QStringLiteral(".bak")), r.in) << r.name;
    }
}

TEST(ConverterTool, MissingFileFailsWithoutWriting)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/none.A01");
    // A failed run must not leave an empty target behind.
    EXPECT_NE(runTool({path, path}), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_NE(runTool({}), 0);
}
