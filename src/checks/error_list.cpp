/*
 * Gathers error entries in order of arrival, wraps long messages and renders the list as one
 * CR-separated text. Add takes the bare code out of an id and looks it up with IsFatalErrorCode,
 * which reads the global page data module and answers false while there is none, so that module
 * must exist before entries are added. InportError sorts another list's codes and passes the
 * blocking ones through Add.
 */
#include "checks/error_list.h"

#include "checks/page_data_module.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"

namespace kalbrin {

namespace {

constexpr qsizetype kWrapWidth = 500;

// The wrap test looks at the low byte of each UTF-16 unit, as the list always has.
bool lowByteIsLead(char16_t c)
{
    // U+4E8C has the low byte 0x8C and counts as a lead; U+4E00 (0x00) does not.
    const unsigned low = c & 0xFFu;
    return low >= 0x81 && low <= 0xFE;
}

void checkIndex(int index, std::size_t size)
{
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        throw Exception(DelphiFormat(u"List index out of bounds (%d)", {qint64(index)}));
}

} // namespace

TError::TError() = default;
TError::~TError() = default;

QString TError::GetStringId(const QString& str)
{
    const qsizetype open = str.indexOf(QStringLiteral(" 《"));
    const qsizetype close = str.indexOf(QStringLiteral("》"));
    if (open < 0 || close < 0)
        return DelphiTrim(str);
    if (close < open)
        return QString();
    // For " 《1201》 " open is 0 and close is 6, so mid(2, 4) gives "1201".
    return str.mid(open + 2, close - open - 2);
}

QString TError::WrapMessage(const QString& text)
{
    if (text.size() <= kWrapWidth)
        return text;
    QString out;
    out.reserve(text.size() + text.size() / kWrapWidth * 16 + 16);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype pos = 0;
    bool first = true;
    while (pos < text.size()) {
        // 1100 characters without leads give pieces of 500, 500 and 100; a piece that would end in
        // a lead takes 499, and that character opens the next.
        qsizetype take = std::min(kWrapWidth, text.size() - pos);
        // Walk the piece pair by pair; a walk that steps past its end took the first half of a
        // pair as the piece's last character.
        qsizetype i = 0;
        while (i < take)
            i += lowByteIsLead(units[pos + i]) ? 2 : 1;
        const bool endsInLead = i > take;
        // A piece of one character cannot give its character away: that would never end.
        if (endsInLead && take > 1)
            --take;
        if (!first)
            out += QString(13, u' ');
        out += QStringView(text).mid(pos, take);
        out += u'\r';
        pos += take;
        first = false;
    }
    return out;
}

void TError::Clear()
{
    while (!FList.empty())
        FList.pop_back();
    FFatalError = false;
}

void TError::Add(const QString& ID, const QString& Msg, const QString& Dtl)
{
    // Done before the duplicate test, so a blocking code raises the flag even when its entry is
    // then dropped.
    if (IsFatalErrorCode(GetStringId(ID)))
        FFatalError = true;
    if (!FCanDuplicate) {
        for (const auto& entry : FList) {
            if (entry->Err_ID == ID)
                return;
        }
    }
    auto entry = std::make_unique<TErrMsgData>();
    entry->Err_ID = ID == QStringLiteral(" 《02##》 ") ? QStringLiteral(" 《0205》 ") : ID;
    entry->Err_Msg = WrapMessage(Msg);
    entry->Err_Dtl = Dtl;
    FList.push_back(std::move(entry));
}

void TError::InportError(const TError& Errors)
{
    for (const auto& entry : Errors.FList) {
        const QString code = GetStringId(entry->Err_ID);
        if (IsFatalErrorCode(code)) {
            Add(entry->Err_ID, entry->Err_Msg, entry->Err_Dtl);
            FErrorListN.append(code);
        } else {
            FErrorListY.append(code);
            FFatalError = true;
        }
    }
}

QString TError::ComposeErrorStr() const
{
    QString out;
    for (std::size_t i = 0; i < FList.size(); ++i) {
        const TErrMsgData& e = *FList[i];
        if (i == 0)
            out += u' ';
        out += e.Err_ID;
        out += QStringLiteral("  ");
        out += e.Err_Msg;
        out += u'\r';
        out += e.Err_Dtl;
        out += u'\r';
    }
    return out;
}

// The list keeps ownership: the pointer is valid until Clear or the end of the list.
PErrMsgData TError::GetErrorMsg(int index) const
{
    checkIndex(index, FList.size());
    return FList[static_cast<std::size_t>(index)].get();
}

// Overwrites the entry in place, so a pointer from GetErrorMsg sees the new values; the message is
// stored unwrapped and FFatalError stays as it was.
void TError::SetErrorMsg(int index, const TErrMsgData& data)
{
    checkIndex(index, FList.size());
    *FList[static_cast<std::size_t>(index)] = data;
}

} // namespace kalbrin
