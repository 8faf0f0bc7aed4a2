/*
 * Exercises a message catalogue through its whole cycle: entries come from CSV files or direct
 * calls, are looked up by id, formatted with arguments, and written out again. Ids are trimmed and
 * compared without regard to case, and an entry may hold several lines, which the CSV form stores
 * as repeated ids. A lookup that finds nothing can pass to a second catalogue, and a handler can
 * replace the result. File tests work in a temporary folder and compare raw bytes where encoding
 * or quoting matters.
 */
#include "services/message_catalogue.h"

#include "platform/ansi_codec.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace kalbrin;

namespace {
// QTemporaryDir deletes the folder when it is destroyed, so the object must outlive all use of the
// paths it hands out.
struct CatalogueFiles {
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.path() + u'/' + QString::fromUtf8(name); }
    // Returns the full path so that a file can be written inside the load call that reads it.
    QString write(const char* name, const QByteArray& bytes) const
    {
        test::writeFile(path(name), bytes);
        return path(name);
    }
};
} // namespace

TEST(TMessagesManager, LoadsRepeatedIdsAsLinesAndSavesThemBack)
{
    CatalogueFiles files;
    // The doubled backslashes put a literal \n and \N into the file. Loading turns both into line
    // breaks, so B becomes three lines, and saving writes three records for B instead of the
    // escapes.
    const QByteArray csv = "\"A01\",\"first\"\r\n\"A01\",\"second\"\r\n\"B\",\"x\\ny\\Nz\"\r\n\"short\"\r\n";
    TMessagesManager m;
    m.LoadFromCSVFile(files.write("in.csv", csv));
    EXPECT_EQ(m.GetMsg(u"A01"_qs), u"first\r\nsecond"_qs);
    EXPECT_EQ(m.GetMsg(u"B"_qs), u"x\r\ny\r\nz"_qs);
    EXPECT_EQ(m.MsgItems().Count(), 2); // the one-column line is skipped

    m.SaveToCSVFile(files.path("out.csv"), TextEncoding::Utf8);
    EXPECT_EQ(test::readFile(files.path("out.csv")),
              QByteArray("\"A01\",\"first\"\r\n\"A01\",\"second\"\r\n\"B\",\"x\"\r\n\"B\",\"y\"\r\n\"B\",\"z\"\r\n"));
}

TEST(TMessagesManager, QuotesSurviveASaveAndALoad)
{
    CatalogueFiles files;
    TMessagesManager m;
    m.SetMsgText(u"Q"_qs, u"請輸入\"1\",再按確定"_qs);
    m.SetMsgText(u"EMPTY"_qs, QString());
    // The last argument asks for the UTF-8 byte order mark, checked below as EF BB BF; the load
    // that follows has to cope with it in front of the first record.
    m.SaveToCSVFile(files.path("q.csv"), TextEncoding::Utf8, true);
    const QByteArray bytes = test::readFile(files.path("q.csv"));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes.count('\n'), 1); // an entry without text writes no line

    TMessagesManager back;
    back.LoadFromCSVFile(files.path("q.csv"), TextEncoding::Utf8);
    EXPECT_EQ(back.GetMsg(u"Q"_qs), u"請輸入\"1\",再按確定"_qs);

    // An apostrophe reads as a quotation mark, and stays one from then on.
    back.LoadFromCSVFile(files.write("a.csv", "\"P\",\"it's\"\r\n"));
    back.SaveToCSVFile(files.path("a2.csv"), TextEncoding::Utf8);
    TMessagesManager again;
    again.LoadFromCSVFile(files.path("a2.csv"));
    EXPECT_EQ(again.GetMsg(u"P"_qs), u"it\"s"_qs);
}

