// The card wrapper on a card in memory: result codes and texts, and a card that locks.

#include "upload/card_client.h"

#include "platform/secure_wipe.h"
#include "support/fake_card_token.h"
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

QString resultText(quint32 code, int language, QString before = {})
{
    LastCardResult = code;
    GetLastResultText(language, before);
    return before;
}

QString resultHex(quint32 code)
{
    LastCardResult = code;
    QString text;
    GetLastResultHex(text);
    return text;
}

class CardFake : public ::testing::Test {
protected:
    test::CardClientScope scope;
    test::FakeCardToken::Card card;
    int asked = 0;
    QStringList answers;

    void SetUp() override
    {
        SetCardTokenFactory([this] { return std::make_unique<test::FakeCardToken>(card); });
        SetCardPinPrompt(test::AnsweringPinPrompt(answers, asked));
    }
};

} // namespace

TEST(CardResults, CodesMapOnceToResults)
{
    const std::pair<quint32, CardResult> table[] = {
        {0x0, CardResult::Ok},
        {CardCodeUserCancelled, CardResult::Cancelled},
        {0x50, CardResult::Cancelled}, // function cancelled
        {0xA0, CardResult::WrongPin},
        {0xA1, CardResult::WrongPin},
        {0xA2, CardResult::WrongPin},
        {0xA4, CardResult::Locked},
        {0xE0, CardResult::NoToken},
        {0xE1, CardResult::NoToken},
        {0x32, CardResult::NoToken}, // device removed
        {0x03, CardResult::NoToken}, // slot id invalid
        {CardCodeNoCertificate, CardResult::NoKey},
        {CardCodeNoKey, CardResult::NoKey},
        {0x60, CardResult::NoKey}, // key handle invalid
        {0x05, CardResult::DeviceError},
        {CardCodeModuleNotLoaded, CardResult::DeviceError},
    };
    for (const auto& [code, result] : table)
        EXPECT_EQ(CardResultOf(code), result) << std::hex << code;
}

TEST(CardResults, HexAndTexts)
{
    EXPECT_EQ(resultHex(0x8010006E), u"8010006E");
    EXPECT_EQ(resultHex(0xA0), u"A0");
    EXPECT_EQ(resultHex(0), u"0");

    // The built-in entry answers for the codes written with F's.
    for (const quint32 code : {0xFu, 0xFFu, 0xFFFu, 0xFFFFu}) {
        EXPECT_EQ(resultText(code, 0), u"使用者取消") << code;
        EXPECT_EQ(resultText(code, 1), u"User cancels") << code;
    }
    // Success leaves the text as the caller passed it.
    EXPECT_EQ(resultText(0, 0, u"kept"_qs), u"kept");
    EXPECT_EQ(resultText(0xA4, 0), u"卡片 PIN 碼已鎖定");
    EXPECT_EQ(resultText(0xA4, 1), u"The card's PIN is locked");
    EXPECT_EQ(resultText(CardCodeNoCertificate, 0), u"卡片內沒有憑證");
    // A code the card does not know carries its code in front.
    EXPECT_EQ(resultText(0x12345, 0), u"[12345]Unknown Error Message");
    EXPECT_EQ(resultText(0x12345, 1), u"[12345]Unknown Error Message");
}

TEST_F(CardFake, ALockedCardIsNotTriedAgain)
{
    ScriptedUi ui;
    card.triesLeft = 2;
    answers = {u"111111"_qs, u"222222"_qs, u"333333"_qs};
    QString signature;
    SignTextPromptPIN(u"ABC"_qs, 0, signature);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(card.pinsTried.size(), 2);
    EXPECT_EQ(signature, u"");
    EXPECT_EQ(LastCardResult, 0xA4u);
    EXPECT_FALSE(PINCancelled);
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ui.boxes[0].text, u"[A0]PIN 碼錯誤，請重新輸入");
    EXPECT_EQ(ui.boxes[1].text, u"[A4]卡片 PIN 碼已鎖定");
    EXPECT_EQ(ui.boxes[1].title, u"憑證錯誤");
    EXPECT_EQ(RememberedPIN, u"");

    // Later signings with a locked card fail without spending anything.
    SignTextWithPIN(u"ABC"_qs, QString::fromUtf8(card.pin), signature);
    EXPECT_EQ(LastCardResult, 0xA4u);
    EXPECT_EQ(card.pinsTried.size(), 2);
}

TEST_F(CardFake, BusinessNumberAndSigningOnTheFake)
{
    LoadCardCertificate();
    QString ban;
    GetCertBAN(ban);
    EXPECT_EQ(ban, u"12345675");
    ReleaseCardCertificate();

    answers = {QString::fromUtf8(card.pin)};
    QString signature;
    SignTextPromptPIN(u"ABC"_qs, 1, signature);
    EXPECT_FALSE(signature.isEmpty());
    EXPECT_EQ(RememberedPIN, QString::fromUtf8(card.pin));
    EXPECT_EQ(card.pinsTried, QList<QByteArray>{card.pin});

    // No certificate: the card wrapper's own code, and the error box of the business-number lookup.
    ScriptedUi ui;
    card.certificate.clear();
    EXPECT_EQ(GetCardBAN(), u"");
    EXPECT_EQ(LastCardResult, CardCodeNoCertificate);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"工商憑證驗證時,發生錯誤 : 80004B01卡片內沒有憑證");

    // What the card hands out is no certificate: it neither loads nor signs.
    card.certificate = QByteArrayLiteral("\x30\x03\x02\x01\x01");
    LoadCardCertificate();
    EXPECT_EQ(LastCardResult, CardCodeBadCertificate);
    GetCertBAN(ban);
    EXPECT_EQ(ban, u"");
    SignTextWithPIN(u"ABC"_qs, QString::fromUtf8(card.pin), signature);
    EXPECT_EQ(LastCardResult, CardCodeBadCertificate);
    EXPECT_EQ(signature, u"");
    EXPECT_EQ(RememberedPIN, u"");
}

TEST_F(CardFake, ASignatureItsCertificateDoesNotVerifyIsNoSignature)
{
    // The card signs with a key that is not the certificate's.
    EVP_PKEY_free(card.key);
    card.key = EVP_RSA_gen(2048);
    QString signature = u"left over"_qs;
    SignTextWithPIN(u"ABC"_qs, QString::fromUtf8(card.pin), signature);
    EXPECT_EQ(LastCardResult, CardCodeNoKey);
    EXPECT_EQ(signature, u"");
    EXPECT_EQ(card.pinsTried, QList<QByteArray>{card.pin});
}
