// The upload's file helpers: pieces, the encoded piece, the receipt's file name.
#include "upload/upload_media.h"

#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kalbrin {
namespace {

// The seed is fixed, so each run tests the same bytes. The array starts uninitialized and the loop
// fills it completely.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char& c : bytes)
        c = static_cast<char>(gen.bounded(256));
    return bytes;
}

TEST(SplitFile, ExactMultiplesGiveNoEmptyPieceAndOneByteMoreGivesAnother)
{
    struct Case {
        qsizetype size;
        QList<qsizetype> pieces;
    };
    const qsizetype m = UploadPieceSize;
    // The sizes sit on and next to the borders. The count is the size divided by the piece size,
    // rounded up: 2 * m gives two full pieces, m + 1 gives a full one and a piece of one byte.
    for (const Case& c :
         {Case{m, {m}}, Case{2 * m, {m, m}}, Case{3 * m, {m, m, m}}, Case{m + 1, {m, 1}}, Case{5, {5}}}) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("x.arc"));
        const QByteArray bytes = randomBytes(c.size);
        test::writeFile(file, bytes);
        EXPECT_EQ(SplitFile(file, UploadPieceSize), c.pieces.size()) << c.size;
        QByteArray joined;
        // Pieces are numbered from 1 after the whole file name: x.arc.1, x.arc.2 and so on.
        for (int k = 1; k <= c.pieces.size(); ++k) {
            const QString piece = file + u'.' + QString::number(k);
            EXPECT_EQ(QFileInfo(piece).size(), c.pieces[k - 1]) << c.size << " piece " << k;
            // The pieces must not be readable by the group or by others.
            EXPECT_EQ(QFileInfo(piece).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
            joined += test::readFile(piece);
        }
        // An empty piece after the last one would not change the joined bytes, so its absence is
        // tested by name.
        EXPECT_FALSE(QFile::exists(file + u'.' + QString::number(c.pieces.size() + 1)));
        EXPECT_EQ(joined, bytes);
    }
}

TEST(FileEnDeToString, EncodesInLinesOf76AndDecodesBack)
{
    QTemporaryDir dir;
    const QString piece = dir.filePath(QStringLiteral("A010001.arc"));
    const QByteArray bytes = randomBytes(1000);
    test::writeFile(piece, bytes);
    const QString b64 = dir.filePath(QStringLiteral("A010001.b64"));
    // The last argument chooses the direction: 0 encodes and 1 decodes. The text is returned and
    // also written to the destination.
    const QString text = FileEnDeToString(piece, b64, 0);
    // Qt's own encoder is the reference.
    QStringList lines;
    const QString flat = QString::fromLatin1(bytes.toBase64());
    // The 1000 bytes give 1336 characters: 17 lines of 76 and one of 44. The line end stands only
    // between lines, so the text is 1336 + 17 * 2 = 1370 characters long, with none at the end.
    for (qsizetype i = 0; i < flat.size(); i += 76)
        lines << flat.mid(i, 76);
    EXPECT_EQ(text, lines.join(QStringLiteral("\r\n")));
    EXPECT_EQ(test::readFile(b64), text.toLatin1());
    EXPECT_EQ(GetUploadFileSize(b64), text.size());

    // An empty destination is the source with ".sb", which the helper then deletes.
    const QString back = dir.filePath(QStringLiteral("back.bin"));
    // Decoded bytes come back as one character each, which is why toLatin1 restores them exactly;
    // UTF-8 would not.
    EXPECT_EQ(FileEnDeToString(b64, back, 1).toLatin1(), bytes);
    EXPECT_EQ(test::readFile(back), bytes);
    // A destination of spaces alone counts as empty.
    EXPECT_EQ(FileEnDeToString(piece, QStringLiteral("  "), 0), text);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("A010001.sb"))));
}

TEST(FileEnDeToString, FailuresRaiseTheirOwnText)
{
    QTemporaryDir dir;
    try {
        FileEnDeToString(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("out")), 0);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("檔案加／解密失敗"));
    }
    // A missing file raises, so it cannot be mistaken for a file of size 0.
    EXPECT_THROW(GetUploadFileSize(dir.filePath(QStringLiteral("missing"))), Exception);
}

TEST(ReceiptFileName, KeepsTheNameButNothingThatChangesThePath)
{
    // Leading dots are dropped, and separators and reserved characters each become an underscore.
    // So "../../etc/x" loses its first two dots and becomes "_.._etc_x"; the dots left inside are
    // harmless without a separator.
    const struct {
        const char16_t* corporation;
        const char16_t* name;
    } cases[] = {
        {u"測試公司", u"10000004測試公司.rpt"},
        {u"A&B 股份有限公司", u"10000004A&B 股份有限公司.rpt"},
        {u"../../etc/x", u"10000004_.._etc_x.rpt"},
        {u"..\\x", u"10000004_x.rpt"},
        {u".hidden", u"10000004hidden.rpt"},
        {u"a:b*c?d\"e<f>g|h", u"10000004a_b_c_d_e_f_g_h.rpt"},
        {u"", u"10000004.rpt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReceiptFileName(QStringLiteral("10000004"), QString::fromUtf16(c.corporation)),
                  QString::fromUtf16(c.name));
    // The null character, the line feed and the delete character are each replaced by one
    // underscore.
    const QString controls = QStringLiteral("a") + QChar(0) + QStringLiteral("b\nc") + QChar(0x7F);
    EXPECT_EQ(ReceiptFileName(QStringLiteral("10000004"), controls), QStringLiteral("10000004a_b_c_.rpt"));
    // A long name is cut to 255 bytes, never inside a character.
    const QString longName = ReceiptFileName(QStringLiteral("10000004"), QString(200, QChar(u'公')));
    EXPECT_LE(longName.toUtf8().size(), 255);
    // The number takes 8 bytes and ".rpt" takes 4, which leaves 243 of the 255. This character has
    // 3 bytes in UTF-8, so 81 of them fit exactly.
    EXPECT_EQ(longName, QStringLiteral("10000004") + QString(81, QChar(u'公')) + QStringLiteral(".rpt"));
    // These characters take 4 bytes in UTF-8 and two UTF-16 units. 243 is no multiple of 4, so the
    // cut must step back to a whole character and must not part the two units.
    const QString astral = ReceiptFileName(QStringLiteral("10000004"), QString::fromUtf16(u"𠀀").repeated(80));
    EXPECT_LE(astral.toUtf8().size(), 255);
    EXPECT_TRUE(astral.isValidUtf16());
}

TEST(ChangeFileExt, ReplacesOnlyTheNamesExtension)
{
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/t/A010001.a01"), QStringLiteral(".arc")),
              QStringLiteral("/t/A010001.arc"));
    // The dot in the folder's name is not an extension, and a name without one gets the new
    // extension added.
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/t.d/A01"), QStringLiteral(".arc")), QStringLiteral("/t.d/A01.arc"));
}

} // namespace
} // namespace kalbrin
