// The card wrapper against SoftHSM2 tokens made for the run; `openssl cms` checks the signatures.

#include "upload/card_client.h"
#include "upload/pkcs11_token.h"

#include "crypto/base64.h"
#include "kalbrin/build_settings.h"
#include "services/startup_settings.h"
#include "support/debug_capture.h"
#include "support/fake_card_token.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kalbrin;

namespace {

const QString Module = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
const QString Ban = QStringLiteral("12345675");
const QString Pin = QStringLiteral("123456");
// What is signed in use: Base64 text; a non-ASCII tail shows the text goes in as UTF-8.
const QString Content = QStringLiteral("QUJDREVGR0g=\r\n股份轉讓");

QTemporaryDir* tokens = nullptr;
bool tokensMade = false;

struct ProcessResult {
    int exitCode = -1;
    QByteArray output;
};

ProcessResult run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

class CardSoftHsm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tokens = new QTemporaryDir;
        const ProcessResult made =
            run(QStringLiteral("bash"),
                {QStringLiteral(KALBRIN_TEST_FIXTURES_DIR "/softhsm_tokens.sh"), tokens->path(), Ban});
        ASSERT_EQ(made.exitCode, 0) << made.output.constData();
        tokensMade = true;
        // Read by the module when it is first initialised, which is after this.
        qputenv("SOFTHSM2_CONF", (tokens->path() + u"/softhsm2.conf"_qs).toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        delete tokens;
        tokens = nullptr;
    }
    void SetUp() override
    {
        // A failure in SetUpTestSuite alone would let the tests pass as skipped.
        ASSERT_TRUE(tokensMade) << "the SoftHSM2 tokens were not made";
        useToken(QStringLiteral("KalbrinCard"));
    }
    static void useToken(const QString& label, const QString& module = Module)
    {
        SetCardTokenFactory([label, module] { return std::make_unique<Pkcs11Token>(module, label); });
    }
    // A prompt that answers from a list and counts how often it was asked.
    void answer(QStringList pins)
    {
        answers_ = std::move(pins);
        asked_ = 0;
        SetCardPinPrompt(test::AnsweringPinPrompt(answers_, asked_));
    }
    static QString resultText(int language = 0)
    {
        QString text;
        GetLastResultText(language, text);
        return text;
    }
    static QString resultHex()
    {
        QString text;
        GetLastResultHex(text);
        return text;
    }

    test::CardClientScope scope_;
    QStringList answers_;
    int asked_ = 0;
};

