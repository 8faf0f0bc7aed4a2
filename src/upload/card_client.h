#pragma once

#include "upload/card_token.h"

#include <QString>

#include <functional>
#include <memory>

namespace kalbrin {

// The certificate card as the program uses it: its certificate and business number, signing a
// text under a PIN, and the messages for its result codes. Main thread only; nothing here raises.

// The last result code: the token's, CardCodeNoCertificate or CardCodeNoKey of ours, or
// CardCodeUserCancelled after the PIN dialog was cancelled. 0 is success.
extern quint32 LastCardResult;
// The PIN of the run's last successful signing; emptied (wiped) when a signing with it fails
// and at the program's end.
extern QString RememberedPIN;
// True after the PIN dialog was cancelled.
extern bool PINCancelled;

// Makes the token for one operation; tests install a fake or a test token (empty: the PKCS #11
// module and token label of the build settings).
using CardTokenFactory = std::function<std::unique_ptr<CardToken>()>;
void SetCardTokenFactory(CardTokenFactory factory);

// How the PIN is asked for: the window layer installs its dialog. ask() fills the PIN and returns
// true when confirmed, false when cancelled; busy() shows and restores the wait cursor.
struct CardPinPrompt {
    std::function<bool(int language, QString& pin)> ask;
    std::function<void(bool busy)> busy;
};
void SetCardPinPrompt(CardPinPrompt prompt);

// Loads the card's certificate for GetCertBAN; the result is in LastCardResult.
void LoadCardCertificate();
void ReleaseCardCertificate();
// The business number of the loaded certificate's owner; empty on any failure.
void GetCertBAN(QString& ban);
// Signs the text (UTF-8) under the PIN: CMS SignedData with the text attached, in Base64 lines of
// 76 characters joined by CR LF. The signature is empty unless LastCardResult is 0.
void SignTextWithPIN(const QString& text, const QString& pin, QString& signature);
// Asks for the PIN and signs, asking again after each failure (shown in the box "憑證錯誤")
// until it signs, the dialog is cancelled, or the card is locked.
void SignTextPromptPIN(const QString& text, int language, QString& signature);
// LastCardResult in upper-case hexadecimal without leading zeros.
void GetLastResultHex(QString& text);
// The message for LastCardResult in language 0 (Chinese) or 1 (English); unchanged when it is 0.
void GetLastResultText(int language, QString& text);

// The business number on the card in the reader, or empty after an error box.
QString GetCardBAN();

// The end of the run: the remembered PIN is wiped and the loaded certificate released.
void FinalizeCardClient();

} // namespace kalbrin
