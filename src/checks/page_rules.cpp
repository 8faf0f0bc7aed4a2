#include "checks/page_rules.h"

#include "checks/page_data_module.h"
#include "platform/delphi_text.h"
#include "records/struct_record.h"
#include "services/identity_numbers.h"
#include "services/roc_dates.h"
#include "services/text_helpers.h"

#include <array>
#include <optional>

namespace kalbrin {

bool IsBlankText(QStringView s)
{
    return DelphiTrim(s).isEmpty();
}

bool IsDigitChar(QChar c)
{
    return IsAsciiDigit(c);
}

bool IsDigitsOrDots(QStringView s)
{
    for (QChar c : s) {
        if (!IsDigitChar(c) && c != u'.')
            return false;
    }
    return true;
}

bool IsBadNumberText(QStringView s)
{
    const QString t = DelphiTrim(s);
    if (t.isEmpty())
        return false;
    QStringView rest(t);
    if (rest.startsWith(u'-'))
        rest = rest.mid(1);
    return !IsDigitsOrDots(rest);
}

bool HasNegativeDigitMark(QStringView s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'!' || (u >= u'J' && u <= u'R'))
            return true;
    }
    return false;
}

bool HasNonAsciiChar(QStringView s)
{
    for (QChar c : s) {
        if (c.unicode() > 127)
            return true;
    }
    return false;
}

namespace {

const QString kPrefix = QStringLiteral("　　　　　　　第 ");
const QString kCrLf = QStringLiteral("\r\n");
const QString kFormatLine = QStringLiteral(" 行  ");
const QString kRuleLine = QStringLiteral(" 行　　");
const QString kNoWide = QStringLiteral(" 格式錯誤(不可有全型或中文字)");
const QString kNotNumber = QStringLiteral(" 格式錯誤(應為數字)");
const QString kNotYesNo = QStringLiteral(" 格式錯誤(應為Y或N)");
const QString kUnissuedLabel = QStringLiteral("【未發行股票屬財產交易】：");

struct LabelledField {
    const char16_t* name;
    const char16_t* label;
};

constexpr std::array<LabelledField, 5> kSummaryNumbers{{
    {u"A_3", u"【每   股    面   額】："},
    {u"A_4", u"【  本年底每股淨額  】："},
    {u"A_5", u"【資   產    總   額】："},
    {u"A_6", u"【負   債    總   額】："},
    {u"A_7", u"【已  發  行  股  數】："},
}};

constexpr std::array<LabelledField, 4> kDetailNumbers{{
    {u"A_12", u"【成交單價】："},
    {u"A_13", u"【轉讓股數】："},
    {u"A_14", u"【成交總金額】："},
    {u"A_17", u"【證券交易稅】："},
}};

constexpr std::array<LabelledField, 11> kDetailNarrow{{
    {u"A_2", u"【統一編號】："},
    {u"A_3", u"【證號註記】："},
    {u"A_4", u"【出讓人居住地國或地區代碼】："},
    {u"A_5", u"【出讓人稅務識別碼】："},
    {u"A_7", u"【統一編號】："},
    {u"A_8", u"【證號註記】："},
    {u"A_9", u"【受讓人居住地國或地區代碼】："},
    {u"A_10", u"【受讓人稅務識別碼】："},
    {u"A_11", u"【轉讓日期】："},
    {u"A_15", u"【受讓原因代號】："},
    {u"A_18", u"【未發行股票屬財產交易】："},
}};

TXField* field(TStructRecord* layout, const char16_t* name)
{
    return &layout->FieldByName(QStringView(name));
}

// One line of the format text (code 1214): prefix, line number, " 行  ", label, value, suffix, CR LF.
void formatLine(QString& out, const QString& line, QStringView label, QStringView value, QStringView suffix = {})
{
    out += kPrefix;
    out += line;
    out += kFormatLine;
    out += label;
    out += value;
    out += suffix;
    out += kCrLf;
}

// One line of a rule text: CR LF, prefix, line number, " 行　　", then the caller's text.
void ruleLineStart(QString& out, const QString& line)
{
    out += kCrLf;
    out += kPrefix;
    out += line;
    out += kRuleLine;
}

void numberTests(QString& out, const QString& line, QStringView label, const QString& v, QStringView badSuffix)
{
    if (IsBadNumberText(v))
        formatLine(out, line, label, v, badSuffix);
    if (HasNegativeDigitMark(v))
        formatLine(out, line, label, v);
    if (HasNonAsciiChar(v))
        formatLine(out, line, label, v, kNoWide);
}

// The detail loop runs over every record of a declaration, so its tests look at the field's UTF-8
// bytes first: "|", blanks, digits, "-", "." and the letters tested are ASCII and stand for
// themselves, and a character above 127 is a byte above 127. Texts are only made for a line.
bool bytesAreDigitsOrDots(QByteArrayView b)
{
    for (char c : b) {
        if (!(c >= '0' && c <= '9') && c != '.')
            return false;
    }
    return true;
}

QByteArrayView trimmedBytes(QByteArrayView b)
{
    qsizetype start = 0;
    qsizetype end = b.size();
    while (start < end && static_cast<unsigned char>(b[start]) <= 0x20)
        ++start;
    while (end > start && static_cast<unsigned char>(b[end - 1]) <= 0x20)
        --end;
    return b.sliced(start, end - start);
}

bool badNumberBytes(QByteArrayView b)
{
    QByteArrayView t = trimmedBytes(b);
    if (t.isEmpty())
        return false;
    if (t.front() == '-')
        t = t.sliced(1);
    return !bytesAreDigitsOrDots(t);
}

// Digits and "." only, then the padding blanks: a value that passes all three number tests.
bool plainNumberBytes(QByteArrayView b)
{
    qsizetype i = 0;
    while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == '.'))
        ++i;
    while (i < b.size() && b[i] == ' ')
        ++i;
    return i == b.size();
}