// The Base64 lines of a signature, checked by `openssl cms -verify` against the test CA with its
// default purpose checks (a certificate whose key usage does not allow signing is refused); the
// content that comes out must be the content that went in, and the signer the certificate named.
void expectVerifies(const QString& signature, const QString& content,
                    const QString& signerCertificate = QStringLiteral("company.der"))
{
    ASSERT_FALSE(signature.isEmpty());
    const QStringList lines = signature.split(QStringLiteral("\r\n"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 76);
        if (i + 1 < lines.size()) {
            EXPECT_EQ(lines[i].size(), 76);
        }
    }
    EXPECT_FALSE(signature.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9+/=\r\n]"))));
    QTemporaryDir dir;
    const QString in = dir.path() + u"/seal.der"_qs;
    const QString out = dir.path() + u"/content.bin"_qs;
    const QString signer = dir.path() + u"/signer.pem"_qs;
    test::writeFile(in, TBase64::Decode(QString(lines.join(QString()))));
    const ProcessResult verified =
        run(QStringLiteral("openssl"),
            {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-inform"), QStringLiteral("DER"),
             QStringLiteral("-in"), in, QStringLiteral("-CAfile"), tokens->path() + u"/ca.pem"_qs,
             QStringLiteral("-binary"), QStringLiteral("-out"), out, QStringLiteral("-signer"), signer});
    EXPECT_EQ(verified.exitCode, 0) << verified.output.constData();
    EXPECT_EQ(test::readFile(out), content.toUtf8());
    const ProcessResult signerDer =
        run(QStringLiteral("openssl"),
            {QStringLiteral("x509"), QStringLiteral("-in"), signer, QStringLiteral("-outform"), QStringLiteral("DER")});
    EXPECT_TRUE(signerDer.output == test::readFile(tokens->path() + u'/' + signerCertificate))
        << "the signer is not " << signerCertificate.toStdString();
    // SHA-256 with RSA, and the certificate travels with the signature.
    const ProcessResult printed =
        run(QStringLiteral("openssl"), {QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                                        QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"), in});
    EXPECT_TRUE(printed.output.contains("sha256")) << printed.output.constData();
    EXPECT_TRUE(printed.output.contains("serialNumber=" + Ban.toUtf8())) << printed.output.constData();

    // The check is a real one: a signature with one bit changed is refused.
    QByteArray tampered = test::readFile(in);
    tampered[tampered.size() - 1] = static_cast<char>(tampered[tampered.size() - 1] ^ 0x01);
    test::writeFile(in, tampered);
    const ProcessResult refused =
        run(QStringLiteral("openssl"), {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-inform"),
                                        QStringLiteral("DER"), QStringLiteral("-in"), in, QStringLiteral("-CAfile"),
                                        tokens->path() + u"/ca.pem"_qs, QStringLiteral("-binary")});
    EXPECT_NE(refused.exitCode, 0);
}

} // namespace

// The token of the factory loads its certificate, which names the company.
void expectLoadsTheCompany()
{
    LoadCardCertificate();
    QString hex;
    GetLastResultHex(hex);
    EXPECT_EQ(LastCardResult, 0u) << hex.toStdString();
    QString ban;
    GetCertBAN(ban);
    EXPECT_EQ(ban, Ban);
}

TEST_F(CardSoftHsm, LoadsTheCertificateReadsTheBusinessNumberAndSigns)
{
    expectLoadsTheCompany();
    ReleaseCardCertificate();
    QString ban;
    GetCertBAN(ban);
    EXPECT_EQ(ban, u"");

    ScriptedUi ui;
    EXPECT_EQ(GetCardBAN(), Ban);
    EXPECT_TRUE(ui.boxes.isEmpty());

    QString signature;
    SignTextWithPIN(Content, Pin, signature);
    EXPECT_EQ(LastCardResult, 0u) << resultHex().toStdString();
    expectVerifies(signature, Content);
}

// A company card with a signing pair and an encryption pair, in either order, and a certificate
// without key usage: the business number and the seal come from the certificate that may sign,
// signed by its own key.
TEST_F(CardSoftHsm, TheSigningPairSignsWhateverTheOrderOfThePairs)
{
    const struct {
        const char* label;
        const char* certificate;
    } rows[] = {
        {"KalbrinEncFirst", "company.der"},
        {"KalbrinSignFirst", "company.der"},
        {"KalbrinEncNoSign", "company.der"}, // the encryption key cannot sign: no other key stands in
        {"KalbrinNoUsage", "plain.der"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QString label = QString::fromLatin1(row.label);
        const QByteArray expected = test::readFile(tokens->path() + u'/' + QString::fromLatin1(row.certificate));
        QByteArray der;
        EXPECT_TRUE(Pkcs11Token(Module, label).readCertificate(der).ok());
        EXPECT_TRUE(der == expected) << "the certificate read is not " << row.certificate;
        useToken(label);
        expectLoadsTheCompany();
        ReleaseCardCertificate();

        QString signature;
        SignTextWithPIN(Content, Pin, signature);
        EXPECT_EQ(LastCardResult, 0u) << resultHex().toStdString();
        expectVerifies(signature, Content, QString::fromLatin1(row.certificate));
    }
}

TEST_F(CardSoftHsm, FailuresGiveTheirCodeAndText)
{
    struct Row {
        QString label;
        QString module;
        QString pin;
        quint32 code;
        QString hex;
        QString text;
    };
    const Row rows[] = {
        {u"KalbrinCard"_qs, Module, u"999999"_qs, 0xA0, u"A0"_qs, u"PIN 碼錯誤，請重新輸入"_qs},
        {u"KalbrinNoKey"_qs, Module, Pin, CardCodeNoKey, u"80004B02"_qs, u"卡片內沒有簽章金鑰"_qs},
        // An encryption pair alone: its certificate may not sign, whatever its key may do.
        {u"KalbrinEncOnly"_qs, Module, Pin, CardCodeNoKey, u"80004B02"_qs, u"卡片內沒有簽章金鑰"_qs},
        {u"NoSuchCard"_qs, Module, Pin, 0xE0, u"E0"_qs, u"讀卡機內沒有憑證卡片"_qs},
        {u"KalbrinCard"_qs, u"/nonexistent/module.so"_qs, Pin, CardCodeModuleNotLoaded, u"80004B03"_qs,
         u"無法載入讀卡元件"_qs},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label.toStdString() + " " + r.module.toStdString());
        useToken(r.label, r.module);
        QString signature = u"left over"_qs;
        SignTextWithPIN(Content, r.pin, signature);
        EXPECT_EQ(LastCardResult, r.code);
        EXPECT_EQ(signature, u"");
        EXPECT_EQ(resultHex(), r.hex);
        EXPECT_EQ(resultText(0), r.text);
        EXPECT_FALSE(resultText(1).isEmpty());
    }

    // The card's business number cannot be read without a card: the error box says why.
    ScriptedUi ui;
    useToken(u"NoSuchCard"_qs);
    EXPECT_EQ(GetCardBAN(), u"");
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"工商憑證驗證時,發生錯誤 : E0讀卡機內沒有憑證卡片");
}

