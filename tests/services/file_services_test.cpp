#include "services/file_services.h"

#include "platform/ansi_codec.h"
#include "platform/exception.h"
#include "platform/private_files.h"
#include "platform/registry.h"
#include "services/message_catalogue.h"
#include "services/startup_settings.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>

using namespace kalbrin;

namespace {

const QString QelKey = u"Software\\Zemtra\\Qel"_qs;

struct FilesFixture : ::testing::Test {
    test::ProgramTree tree;
    QTemporaryDir scratch;
    ScriptedUi ui;
    TMessagesManager catalogue;

    void SetUp() override
    {
        Registry::setFileName(scratch.path() + u"/Zemtra.ini"_qs);
        catalogue.SetMsgText(u"TAXE0101"_qs, u"無法產生目錄%s"_qs);
        catalogue.SetMsgText(u"TAXE0102"_qs, u"無法刪除檔案%s"_qs);
        SysMsgManager = &catalogue;
    }
    void TearDown() override
    {
        Registry::setFileName({});
        SysMsgManager = nullptr;
    }
    QString path(const QString& name) const { return scratch.path() + u'/' + name; }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        test::writeFile(path(name), bytes);
        return path(name);
    }
};

#define SKIP_AS_ROOT()                                                                                                 \
    if (test::runningAsRoot())                                                                                         \
    GTEST_SKIP() << "running as root: access rights cannot make this fail"

} // namespace

TEST_F(FilesFixture, UploadPathFromTheRegistry)
{
    const QString fallback = tree.paths().parentDir + u"UpLoad/"_qs;
    QDir(fallback).removeRecursively();
    EXPECT_EQ(GetUploadPath(), fallback);
    EXPECT_TRUE(QFileInfo(fallback).isDir());
    EXPECT_EQ(Registry::readString(QelKey, u"VUploadPath"_qs), fallback);

    const QString own = path(u"my up;load \"x\""_qs);
    Registry::writeString(QelKey, u"vuploadpath"_qs, own);
    EXPECT_EQ(GetUploadPath(), own + u'/');
    EXPECT_TRUE(QFileInfo(own).isDir());

    // A folder that cannot be made is reported in the system's words.
    const QString blocked = write(u"plain-file"_qs, "x") + u"/sub"_qs;
    Registry::writeString(QelKey, u"VUploadPath"_qs, blocked);
    try {
        GetUploadPath();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), u"無法產生目錄:"_qs + blocked);
    }
}

TEST_F(FilesFixture, TemporaryNames)
{
    const QString temp = tree.paths().programDir + u"Temp/"_qs;
    QDir(temp).removeRecursively();
    QSet<QString> names;
    for (int i = 0; i < 200; ++i) {
        const QString name = MakeTempFileName(u"QELA"_qs);
        ASSERT_TRUE(name.startsWith(temp + u"QELA"_qs)) << name.toStdString();
        ASSERT_TRUE(IsAllAsciiDigits(QStringView(name).mid(temp.size() + 4)));
        ASSERT_FALSE(QFile::exists(name));
        test::writeFile(name, "x"); // taken names are never handed out again
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 200);
    EXPECT_EQ(QFile::permissions(temp) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // Blanks, quotes and ";" are kept literally; a folder separator is refused.
    const QString odd = MakeTempFileName(u"a b\"c';d"_qs);
    EXPECT_EQ(QFileInfo(odd).path() + u'/', temp);
    EXPECT_TRUE(QFileInfo(odd).fileName().startsWith(u"a b\"c';d"_qs));
    EXPECT_THROW(MakeTempFileName(u"../x"_qs), Exception);
}

TEST_F(FilesFixture, FolderAndFileAccessCodes)
{
    const QString folder = scratch.path() + u'/';
    EXPECT_EQ(FolderAccessTest(folder), 0);
    EXPECT_EQ(FolderAccessTest(folder + u"missing/"_qs), -4);
    EXPECT_EQ(CheckDirWritable(scratch.path()), 0);
    EXPECT_EQ(CheckDirWritable(path(u"missing"_qs)), -4);
    // The probes leave nothing behind.
    EXPECT_TRUE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).filter(u"20"_qs).isEmpty());

    const QString file = write(u"f.txt"_qs, "data");
    EXPECT_EQ(FileAccessTest(file), 0);
    EXPECT_EQ(FileAccessTest(path(u"none"_qs)), -3);
    EXPECT_EQ(FileAccessTest(scratch.path()), -2); // a folder does not open as a file
    EXPECT_EQ(CheckFileAccess(u"none"_qs, path(u"none"_qs), true), -3);
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_EQ(CheckFileAccess(u"Upload.Ini"_qs, path(u"none"_qs), false), -3);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"Upload.Ini 檔案不存在,本系統將中止!"_qs);
    EXPECT_EQ(test::readFile(file), QByteArray("data"));
}