bool negativeMarkBytes(QByteArrayView b)
{
    for (char c : b) {
        if (c == '!' || (c >= 'J' && c <= 'R'))
            return true;
    }
    return false;
}

bool nonAsciiBytes(QByteArrayView b)
{
    for (char c : b) {
        if (static_cast<unsigned char>(c) > 127)
            return true;
    }
    return false;
}

// The field's number (AsNumber), taken straight from a value that is one digit or begins with a
// digit other than 0 when only "is it zero" matters; the field itself answers every other case.
qint64 digitOrNumber(const TXField& f, QByteArrayView b)
{
    if (b.size() >= 1 && b[0] >= '0' && b[0] <= '9' && (b.size() == 1 || b[1] == ' ') && trimmedBytes(b).size() == 1)
        return b[0] - '0';
    return f.AsNumber();
}

bool isZero(const TXField& f, QByteArrayView b)
{
    if (!b.isEmpty() && b[0] >= '1' && b[0] <= '9')
        return false;
    return f.AsNumber() == 0;
}

// The value of a field as one of the detail loop's tests reads it: its bytes as stored, without
// a copy, when the layout holds a compact record; otherwise the field's own (padded) bytes. The
// tests that take it give one answer for a value with or without its padding blanks.
class DetailValues {
public:
    explicit DetailValues(const TStructRecord& layout) : held_(layout.CurrentHeldValues()) {}
    QByteArrayView bytes(const TXField& f) const { return held_ ? held_->value(f.FieldIndex()) : f.BytesView(); }
    bool isAscii(const TXField& f) const { return held_ ? held_->isAscii(f.FieldIndex()) : f.IsAscii(); }

private:
    std::optional<HeldValues> held_;
};

// The value padded on the right with blanks to the field's length (AsString), as UTF-16 in the
// caller's buffer: an ASCII value is widened in place, so a value read on every line costs no
// allocation.
QStringView paddedText(const DetailValues& values, const TXField& f, QString& buffer)
{
    if (!values.isAscii(f)) {
        buffer = f.AsString();
        return buffer;
    }
    const QByteArrayView b = values.bytes(f);
    const qsizetype size = std::max<qsizetype>(b.size(), f.DataLen());
    buffer.resize(size);
    QChar* const d = buffer.data();
    for (qsizetype i = 0; i < b.size(); ++i)
        d[i] = QLatin1Char(b[i]);
    for (qsizetype i = b.size(); i < size; ++i)
        d[i] = u' ';
    return buffer;
}