TEST_F(CardSoftHsm, WrongPinAsksAgainAndOnlyAPinThatSignedIsRemembered)
{
    ScriptedUi ui;
    answer({u"999999"_qs, Pin});
    QString signature;
    SignTextPromptPIN(Content, 0, signature);
    EXPECT_EQ(asked_, 2);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].title, u"憑證錯誤");
    EXPECT_EQ(ui.boxes[0].text, u"[A0]PIN 碼錯誤，請重新輸入");
    EXPECT_EQ(LastCardResult, 0u);
    EXPECT_FALSE(PINCancelled);
    EXPECT_EQ(RememberedPIN, Pin);
    expectVerifies(signature, Content);

    // The next signing of the run needs no dialog: the caller signs with the remembered PIN.
    answer({});
    QString second;
    SignTextWithPIN(u"NEXT"_qs, RememberedPIN, second);
    EXPECT_EQ(asked_, 0);
    expectVerifies(second, u"NEXT"_qs);

    // A wrong PIN, then the dialog cancelled: nothing is remembered for later signings.
    WipeText(RememberedPIN);
    answer({u"999999"_qs});
    SignTextPromptPIN(Content, 0, signature);
    EXPECT_EQ(asked_, 2);
    EXPECT_TRUE(PINCancelled);
    EXPECT_EQ(signature, u"");
    EXPECT_EQ(RememberedPIN, u"");

    // A remembered PIN that fails (here the card is gone) is dropped, so the next signing asks.
    answer({Pin});
    SignTextPromptPIN(Content, 0, signature);
    ASSERT_EQ(RememberedPIN, Pin);
    useToken(u"NoSuchCard"_qs);
    SignTextWithPIN(Content, RememberedPIN, signature);
    EXPECT_EQ(signature, u"");
    EXPECT_EQ(RememberedPIN, u"");
}

TEST_F(CardSoftHsm, CancelledDialogGivesTheCancelCode)
{
    ScriptedUi ui;
    answer({});
    QString signature = u"left over"_qs;
    SignTextPromptPIN(Content, 0, signature);
    EXPECT_TRUE(PINCancelled);
    EXPECT_EQ(signature, u"");
    EXPECT_EQ(LastCardResult, CardCodeUserCancelled);
    EXPECT_EQ(resultHex(), u"8010006E");
    EXPECT_EQ(resultText(0), u"使用者已取消 PIN 碼輸入");
    EXPECT_EQ(resultText(1), u"The PIN entry was cancelled");
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(CardSoftHsm, NoLogOrDebugLineHoldsThePin)
{
    test::ProgramTree tree;
    QStringList debugLines;
    {
        test::DebugCapture debug;
        ScriptedUi ui;
        answer({u"987654"_qs, Pin});
        QString signature;
        SignTextPromptPIN(Content, 0, signature);
        SignTextWithPIN(Content, RememberedPIN, signature);
        EXPECT_FALSE(signature.isEmpty());
        EXPECT_EQ(ui.boxes.size(), 1);
        debugLines = debug.lines();
    }
    EXPECT_FALSE(debugLines.isEmpty()); // the error box's trace, at least
    for (const QString& line : debugLines) {
        EXPECT_FALSE(test::HoldsSecret(line, Pin)) << line.toStdString();
        EXPECT_FALSE(test::HoldsSecret(line, QStringLiteral("987654"))) << line.toStdString();
    }
    for (const QString& file : test::filesBelow(tree.root())) {
        const QByteArray bytes = test::readFile(file);
        EXPECT_FALSE(bytes.contains(Pin.toUtf8()) || bytes.contains("987654")) << file.toStdString();
    }
}

TEST(CardModule, TheBuiltInModuleLoads)
{
    // Debian's OpenSC module, for real cards: it loads and answers, whether or not a reader is there.
    Pkcs11Token token(QString::fromUtf8(settings::CardModulePath), QString::fromUtf8(settings::CardTokenLabel));
    QByteArray der;
    const CardStatus status = token.readCertificate(der);
    EXPECT_NE(status.code, CardCodeModuleNotLoaded) << settings::CardModulePath;
}