TEST(TMessagesManager, DefaultEncodingsDifferBetweenSaveAndLoad)
{
    CatalogueFiles files;
    TMessagesManager m;
    m.SetMsgText(u"TAXE01"_qs, u"目錄錯誤"_qs);
    // Saving defaults to the ANSI code page but loading to UTF-8, so a file saved with defaults
    // needs its encoding named when it is read.
    m.SaveToCSVFile(files.path("ansi.csv"));
    EXPECT_EQ(test::readFile(files.path("ansi.csv")), AnsiCodec::encode(u"\"TAXE01\",\"目錄錯誤\"\r\n"_qs));
    TMessagesManager back;
    // Strict decoding matters here: the ANSI bytes must raise an error instead of filling the
    // catalogue with garbled text.
    EXPECT_THROW(back.LoadFromCSVFile(files.path("ansi.csv")), EncodingError);
    back.LoadFromCSVFile(files.path("ansi.csv"), TextEncoding::Ansi);
    EXPECT_EQ(back.GetMsg(u"TAXE01"_qs), u"目錄錯誤"_qs);
}

TEST(TMessagesManager, BadCatalogueFiles)
{
    CatalogueFiles files;
    TMessagesManager m;
    // Loading adds to what is already there. This entry is checked again at the end, after one odd
    // file and two failed loads.
    m.LoadFromCSVFile(files.write("good.csv", "\"OK\",\"kept\"\r\n"));
    // An unterminated quote runs on to the next quotation mark; nothing is lost or crashes.
    m.LoadFromCSVFile(files.write("open.csv", "\"A01\",\"abc\r\n\"B01\",\"x\"\r\n\"C01\",\"tail"));
    // The quote opened before abc closes at the one meant to open B01, so B01 ends up as the
    // second line of this text and is no id of its own.
    EXPECT_EQ(m.GetMsg(u"A01"_qs), u"abc\r\nB01"_qs);
    EXPECT_EQ(m.GetMsg(u"B01"_qs), QString());
    EXPECT_EQ(m.GetMsg(u"C01"_qs), u"tail"_qs);
    // Undecodable bytes raise; entries loaded before stay.
    EXPECT_THROW(m.LoadFromCSVFile(files.write("bad.csv", "\"X\",\"\xFF\xFE\"\r\n")), EncodingError);
    EXPECT_THROW(m.LoadFromCSVFile(files.path("missing.csv")), Exception);
    EXPECT_EQ(m.GetMsg(u"OK"_qs), u"kept"_qs);
}