// The value padded to the field's length is the ASCII text lit.
bool paddedIs(QByteArrayView value, int length, QByteArrayView lit)
{
    if (!lit.startsWith(value) || lit.size() != std::max<qsizetype>(value.size(), length))
        return false;
    for (qsizetype i = value.size(); i < lit.size(); ++i) {
        if (lit[i] != ' ')
            return false;
    }
    return true;
}

// Rules 1201 and 1202: the identifier with its marker read as a number; an empty one is allowed.
template <typename LineText>
void idRule(QString& out, const LineText& lineText, const QString& who, const DetailValues& values, const TXField& id,
            const TXField& mark, QString& buffer)
{
    const QStringView value = paddedText(values, id, buffer);
    if (!IsBadIdNo(value, true, digitOrNumber(mark, values.bytes(mark))))
        return;
    ruleLineStart(out, lineText());
    out += who;
    out += DelphiFormat(
        u"\r\n%13s 統一編號或身分證統一編號: %13s 證號註記:%2s",
        {QStringLiteral(" "), QStringLiteral("〔") + value.toString() + QStringLiteral("〕"), mark.AsString()});
}

bool isYesOrNo(const QString& v)
{
    return v == QStringLiteral("Y") || v == QStringLiteral("N");
}

} // namespace

void TQEL_PAGE120::SetData(TStructRecord* Page12C1, TStructRecord* Page12C2)
{
    FPage12C1 = Page12C1;
    FPage12C2 = Page12C2;
    FDetailCount = Page12C2 ? Page12C2->Count() : 0;
}

QString TQEL_PAGE120::FieldByName(const QString& aName) const
{
    return FPage12C1->FieldByName(aName).AsString();
}