TEST_F(FilesFixture, AccessCodesWithoutRights)
{
    SKIP_AS_ROOT();
    const QString file = write(u"ro.txt"_qs, "data");
    QFile::setPermissions(file, QFile::ReadOwner);
    EXPECT_EQ(FileAccessTest(file), -1);
    EXPECT_EQ(CheckFileAccess(u"ro.txt"_qs, file, false), -1);
    EXPECT_EQ(ui.boxes.value(0).text, u"ro.txt 檔案唯讀,無完整存取權限,本系統將中止!"_qs);
    QFile::setPermissions(file, QFile::Permissions());
    EXPECT_EQ(FileAccessTest(file), -2);

    const QString locked = path(u"locked"_qs);
    QDir().mkdir(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(FolderAccessTest(locked + u'/'), -3);
    EXPECT_EQ(CheckDirWritable(locked), -99);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(FilesFixture, ByteOrderMark)
{
    const struct {
        const char* name;
        QByteArray bytes;
        bool expected;
    } cases[] = {
        {"marked UTF-8", QByteArray("\xEF\xBB\xBF") + u"12345678|甲"_qs.toUtf8(), true},
        {"mark only", QByteArray("\xEF\xBB\xBF"), true},
        {"plain UTF-8", u"12345678|甲"_qs.toUtf8(), false},
        {"mark then code page 950", QByteArray("\xEF\xBB\xBF") + AnsiCodec::encode(u"測試"_qs), false},
        {"two bytes", QByteArray("\xEF\xBB"), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasUtf8Bom(write(u"bom"_qs, c.bytes)), c.expected) << c.name;
    EXPECT_FALSE(HasUtf8Bom(path(u"missing"_qs)));
}

TEST_F(FilesFixture, BusinessNumberOfTheFirstRecord)
{
    const QString ban = u"12345678"_qs;
    const QByteArray far(qsizetype(3) << 20, 'y');
    // What a cipher writes: any byte, line breaks among them.
    const auto cipherBytes = [](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        quint32 x = 12345;
        for (char& c : bytes) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        return bytes;
    };
    const struct {
        const char* name;
        QString file;
        bool expected;
    } cases[] = {
        {"fixed-width UTF-8", write(u"a"_qs, u"12345678114060測試\r\n2"_qs.toUtf8()), true},
        {"delimited UTF-8", write(u"b"_qs, u"12345678|114|0601|測試\r\n"_qs.toUtf8()), true},
        {"delimited, other length", write(u"c"_qs, "1234567|114|0601|x\r\n"), false},
        // A byte-order mark must not hide the number: the converter is offered for it later.
        {"marked UTF-8", write(u"d"_qs, "\xEF\xBB\xBF" + u"12345678|114|0601|測試\r\n"_qs.toUtf8()), true},
        {"code page 950", test::dataPath(u"services/declaration_cp950.A01"_qs), true},
        {"code page 950, other number",
         write(u"e"_qs, "87654321"
                        "114"
                        "0601"
                        "\xB4\xFA\r\n"),
         false},
        {"code page 950, letter in a field",
         write(u"f"_qs, "12345678"
                        "1A4"
                        "0601"
                        "\xB4\xFA\r\n"),
         false},
        {"encrypted", test::dataPath(u"services/declaration_encrypted.A01"_qs), false},
        {"letter in the number", write(u"g"_qs, "1234567A|114|0601|x\r\n"), false},
        {"two separators only", write(u"h"_qs, "12345678|114|0601\r\n"), true},
        {"empty", write(u"i"_qs, ""), false},
        // First lines longer than the first block read: the whole first line and whether the
        // whole file is UTF-8 still decide.
        {"long line, separators", write(u"j"_qs, "12345678|A0|x|" + far + "\r\n"), true},
        {"long line, separators, not UTF-8 far on", write(u"k"_qs, "12345678|A0|x|" + far + "\xFF"), false},
        {"long line, third separator far on", write(u"l"_qs, "12345678x|" + far + "|z|w\r\n"), false},
        {"long line, third separator on the next line", write(u"m"_qs, "12345678x|" + far + "|z\r\n|w"), true},
        {"long line, fixed width, not UTF-8 far on", write(u"n"_qs, "123456781140601" + far + "\xFF"), true},
        {"long line, fixed width, letter, not UTF-8", write(u"o"_qs, "123456781A40601" + far + "\xFF"), false},
        {"long line, fixed width, letter, UTF-8", write(u"p"_qs, "123456781A40601" + far), true},
        {"delimited, not UTF-8 far on", write(u"q"_qs, "12345678|114|0601|x\r\n" + far + "\xFF"), false},
        {"fixed width, not UTF-8 far on", write(u"r"_qs, "123456781140601\r\n" + far + "\xFF"), true},
        {"bytes of a cipher, beyond the first block", write(u"s"_qs, cipherBytes(3 << 20)), false},
    };
    // Whether all of the file after a mark reads as UTF-8, told by Qt's decoder.
    const auto wholeIsText = [](const QString& file) {
        QByteArray bytes = test::readFile(file);
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(bytes);
        return !decoder.hasError();
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckMediaFileBAN(c.file, ban), c.expected) << c.name;
        // The file's start gives the answer for either kind of whole; the whole decides.
        const MediaFileBanAnswers answers = CheckMediaFileBANFromStart(c.file, ban);
        const bool text = wholeIsText(c.file);
        EXPECT_EQ(text ? answers.asText : answers.asAnsi, c.expected) << c.name;
        EXPECT_FALSE(answers.notText && text) << c.name;
    }
    EXPECT_THROW(CheckMediaFileBAN(path(u"missing"_qs), ban), Exception);
    EXPECT_THROW(CheckMediaFileBANFromStart(path(u"missing"_qs), ban), Exception);
}

TEST_F(FilesFixture, ALargeDeclarationIsTestedAsUtf8AcrossItsPiecesAndCopiedWhole)
{
    // Large enough to be read in pieces by several threads; characters of three and four bytes
    // everywhere, so that the pieces' nominal edges fall inside characters.
    QByteArray body = u"12345678|114|0601|測試\r\n"_qs.toUtf8();
    const QByteArray line = u"測𠀀試ab𠀀測測\r\n"_qs.toUtf8();
    while (body.size() < (qsizetype(40) << 20))
        body += line;
    const qsizetype middle = body.size() / 2 - body.size() / 2 % line.size() + 1; // inside a character
    const struct {
        const char* name;
        QByteArray bytes;
        bool expected;
    } cases[] = {
        {"valid", body, true},
        {"a stray byte in the middle", QByteArray(body).insert(middle, '\xFF'), false},
        {"continuation bytes alone in the middle", QByteArray(body).insert(middle, "\x80\x80\x80\x80\x80"), false},
        {"a character cut at the end", body + "\xE6\xB8", false},
        {"a stray byte at the end", body + "\xC0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckMediaFileBAN(write(u"big"_qs, c.bytes), u"12345678"_qs), c.expected) << c.name;

    // A first line longer than all of that (an encrypted container is one line): its bars and its
    // end are looked for across the pieces as well.
    const QByteArray far(qsizetype(40) << 20, 'y');
    const struct {
        const char* name;
        QByteArray bytes;
        bool expected;
    } longLines[] = {
        {"separators at the start", "12345678|A0|x|" + far + "\r\n", true},
        {"separators at the start, not UTF-8 far on", "12345678|A0|x|" + far + "\xFF", false},
        {"third separator far on", "12345678x|" + far + "|z|w\r\n", false},
        {"third separator on the next line", "12345678x|" + far + "|z\r\n|w", true},
        {"second and third separators far on", "12345678x|" + far.left(20 << 20) + "|" + far + "|w", false},
        {"fixed width, not UTF-8 far on", "123456781140601" + far + "\xFF", true},
        {"fixed width, letter, not UTF-8", "123456781A40601" + far + "\xFF", false},
    };
    for (const auto& c : longLines)
        EXPECT_EQ(CheckMediaFileBAN(write(u"long"_qs, c.bytes), u"12345678"_qs), c.expected) << c.name;

    // The working copy of such a file is byte for byte the same, and owner-only.
    const QByteArray odd = body + "tail";
    privatefiles::copyIntoPrivateFile(write(u"big"_qs, odd), path(u"copy"_qs));
    EXPECT_TRUE(test::readFile(path(u"copy"_qs)) == odd);
    EXPECT_FALSE(QFileInfo(path(u"copy"_qs)).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

TEST_F(FilesFixture, OnlyARegularFileIsADeclaration)
{
    // A fifo without a writer would block a plain open() for good; a folder or a device is no
    // declaration either. Each is refused at once with the text a missing file gets.
    const QString fifo = path(u"fifo.A01"_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = path(u"link.A01"_qs);
    ASSERT_TRUE(QFile::link(fifo, link));
    const QString folder = path(u"folder.A01"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& file : {fifo, link, folder, u"/dev/zero"_qs}) {
        EXPECT_EQ(test::raisedText([&] { CheckMediaFileBAN(file, u"12345678"_qs); }), u"檔案無法開啟:"_qs + file);
        EXPECT_FALSE(HasUtf8Bom(file));
        EXPECT_THROW(privatefiles::copyIntoPrivateFile(file, path(u"copy"_qs)), Exception);
        EXPECT_FALSE(QFile::exists(path(u"copy"_qs)));
    }
}

TEST_F(FilesFixture, TruncateAfterKeyKeepsTheKeyedLine)
{
    QByteArray ten;
    for (int i = 1; i <= 10; ++i)
        ten += "D|" + QByteArray(i == 4 ? "0000001" : "x") + "|" + QByteArray::number(i) + "\n";
    const QString file = write(u"work.A01"_qs, ten);
    EXPECT_EQ(TruncateAfterKey(file, u"0000001"_qs), 7);
    EXPECT_EQ(test::readFile(file), QByteArray("D|x|1\r\nD|x|2\r\nD|x|3\r\nD|0000001|4\r\n"));
    EXPECT_FALSE(QFile::exists(path(u"work.cpp"_qs)));

    const QString other = write(u"other.A01"_qs, "\xEF\xBB\xBF"
                                                 "a|b\r\nc|d");
    EXPECT_EQ(TruncateAfterKey(other, u"zzz"_qs), 2);
    EXPECT_EQ(test::readFile(other), QByteArray("a|b\r\nc|d\r\n"));

    // A file that cannot be read as UTF-8 is left as it was.
    const QByteArray big5 = AnsiCodec::encode(u"甲|0000001\r\n乙\r\n"_qs);
    const QString bad = write(u"bad.A01"_qs, big5);
    EXPECT_THROW(TruncateAfterKey(bad, u"0000001"_qs), Exception);
    EXPECT_EQ(test::readFile(bad), big5);
    EXPECT_FALSE(QFile::exists(path(u"bad.cpp"_qs)));
}

TEST(FileNamePart, Modes)
{
    const QString p = u"/A/B/prog.tar.exe"_qs;
    EXPECT_EQ(FileNamePart(p, 0), u"prog.tar.exe"_qs);
    EXPECT_EQ(FileNamePart(p, 1), u"prog"_qs);
    EXPECT_EQ(FileNamePart(p, 2), u"tar.exe"_qs);
    EXPECT_EQ(FileNamePart(p, 3), u"/A/B"_qs);
    EXPECT_EQ(FileNamePart(p, 4), u"/A/B/prog"_qs);
    EXPECT_EQ(FileNamePart(p, 9), u"prog.tar.exe"_qs);
    // The folder is the text before the last separator, even when the name repeats in it.
    EXPECT_EQ(FileNamePart(u"/a/b/b"_qs, 3), u"/a/b"_qs);
    EXPECT_EQ(FileNamePart(u"/a/b/b"_qs, 4), u"/a/b/"_qs);
    EXPECT_EQ(FileNamePart(u"name"_qs, 2), u"name"_qs);
    EXPECT_EQ(FileNamePart(u"name"_qs, 1), QString());
}

TEST_F(FilesFixture, FoldersAreMadeAndFailuresReported)
{
    const QString deep = path(u"x/y/z"_qs);
    ForceDirPath(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    CreateDirTree(path(u"p/q/r"_qs));
    EXPECT_TRUE(QFileInfo(path(u"p/q/r"_qs)).isDir());
    EXPECT_TRUE(ui.boxes.isEmpty());

    const QString blocked = write(u"file"_qs, "x") + u"/sub"_qs;
    CreateDirTree(blocked); // silent
    EXPECT_TRUE(ui.boxes.isEmpty());
    EnsureDir(blocked);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"無法產生目錄"_qs + blocked);
    EXPECT_EQ(ui.boxes[0].icon, Ui::Icon::Error);
    EXPECT_EQ(AddBackslash(QString()), QString());
    EXPECT_EQ(AddBackslash(u"/a"_qs), u"/a/"_qs);
    EXPECT_TRUE(GetWinTempPath().endsWith(u'/'));
}

TEST_F(FilesFixture, DeleteDirTreeNeverDescends)
{
    const QString dir = path(u"work"_qs);
    const QString outside = write(u"outside.txt"_qs, "keep");
    for (const char* name : {"a.tmp", "b.TMP", "c.txt", ".hidden", "sub/inner.tmp"})
        test::writeFile(dir + u'/' + QString::fromUtf8(name), "x");
    QFile::link(outside, dir + u"/link.tmp"_qs);
    QFile::link(path(u"."_qs), dir + u"/dirlink"_qs);

    DeleteDirTree(dir, u"*.tmp"_qs);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{u".hidden"_qs, u"c.txt"_qs, u"dirlink"_qs, u"sub"_qs}));
    DeleteDirTree(dir, u"*.*"_qs);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{u"sub"_qs}));
    EXPECT_TRUE(QFile::exists(dir + u"/sub/inner.tmp"_qs));
    EXPECT_EQ(test::readFile(outside), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(scratch.path()).isDir());

    DeleteDirTree(dir + u"/sub"_qs, u"*.*"_qs);
    EXPECT_FALSE(QFileInfo::exists(dir + u"/sub"_qs));
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(FilesFixture, DeleteFailuresAreReported)
{
    SKIP_AS_ROOT();
    const QString dir = path(u"ro"_qs);
    test::writeFile(dir + u"/a.tmp"_qs, "x");
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    DeleteDirTree(dir, u"*.tmp"_qs);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"無法刪除檔案"_qs + dir + u"/\n\ra.tmp\n\r"_qs);
}

TEST_F(FilesFixture, ClearAndDeleteFile)
{
    const QString file = write(u"ro.A01"_qs, "x");
    QFile::setPermissions(file, QFile::ReadOwner);
    EXPECT_TRUE(ClearAndDeleteFile(file));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(ClearAndDeleteFile(file));
    EXPECT_FALSE(ClearAndDeleteFile(scratch.path()));

    const QString other = write(u"ro2"_qs, "x");
    QFile::setPermissions(other, QFile::ReadOwner);
    ClearReadOnly(other);
    EXPECT_TRUE(QFile::permissions(other) & QFile::WriteOwner);
}

TEST_F(FilesFixture, ProgramsStartWithTheirArgumentsAsTheyAre)
{
    const QStringList args{u"C:/my file; rm -rf \"x\".A01"_qs, u"$(whoami) `id`"_qs};
    ShellExecAndWait(u"/opt/tool"_qs, args, true);
    ASSERT_EQ(ui.starts.size(), 1);
    EXPECT_EQ(ui.starts[0].program, u"/opt/tool"_qs);
    EXPECT_EQ(ui.starts[0].arguments, args);
    EXPECT_TRUE(ui.starts[0].wait);
}

TEST(CountProcesses, FindsThisTestProgramByNameOrPath)
{
    const QString self = QCoreApplication::applicationFilePath();
    EXPECT_GE(CountProcesses(self), 1);
    EXPECT_GE(CountProcesses(QFileInfo(self).fileName().toLower()), 1);
    EXPECT_EQ(CountProcesses(u"/nowhere/no-such-program-kalbrin"_qs), 0);
    EXPECT_FALSE(IsWow64());
}
