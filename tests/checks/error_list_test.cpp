#include "checks/error_list.h"
#include "checks/page_data_module.h"
#include "platform/exception.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

class ErrorListTest : public ::testing::Test {
protected:
    TdmAllPages pages; // the error-code table that tells blocking codes
};

TEST(ErrorListIds, CodeBetweenTheMarks)
{
    const struct {
        const char16_t* id;
        const char16_t* code;
    } cases[] = {
        {u" 《1214》 ", u"1214"}, {u" 0018 ", u"0018"}, {u"x 《12", u"x 《12"}, {u"》 《1201》 ", u""}, {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TError::GetStringId(QString::fromUtf16(c.id)), QString::fromUtf16(c.code))
            << QString::fromUtf16(c.id).toStdString();
}

TEST(ErrorListWrap, PiecesOfFiveHundred)
{
    const QString five = QString(500, u'a');
    EXPECT_EQ(TError::WrapMessage(five), five);
    EXPECT_EQ(TError::WrapMessage(five + u'b'), five + u'\r' + QString(13, u' ') + u'b' + u'\r');

    // A character whose low byte starts a double-byte pair of code page 950 is never left last
    // in a piece: 499 blanks and 'ā' (U+0101, low byte 0x01) pass, 'ǁ' (U+01C1, low byte 0xC1)
    // moves on to the next piece.
    const QString pair = QString(499, u' ') + QChar(0x01C1) + QString(10, u'z');
    EXPECT_EQ(TError::WrapMessage(pair),
              QString(499, u' ') + u'\r' + QString(13, u' ') + QChar(0x01C1) + QString(10, u'z') + u'\r');
    const QString single = QString(499, u' ') + QChar(0x0101) + QString(10, u'z');
    EXPECT_EQ(TError::WrapMessage(single).indexOf(u'\r'), 500);

    // A last piece of one such character still ends (it cannot give itself away).
    const QString tail = QString(500, u'a') + QChar(0x01C1);
    EXPECT_EQ(TError::WrapMessage(tail), QString(500, u'a') + u'\r' + QString(13, u' ') + QChar(0x01C1) + u'\r');

    // Two pieces and a rest: every later piece is led by thirteen blanks.
    const QString longer = QString(1200, u'c');
    EXPECT_EQ(TError::WrapMessage(longer), QString(500, u'c') + u'\r' + QString(13, u' ') + QString(500, u'c') + u'\r' +
                                               QString(13, u' ') + QString(200, u'c') + u'\r');
}

TEST_F(ErrorListTest, AddStoresAndFlags)
{
    TError list;
    list.Add(QStringLiteral(" 《02##》 "), QStringLiteral("m"), QStringLiteral("d"));
    EXPECT_EQ(list.GetErrorMsg(0)->Err_ID, QStringLiteral(" 《0205》 "));
    // The blocking flag is looked up under the id as given, and 02## is no code of the table.
    EXPECT_FALSE(list.FatalError());
}

TEST_F(ErrorListTest, DuplicatesAndBlockingFlag)
{
    TError list;
    list.Add(QStringLiteral(" 《0122》 "), QStringLiteral("a"), QString());
    EXPECT_FALSE(list.FatalError());
    list.Add(QStringLiteral(" 《0122》 "), QStringLiteral("b"), QString());
    EXPECT_EQ(list.Count(), 2);
    list.setCanDuplicate(false);
    list.Add(QStringLiteral(" 《0122》 "), QStringLiteral("c"), QString());
    EXPECT_EQ(list.Count(), 2);
    list.Add(QStringLiteral(" 《1201》 "), QStringLiteral("d"), QString());
    EXPECT_TRUE(list.FatalError());
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.FatalError());
    EXPECT_THROW(list.GetErrorMsg(0), Exception);
}

TEST_F(ErrorListTest, ImportKeepsBlockingCodesOnly)
{
    TError checker;
    checker.Add(QStringLiteral(" 《1214》 "), QStringLiteral("format"), QStringLiteral("x"));
    checker.Add(QStringLiteral(" 《0122》 "), QStringLiteral("soft"), QStringLiteral("y"));
    checker.Add(QStringLiteral(" 《9999》 "), QStringLiteral("unknown"), QStringLiteral("z"));
    TError window;
    window.InportError(checker);
    ASSERT_EQ(window.Count(), 1);
    EXPECT_EQ(window.GetErrorMsg(0)->Err_ID, QStringLiteral(" 《1214》 "));
    EXPECT_EQ(window.ErrorListN(), QStringList{QStringLiteral("1214")});
    EXPECT_EQ(window.ErrorListY(), (QStringList{QStringLiteral("0122"), QStringLiteral("9999")}));
}

TEST_F(ErrorListTest, ComposedText)
{
    TError list;
    EXPECT_EQ(list.ComposeErrorStr(), QString());
    list.Add(QStringLiteral("A"), QStringLiteral("ma"), QStringLiteral("da"));
    list.Add(QStringLiteral("B"), QStringLiteral("mb"), QStringLiteral("db"));
    EXPECT_EQ(list.ComposeErrorStr(), QStringLiteral(" A  ma\rda\rB  mb\rdb\r"));
    list.SetErrorMsg(1, TErrMsgData{QStringLiteral("C"), QStringLiteral("mc"), QStringLiteral("dc")});
    EXPECT_EQ(list.ComposeErrorStr(), QStringLiteral(" A  ma\rda\rC  mc\rdc\r"));
}

} // namespace