TEST(TMessagesManager, LooksUpFormatsAndForwards)
{
    TMessagesManager m;
    // The blanks around the id and the trailing line break are there to be stripped: the id by
    // AddItem, the text by GetMsg.
    m.MsgItems().AddItem(u" TAXE0101 "_qs, u"無法建立目錄%s\r\n"_qs);
    m.SetMsgText(u"PLAIN"_qs, u"  沒有參數  "_qs);
    m.SetMsgText(u"NUM"_qs, u"第%d筆,%s"_qs);

    EXPECT_EQ(m.MsgItems().GetItems(0).MsgID(), u"TAXE0101"_qs);
    EXPECT_EQ(m.GetMsg(u" taxe0101 "_qs, {u"/tmp/x"_qs}), u"無法建立目錄/tmp/x"_qs);
    // Without arguments no formatting takes place, so the %s comes back as it stands.
    EXPECT_EQ(m.GetMsg(u"taxe0101"_qs), u"無法建立目錄%s"_qs);
    EXPECT_EQ(m.GetMsg(u"taxe0101"_qs, {}), u"無法建立目錄%s"_qs); // an empty list is no arguments
    EXPECT_EQ(m.GetMsg(u"PLAIN"_qs, {u"surplus"_qs}), u"沒有參數"_qs);
    EXPECT_EQ(m.GetMsg(u"NUM"_qs, {qint64{3}, u"錯誤"_qs}), u"第3筆,錯誤"_qs);
    // Too few arguments raise an error, whereas the surplus one given to PLAIN is ignored.
    EXPECT_THROW(m.GetMsg(u"NUM"_qs, {qint64{3}}), Exception);
    EXPECT_EQ(m.GetMsgText(u"num"_qs), u"第%d筆,%s"_qs);
    ASSERT_NE(m.GetMsgStrings(u"num"_qs), nullptr);
    EXPECT_EQ(m.GetMsgStrings(u"none"_qs), nullptr);

    TMessagesManager fallback;
    fallback.SetMsgText(u"ONLY"_qs, u"後備%s"_qs);
    int fallbackEvents = 0;
    fallback.OnGetMsg = [&](const TMessagesManager*, const QString&, const QString&, const QList<FormatArg>&,
                            QString&) { ++fallbackEvents; };
    int ownEvents = 0;
    // The handler receives the id and text already trimmed, which is why the exact comparison with
    // PLAIN works for a lookup of " PLAIN ". What it writes to out becomes the result; for other
    // ids it leaves out alone.
    m.OnGetMsg = [&](const TMessagesManager* sender, const QString& id, const QString& text, const QList<FormatArg>&,
                     QString& out) {
        ++ownEvents;
        EXPECT_EQ(sender, &m);
        if (id == u"PLAIN")
            out = text + u'!';
    };
    EXPECT_EQ(m.GetMsg(u"ONLY"_qs), QString());
    m.SetMsgForward(&fallback);
    EXPECT_EQ(m.GetMsg(u"only"_qs, {u"A"_qs}), u"後備A"_qs);
    // ONLY has been asked for twice by now, once before and once after the forward was set, yet
    // m's own handler has run just once.
    EXPECT_EQ(ownEvents, 1);
    EXPECT_EQ(fallbackEvents, 1);
    EXPECT_EQ(m.GetMsg(u" PLAIN "_qs), u"沒有參數!"_qs);

    // A cycle is refused and the old forward stays.
    EXPECT_THROW(fallback.SetMsgForward(&m), Exception);
    EXPECT_EQ(fallback.MsgForward(), nullptr);
    // A catalogue that forwards to itself is the shortest cycle and is refused as well.
    EXPECT_THROW(m.SetMsgForward(&m), Exception);
    EXPECT_EQ(m.MsgForward(), &fallback);

    // With the forward gone, an unknown id has nowhere else to go and reaches the exception
    // switched on next.
    m.SetMsgForward(nullptr);
    m.RaiseExceptionIfNotFound = true;
    try {
        m.GetMsg(u"nope "_qs);
        FAIL() << "no failure";
    } catch (const Exception& e) {
        // The message quotes the id as the caller gave it, with its trailing blank and lower case,
        // not the normalised form.
        EXPECT_EQ(e.message(), u"訊息MsgID=\"nope \"不存在."_qs);
    }
}

TEST(TMessagesManager, IdPropertyRefusesDuplicates)
{
    TMessagesManager m;
    m.SetMsgText(u"A"_qs, u"1"_qs);
    TMessageItem& b = m.MsgItems().AddItem(u"b"_qs, u"2"_qs);
    // " a" normalises to A, which the first entry already holds.
    EXPECT_THROW(b.SetMsgID(u" a"_qs), Exception);
    EXPECT_THROW(b.SetMsgID(u"B"_qs), Exception); // its own id counts too
    b.SetMsgID(u" c "_qs);
    EXPECT_EQ(b.MsgID(), u"C"_qs);
    // Lookups follow the rename at once: the text is found under the new id and no longer under b.
    EXPECT_EQ(m.GetMsg(u"c"_qs), u"2"_qs);
    EXPECT_EQ(m.GetMsg(u"b"_qs), QString());

    TMessagesManager copy;
    copy.SetMsgItems(m.MsgItems());
    EXPECT_EQ(copy.GetMsg(u"C"_qs), u"2"_qs);
    copy.Clear();
    EXPECT_EQ(copy.MsgItems().Count(), 0);
}

TEST(TMessagesManager, LoadsCommaSplitFiles)
{
    CatalogueFiles files;
    TMessagesManager m;
    // Everything after the first comma is text, so the later comma stays while the blanks around a
    // go. Unlike the quoted format, a literal \n is kept as two characters, and the line without a
    // comma adds no entry.
    m.LoadFromNewCSVFile(files.write("n.csv", "K1, a ,b\r\nK1,c\\n\r\nlonely\r\n"));
    EXPECT_EQ(m.GetMsg(u"K1"_qs), u"a,b\r\nc\\n"_qs);
    EXPECT_EQ(m.MsgItems().Count(), 1);
}