void TQEL_PAGE120::Verify()
{
    QString t1201, t1202, t1203, t1204, t1205, t1206, t1211, t1214, t1216;

    // The summary card is read as its fields stand after loading.
    if (FPage12C1->Count() > 0 && FPage12C1->FieldByName(u"R_03").AsString() != QStringLiteral("A000")) {
        const QString line = FPage12C1->FieldByName(u"FromLineNo").AsString();
        for (const LabelledField& f : kSummaryNumbers)
            numberTests(t1214, line, f.label, field(FPage12C1, f.name)->AsString(), {});
        const QString issue = field(FPage12C1, u"A_1")->AsString();
        if (!isYesOrNo(issue))
            formatLine(t1214, line, u"【發行代號】：", issue, kNotYesNo);
        const QString version = field(FPage12C1, u"A_8")->AsString();
        if (!IsDigitsOrDots(version)) {
            t1214 += kPrefix;
            t1214 += line;
            t1214 += QStringLiteral(" 行  申報公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報表年度︰【");
            t1214 += version;
            t1214 += QStringLiteral("】");
            t1214 += kCrLf;
        }
    }

    if (FPage12C1->Count() == 0)
        t1211 = kCrLf + QStringLiteral("　　　　　　　無流水號0000000資料（缺02卡資料）。");
    if (FPage12C2->Count() == 0)
        t1216 = kCrLf + QStringLiteral("　　　　　　　缺03卡資料。");

    // Field objects stay the same while the cursor moves; look them up once.
    TStructRecord* d = FPage12C2;
    TXField* lineNo = &d->FieldByName(u"FromLineNo");
    std::array<TXField*, kDetailNumbers.size()> numbers{};
    for (std::size_t i = 0; i < kDetailNumbers.size(); ++i)
        numbers[i] = field(d, kDetailNumbers[i].name);
    std::array<TXField*, kDetailNarrow.size()> narrow{};
    for (std::size_t i = 0; i < kDetailNarrow.size(); ++i)
        narrow[i] = field(d, kDetailNarrow[i].name);
    TXField* a2 = field(d, u"A_2");
    TXField* a3 = field(d, u"A_3");
    TXField* a7 = field(d, u"A_7");
    TXField* a8 = field(d, u"A_8");
    TXField* a11 = field(d, u"A_11");
    TXField* a13 = field(d, u"A_13");
    TXField* a14 = field(d, u"A_14");
    TXField* a15 = field(d, u"A_15");
    TXField* a18 = field(d, u"A_18");
    const QString giver = QStringLiteral("出讓人【統一編號或身分證統一編號】有誤");
    const QString taker = QStringLiteral("受讓人【統一編號或身分證統一編號】有誤");
    QString text; // a field's text, for the tests that read one

    d->First();
    while (!d->Eof()) {
        // The line number as text, made once it is needed.
        QString line;
        const auto lineText = [&line, lineNo]() -> const QString& {
            if (line.isNull())
                line = lineNo->AsString();
            return line;
        };
        const DetailValues values(*d);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const QByteArrayView b = values.bytes(*numbers[i]);
            if (!plainNumberBytes(b) && (badNumberBytes(b) || negativeMarkBytes(b) || nonAsciiBytes(b)))
                numberTests(t1214, lineText(), kDetailNumbers[i].label, numbers[i]->AsString(), kNotNumber);
        }
        for (std::size_t i = 0; i < narrow.size(); ++i) {
            if (values.isAscii(*narrow[i]))
                continue;
            const QString v = DelphiTrim(narrow[i]->AsString());
            if (HasNonAsciiChar(v))
                formatLine(t1214, lineText(), kDetailNarrow[i].label, v, kNoWide);
        }
        const QByteArrayView unissued = values.bytes(*a18);
        if (!paddedIs(unissued, a18->DataLen(), "Y") && !paddedIs(unissued, a18->DataLen(), "N"))
            formatLine(t1214, lineText(), kUnissuedLabel, a18->AsString(), kNotYesNo);

        idRule(t1201, lineText, giver, values, *a2, *a3, text);
        idRule(t1202, lineText, taker, values, *a7, *a8, text);

        const QByteArrayView reasonBytes = values.bytes(*a15);
        const qint64 reasonNumber = digitOrNumber(*a15, reasonBytes);
        if (!paddedIs(reasonBytes, a15->DataLen(), "5")) {
            const QStringView date = paddedText(values, *a11, text);
            if (!IsValidRocYmd(date)) {
                ruleLineStart(t1203, lineText());
                t1203 += QStringLiteral("【轉讓日期】有誤︰【") + date.toString() + QStringLiteral("】");
            }
        }
        if (reasonNumber == 1 && isZero(*a14, values.bytes(*a14))) {
            ruleLineStart(t1204, lineText());
            t1204 += QStringLiteral("【成交總金額】為0或空白︰【") + FormatAmountText(0) + QStringLiteral("】");
        }
        if (isZero(*a13, values.bytes(*a13))) {
            ruleLineStart(t1205, lineText());
            t1205 += QStringLiteral("【轉讓股數】為0或空白︰【") + a13->AsString() + QStringLiteral("】");
        }
        if (reasonNumber < 1 || reasonNumber > 6) {
            ruleLineStart(t1206, lineText());
            t1206 += QStringLiteral("【轉讓原因】空白或代號非1.2.3.4.5.6︰【") + a15->AsString() + QStringLiteral("】");
        }
        d->Next();
    }

    const QString ruleFrame = QStringLiteral("\r\n　　　　　　　           ");
    const QString tail = QStringLiteral("\r\n\r\n");
    const auto add = [this, &ruleFrame, &tail](const char16_t* code, const QString& text) {
        if (text.isEmpty())
            return;
        const QString c = QString::fromUtf16(code);
        const QString detail = c == QStringLiteral("1214") ? kCrLf + text + tail : ruleFrame + text + tail;
        FError.Add(QStringLiteral(" 《") + c + QStringLiteral("》 "), GetErrorText(c), detail);
    };
    add(u"1201", t1201);
    add(u"1202", t1202);
    add(u"1203", t1203);
    add(u"1204", t1204);
    add(u"1205", t1205);
    add(u"1206", t1206);
    add(u"1211", t1211);
    add(u"1214", t1214);
    add(u"1216", t1216);
}

} // namespace kalbrin
