/*
 * Signs text with a certificate card and reads the BAN from the card's certificate. Each card
 * operation makes its own token, from the installed factory or else through the PKCS#11 module,
 * and leaves its outcome in LastCardResult, from which the message functions build their text.
 * SignTextPromptPIN asks for the PIN and repeats SignTextWithPIN until it signs, the user cancels
 * or the card is locked. The shared state has no lock, so calls must not overlap between threads.
 */
#include "upload/card_client.h"

#include "crypto/base64.h"
#include "platform/secure_wipe.h"
#include "services/message_boxes.h"
#include "upload/card_signed_data.h"
#include "upload/pkcs11_token.h"

#include "kalbrin/build_settings.h"

namespace kalbrin {

// 0 means success. The next card operation overwrites it, so fetch the code or its message before
// starting another.
quint32 LastCardResult = 0;
QString RememberedPIN;
bool PINCancelled = false;

namespace {

// The built-in entry ahead of the card's own messages: code=Chinese|English.
constexpr char16_t BuiltInMessages[] = u"FFFF=使用者取消|User cancels";

CardTokenFactory& tokenFactory()
{
    static CardTokenFactory factory;
    return factory;
}

CardPinPrompt& pinPrompt()
{
    static CardPinPrompt prompt;
    return prompt;
}

std::unique_ptr<CardToken> makeToken()
{
    if (const CardTokenFactory& f = tokenFactory())
        return f();
    return std::make_unique<Pkcs11Token>(QString::fromUtf8(settings::CardModulePath),
                                         QString::fromUtf8(settings::CardTokenLabel));
}

// The certificate LoadCardCertificate keeps for GetCertBAN until ReleaseCardCertificate.
QByteArray& loadedCertificate()
{
    static QByteArray certificate;
    return certificate;
}

// Wipes the remembered PIN when the program ends, should nothing have done so before.
struct WipeAtExit {
    // Objects of one source file are destroyed in reverse order of definition, so RememberedPIN,
    // defined above, still exists here. This object must stay below it.
    ~WipeAtExit() { WipeText(RememberedPIN); }
} wipeAtExit;

void setBusy(bool busy)
{
    if (const auto& b = pinPrompt().busy)
        b(busy);
}

} // namespace

void SetCardTokenFactory(CardTokenFactory factory)
{
    tokenFactory() = std::move(factory);
}

void SetCardPinPrompt(CardPinPrompt prompt)
{
    pinPrompt() = std::move(prompt);
}

// The steps stop at the first failure and keep its code. After a failure the kept certificate is
// empty, which makes GetCertBAN return an empty text instead of a value from an earlier card.
void LoadCardCertificate()
{
    QByteArray& certificate = loadedCertificate();
    certificate.clear();
    try {
        const std::unique_ptr<CardToken> token = makeToken();
        CardStatus status = token->cardPresent();
        if (status.ok())
            status = token->readCertificate(certificate);
        if (status.ok() && !CertificateReadable(certificate))
            status = {CardCodeBadCertificate};
        LastCardResult = status.code;
        if (!status.ok())
            certificate.clear();
    } catch (...) {
        certificate.clear();
        LastCardResult = CardCodeModuleNotLoaded;
    }
}

void ReleaseCardCertificate()
{
    loadedCertificate().clear();
}

void GetCertBAN(QString& ban)
{
    ban.clear();
    const QByteArray& certificate = loadedCertificate();
    if (certificate.isEmpty())
        return;
    ban = CertificateSubjectValue(certificate, QString::fromUtf8(settings::CardBanSubjectAttribute));
}

void SignTextWithPIN(const QString& text, const QString& pin, QString& signature)
{
    LastCardResult = 0;
    signature.clear();
    QByteArray pinBytes = pin.toUtf8();
    // The guards stand outside the try block, so both buffers outlive the token that uses them and
    // are wiped on the exception path too.
    WipeOnExit wipePin(pinBytes);
    QByteArray content = text.toUtf8();
    WipeOnExit wipeContent(content);
    try {
        const std::unique_ptr<CardToken> token = makeToken();
        // The certificate that goes with the seal is the one whose key signs it.
        QByteArray certificate;
        CardStatus status = token->beginSigning(pinBytes, certificate);
        QByteArray signedData;
        if (status.ok())
            status = BuildSignedData(
                certificate, content,
                [&](const QByteArray& attributes, QByteArray& sig) { return token->signSha256Rsa(attributes, sig); },
                signedData);
        LastCardResult = status.code;
        if (status.ok())
            signature = TBase64::NewLineAfterColumn(TBase64::Encode(signedData, true), 76);
    } catch (...) {
        // A code already recorded says more than the general one, so it is kept; only an exception
        // with no failure recorded becomes CardCodeModuleNotLoaded.
        if (LastCardResult == 0)
            LastCardResult = CardCodeModuleNotLoaded;
    }
    if (LastCardResult != 0) {
        // No signature without success; and a PIN that failed is not used again unasked.
        signature.clear();
        // pin may refer to RememberedPIN itself, and the wipe then empties it too, so nothing may
        // read pin after this.
        if (!RememberedPIN.isEmpty() && pin == RememberedPIN)
            WipeText(RememberedPIN);
    }
}

void SignTextPromptPIN(const QString& text, int language, QString& signature)
{
    PINCancelled = false;
    signature.clear();
    bool busy = false;
    try {
        while (!PINCancelled) {
            QString typed;
            struct WipeTyped {
                QString& t;
                ~WipeTyped() { WipeText(t); }
            } wipeTyped{typed};
            const CardPinPrompt& prompt = pinPrompt();
            // Without an installed prompt the call ends as if the user had cancelled.
            if (!prompt.ask || !prompt.ask(language, typed)) {
                PINCancelled = true;
                LastCardResult = CardCodeUserCancelled;
                break;
            }
            setBusy(busy = true);
            SignTextWithPIN(text, typed, signature);
            setBusy(busy = false);
            if (LastCardResult == 0) {
                // Remembered only once it has signed: later signings of the run reuse it.
                WipeText(RememberedPIN);
                // Moved, not copied, so typed no longer shares the text when wipeTyped clears it
                // at the end of the scope.
                RememberedPIN = std::move(typed);
                return;
            }
            QString hex;
            QString message;
            GetLastResultHex(hex);
            GetLastResultText(0, message);
            ShowMessageBox(u'[' + hex + u']' + message, QStringLiteral("憑證錯誤"), MB_OK);
            // Each try spends one of a card's few: a locked card is not tried again.
            if (CardResultOf(LastCardResult) == CardResult::Locked)
                break;
        }
    } catch (...) {
        signature.clear();
    }
    // Still true only if an exception came between the two setBusy calls; without this the busy
    // display would stay on.
    if (busy)
        setBusy(false);
}

void GetLastResultHex(QString& text)
{
    text = QString::number(LastCardResult, 16).toUpper();
}

// Leaves text untouched when the last result is 0. For code FFFF the built-in entry is cut after
// "=" and split at "|": language 0 gets "使用者取消", any other "User cancels". Without a built-in text
// CardMessage is asked, and if that knows none either, the code is put in front, as in "[6A82]".
void GetLastResultText(int language, QString& text)
{
    if (LastCardResult == 0)
        return;
    const QString hex = QString::number(LastCardResult, 16).toUpper();
    const QString entry = QString::fromUtf16(BuiltInMessages);
    QString message;
    if (entry.contains(hex))
        message = entry.mid(entry.indexOf(u'=') + 1);
    if (!message.isEmpty()) {
        const qsizetype bar = message.indexOf(u'|');
        if (language == 0)
            message = bar >= 0 ? message.left(bar) : message.left(300);
        else
            message = bar >= 0 ? message.mid(bar + 1) : QString();
    }
    if (message.isEmpty())
        message = CardMessage(LastCardResult, language);
    if (message.isEmpty() || message == u"Unknown Error Message")
        message = u'[' + hex + u']' + message;
    text = message;
}

QString GetCardBAN()
{
    QString ban;
    LoadCardCertificate();
    GetCertBAN(ban);
    // Empty after a failed load, but also when a readable certificate lacks the subject value; the
    // code shown is then 0.
    if (ban.isEmpty()) {
        QString hex;
        QString message;
        GetLastResultHex(hex);
        GetLastResultText(0, message);
        ShowError(QStringLiteral("工商憑證驗證時,發生錯誤 : ") + hex + message);
    }
    ReleaseCardCertificate();
    return ban;
}

void FinalizeCardClient()
{
    ReleaseCardCertificate();
    WipeText(RememberedPIN);
}

} // namespace kalbrin
