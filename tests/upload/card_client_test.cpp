// The card wrapper on a card in memory: result codes and texts, and a card that locks.

#include "upload/card_client.h"

#include "platform/secure_wipe.h"
#include "support/fake_card_token.h"
#include "support/scripted_ui.h"

#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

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

// What the user reads for each result code, by the standard's names for the token interface's
// codes (the p11-kit header, not numbers of ours): one text per result in each language, the
// built-in entry for the codes written with F's, the code in brackets in front of a text the card
// does not know, and nothing for success (the caller's text stays).
TEST(CardResults, EachCodeShowsTheTextOfItsResult)
{
    const QString cancelled[] = {u"使用者已取消 PIN 碼輸入"_qs, u"The PIN entry was cancelled"_qs};
    const QString wrongPin[] = {u"PIN 碼錯誤，請重新輸入"_qs, u"Wrong PIN, please enter it again"_qs};
    const QString locked[] = {u"卡片 PIN 碼已鎖定"_qs, u"The card's PIN is locked"_qs};
    const QString noToken[] = {u"讀卡機內沒有憑證卡片"_qs, u"No card in the reader"_qs};
    const QString noCertificate[] = {u"卡片內沒有憑證"_qs, u"The card holds no certificate"_qs};
    const QString noKey[] = {u"卡片內沒有簽章金鑰"_qs, u"The card holds no signing key"_qs};
    const QString builtIn[] = {u"使用者取消"_qs, u"User cancels"_qs};
    const QString kept[] = {u"kept"_qs, u"kept"_qs};
    struct Case {
        const char* name;
        quint32 code;
        CardResult result;
        const QString* texts; // language 0, then 1
    };
    const QString unknownDevice[] = {u"[30]Unknown Error Message"_qs, u"[30]Unknown Error Message"_qs};
    const QString unknownGeneral[] = {u"[5]Unknown Error Message"_qs, u"[5]Unknown Error Message"_qs};
    const QString unknownOther[] = {u"[12345]Unknown Error Message"_qs, u"[12345]Unknown Error Message"_qs};
    const QString moduleMissing[] = {u"無法載入讀卡元件"_qs, u"The card module cannot be loaded"_qs};
    const QString badCertificate[] = {u"卡片憑證無法解讀"_qs, u"The card's certificate cannot be read"_qs};
    const Case cases[] = {
        {"CKR_OK", CKR_OK, CardResult::Ok, kept},
        {"the PIN dialog cancelled: the card's text, not the built-in one", CardCodeUserCancelled,
         CardResult::Cancelled, cancelled},
        {"CKR_FUNCTION_CANCELED", CKR_FUNCTION_CANCELED, CardResult::Cancelled, cancelled},
        {"CKR_PIN_INCORRECT", CKR_PIN_INCORRECT, CardResult::WrongPin, wrongPin},
        {"CKR_PIN_INVALID", CKR_PIN_INVALID, CardResult::WrongPin, wrongPin},
        {"CKR_PIN_LEN_RANGE", CKR_PIN_LEN_RANGE, CardResult::WrongPin, wrongPin},
        {"CKR_PIN_LOCKED", CKR_PIN_LOCKED, CardResult::Locked, locked},
        {"CKR_TOKEN_NOT_PRESENT", CKR_TOKEN_NOT_PRESENT, CardResult::NoToken, noToken},
        {"CKR_TOKEN_NOT_RECOGNIZED", CKR_TOKEN_NOT_RECOGNIZED, CardResult::NoToken, noToken},
        {"CKR_DEVICE_REMOVED", CKR_DEVICE_REMOVED, CardResult::NoToken, noToken},
        {"CKR_SLOT_ID_INVALID", CKR_SLOT_ID_INVALID, CardResult::NoToken, noToken},
        {"no certificate on the card", CardCodeNoCertificate, CardResult::NoKey, noCertificate},
        {"no key on the card", CardCodeNoKey, CardResult::NoKey, noKey},
        {"CKR_KEY_HANDLE_INVALID", CKR_KEY_HANDLE_INVALID, CardResult::NoKey, noKey},
        {"the card module not loaded", CardCodeModuleNotLoaded, CardResult::DeviceError, moduleMissing},
        {"a certificate that cannot be read", CardCodeBadCertificate, CardResult::DeviceError, badCertificate},
        {"CKR_DEVICE_ERROR", CKR_DEVICE_ERROR, CardResult::DeviceError, unknownDevice},
        {"CKR_GENERAL_ERROR", CKR_GENERAL_ERROR, CardResult::DeviceError, unknownGeneral},
        {"a code nobody knows", 0x12345, CardResult::DeviceError, unknownOther},
        {"F", 0xF, CardResult::DeviceError, builtIn},
        {"FF", 0xFF, CardResult::DeviceError, builtIn},
        {"FFF", 0xFFF, CardResult::DeviceError, builtIn},
        {"FFFF", 0xFFFF, CardResult::DeviceError, builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CardResultOf(c.code), c.result);
        EXPECT_EQ(resultText(c.code, 0, u"kept"_qs), c.texts[0]);
        EXPECT_EQ(resultText(c.code, 1, u"kept"_qs), c.texts[1]);
    }
    // The code itself, in upper-case hexadecimal without leading zeros.
    EXPECT_EQ(resultHex(CardCodeUserCancelled), u"8010006E");
    EXPECT_EQ(resultHex(CKR_PIN_INCORRECT), u"A0");
    EXPECT_EQ(resultHex(CKR_OK), u"0");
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
