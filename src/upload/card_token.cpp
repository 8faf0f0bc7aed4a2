/*
 * Sorts raw result codes, from PKCS #11 and from the program's own range, into a few results and
 * gives each a Chinese or English text. The text lookup goes through the same classification and
 * looks at the raw code again only where one result covers several texts.
 */
#include "upload/card_token.h"

#include <p11-kit/pkcs11.h>

namespace kalbrin {

CardResult CardResultOf(quint32 code)
{
    switch (code) {
    case CKR_OK:
        return CardResult::Ok;
    case CardCodeUserCancelled:
    case CKR_FUNCTION_CANCELED:
        return CardResult::Cancelled;
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
        return CardResult::WrongPin;
    case CKR_PIN_LOCKED:
        return CardResult::Locked;
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_TOKEN_NOT_RECOGNIZED:
    case CKR_DEVICE_REMOVED:
    case CKR_SLOT_ID_INVALID:
        return CardResult::NoToken;
    case CardCodeNoCertificate:
    case CardCodeNoKey:
    case CKR_KEY_HANDLE_INVALID:
        return CardResult::NoKey;
    // Takes in unlisted codes as well as CardCodeModuleNotLoaded and CardCodeBadCertificate, which
    // CardMessage tells apart by the raw code.
    default:
        return CardResult::DeviceError;
    }
}

QString CardMessage(quint32 code, int language)
{
    // A language other than 0 gives English.
    const bool zh = language == 0;
    switch (CardResultOf(code)) {
    case CardResult::Ok:
        return zh ? u"作業成功"_qs : u"Success"_qs;
    case CardResult::Cancelled:
        return zh ? u"使用者已取消 PIN 碼輸入"_qs : u"The PIN entry was cancelled"_qs;
    case CardResult::WrongPin:
        return zh ? u"PIN 碼錯誤，請重新輸入"_qs : u"Wrong PIN, please enter it again"_qs;
    case CardResult::Locked:
        return zh ? u"卡片 PIN 碼已鎖定"_qs : u"The card's PIN is locked"_qs;
    case CardResult::NoToken:
        return zh ? u"讀卡機內沒有憑證卡片"_qs : u"No card in the reader"_qs;
    case CardResult::NoKey:
        // NoKey covers a missing certificate too, so the raw code picks the text.
        if (code == CardCodeNoCertificate)
            return zh ? u"卡片內沒有憑證"_qs : u"The card holds no certificate"_qs;
        return zh ? u"卡片內沒有簽章金鑰"_qs : u"The card holds no signing key"_qs;
    case CardResult::DeviceError:
        break;
    }
    if (code == CardCodeModuleNotLoaded)
        return zh ? u"無法載入讀卡元件"_qs : u"The card module cannot be loaded"_qs;
    if (code == CardCodeBadCertificate)
        return zh ? u"卡片憑證無法解讀"_qs : u"The card's certificate cannot be read"_qs;
    return u"Unknown Error Message"_qs;
}

} // namespace kalbrin
