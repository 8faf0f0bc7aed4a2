#include "services/base64_files.h"

#include "platform/exception.h"
#include "services/reply_text.h"
#include "services/startup_settings.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;

TEST(Base64FileEnDe, EncodesAFileToOneLine)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(u"receipt.bin"_qs);
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes += static_cast<char>(i * 7);
    test::writeFile(source, bytes);

    QString result = u"unchanged"_qs;
    Base64FileEnDe(source, QString(), 0, false, false, result);
    EXPECT_EQ(result.size(), 136);
    EXPECT_EQ(result, QString::fromLatin1(bytes.toBase64()));

    const QString dest = dir.filePath(u"receipt.b64"_qs);
    test::writeFile(dest, "an older, longer file that is replaced whole");
    Base64FileEnDe(source, dest, 0, false, true, result);
    EXPECT_EQ(result, dest);
    EXPECT_EQ(test::readFile(dest), bytes.toBase64() + "\r\n");
    EXPECT_EQ(QFileInfo(dest).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    EXPECT_FALSE(QFileInfo::exists(source)); // deleted as asked

    // Back again: the file decodes as code page 950 text, its lines ending in CR LF.
    const QString text = dir.filePath(u"text.b64"_qs);
    test::writeFile(text, QByteArray("\xa4\xa4\xa4\xe5\r\nline two").toBase64() + "\r\n");
    Base64FileEnDe(text, QString(), 1, false, false, result);
    EXPECT_EQ(result, u"中文\r\nline two"_qs);
    Base64FileEnDe(text, text, 1, false, true, result);
    EXPECT_EQ(test::readFile(text), QByteArray("\xa4\xa4\xa4\xe5\r\nline two\r\n"));
    EXPECT_TRUE(QFileInfo::exists(text)); // the destination is the source: it stays
}

TEST(Base64FileEnDe, TextsMissingFilesAndBadInput)
{
    struct Case {
        const char* source;
        int mode;
        const char* expected;
    };
    const Case cases[] = {
        {"foobar", 0, "Zm9vYmFy"}, // RFC 4648 section 10
        {"中", 0, "5Lit"},         {"Zm9vYg==", 1, "foob"}, {"5Lit", 1, "中"}, {"foobar", 2, ""},
    };
    for (const Case& c : cases) {
        QString result;
        Base64FileEnDe(QString::fromUtf8(c.source), QString(), c.mode, true, true, result);
        EXPECT_EQ(result, QString::fromUtf8(c.expected)) << c.source;
    }

    QTemporaryDir dir;
    QString result = u"kept"_qs;
    Base64FileEnDe(dir.filePath(u"missing"_qs), dir.filePath(u"out"_qs), 0, false, true, result);
    EXPECT_EQ(result, u"kept"_qs);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"out"_qs)));

    const QString bad = dir.filePath(u"bad.b64"_qs);
    test::writeFile(bad, "Zm9v*mFy");
    EXPECT_THROW(Base64FileEnDe(bad, dir.filePath(u"out"_qs), 1, false, true, result), Exception);
    EXPECT_THROW(Base64FileEnDe(u"Zm9vY"_qs, QString(), 1, true, false, result), Exception);
    EXPECT_TRUE(QFileInfo::exists(bad));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"out"_qs)));

    // Under the debug switch the source stays.
    const QString source = dir.filePath(u"keep"_qs);
    test::writeFile(source, "x");
    DebugMode = true;
    Base64FileEnDe(source, QString(), 0, false, true, result);
    DebugMode = false;
    EXPECT_TRUE(QFileInfo::exists(source));
}

TEST(ReplyText, TagsAndDataNames)
{
    const QString reply = u"<?xml version=\"1.0\"?><Reply><Result>0</Result><Msg>OK</Msg>"
                          u"<VersionDate>1141221</VersionDate><Date>1150101</Date>"
                          u"<Data Name='pfn'>single</Data><Data Name=\"pfn\">a01.pdf</Data>"
                          u"<Data Name=\"x\" >y</Data><MsgX>longer</MsgX><Open>no end"_qs;
    struct Case {
        const char* tag;
        const char* expected;
    };
    const Case tags[] = {
        {"Msg", "OK"}, {"Date", "1150101"}, // "<VersionDate" does not hold "<Date"
        {"msg", ""},   {"Missing", ""},     {"Open", "no end"}, {"Result", "0"}, {"MsgX", "longer"},
    };
    for (const Case& c : tags)
        EXPECT_EQ(ExtractTagText(reply, QString::fromUtf8(c.tag)), QString::fromUtf8(c.expected)) << c.tag;
    // The tag is a prefix at both ends: Ms finds Msg and ends at its end tag.
    EXPECT_EQ(ExtractTagText(reply, u"Ms"_qs), u"OK"_qs);

    EXPECT_EQ(ExtractDataNameValue(reply, u"pfn"_qs), u"a01.pdf"_qs); // the single-quoted one is not found
    EXPECT_EQ(ExtractDataNameValue(reply, u"x"_qs), u"y"_qs);
    EXPECT_EQ(ExtractDataNameValue(reply, u"none"_qs), QString());
    EXPECT_EQ(ExtractTagText(u"<Msg"_qs, u"Msg"_qs), QString());
}
