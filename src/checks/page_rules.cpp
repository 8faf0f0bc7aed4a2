#include "checks/page_rules.h"

#include "checks/page_data_module.h"
#include "platform/delphi_text.h"
#include "platform/processors.h"
#include "records/struct_record.h"
#include "records/utf8_text.h"
#include "services/identity_numbers.h"
#include "services/roc_dates.h"
#include "services/text_helpers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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

// The number a value starts with; the usual one-character value is read at once.
qint64 numberOf(QByteArrayView b)
{
    if (b.size() == 1)
        return b[0] >= '0' && b[0] <= '9' ? b[0] - '0' : 0;
    return LeadingNumber(b);
}

bool isZero(QByteArrayView b)
{
    // A value that starts with a digit other than 0 is no zero, whatever follows.
    return !(!b.isEmpty() && b[0] >= '1' && b[0] <= '9') && numberOf(b) == 0;
}

// The value of a field as the detail tests read it: its bytes as stored, without a copy, when the
// layout holds a compact record; otherwise the field's own (padded) bytes. The tests that take it
// give one answer for a value with or without its padding blanks.
class DetailValues {
public:
    explicit DetailValues(std::optional<HeldValues> held) : held_(held) {}
    QByteArrayView bytes(const TXField& f) const { return held_ ? held_->value(f.FieldIndex()) : f.BytesView(); }
    bool isAscii(const TXField& f) const { return held_ ? held_->isAscii(f.FieldIndex()) : f.IsAscii(); }

private:
    std::optional<HeldValues> held_;
};

// The values of a record split ahead (RecordStore::splitValues: where each value ends, the top
// bit set for a value with a byte above 127), read as DetailValues reads a stored one.
class SplitValues {
public:
    explicit SplitValues(const RecordSplit& split) : split_(split) {}
    QByteArrayView bytes(const TXField& f) const
    {
        const int i = f.FieldIndex();
        if (i < 0 || i >= split_.shape.fieldCount)
            return {};
        const unsigned begin = i > 0 ? split_.ends[i - 1] & ~kNonAscii : 0u;
        const unsigned end = split_.ends[i] & ~kNonAscii;
        return QByteArrayView(split_.values + begin, qsizetype(end - begin));
    }
    bool isAscii(const TXField& f) const
    {
        const int i = f.FieldIndex();
        return i < 0 || i >= split_.shape.fieldCount || (split_.ends[i] & kNonAscii) == 0;
    }

private:
    static constexpr quint16 kNonAscii = 0x8000;
    const RecordSplit& split_;
};

// Where the detail tests widen a value: the usual short value on the stack, a longer one in a
// string kept for the next, so a value read on every line costs no allocation.
struct WideBuffer {
    char16_t small[64];
    QString large;
    char16_t* take(qsizetype size)
    {
        if (size <= qsizetype(std::size(small)))
            return small;
        large.resize(size);
        return reinterpret_cast<char16_t*>(large.data());
    }
};

// An ASCII value padded on the right with blanks to the field's length (its AsString), widened
// into the buffer; nullopt for a value with other characters.
template <class Values>
std::optional<QStringView> paddedAscii(const Values& values, const TXField& f, WideBuffer& buffer)
{
    if (!values.isAscii(f))
        return std::nullopt;
    const QByteArrayView b = values.bytes(f);
    const qsizetype size = std::max<qsizetype>(b.size(), f.DataLen());
    char16_t* const d = buffer.take(size);
    for (qsizetype i = 0; i < b.size(); ++i)
        d[i] = char16_t(static_cast<unsigned char>(b[i]));
    for (qsizetype i = b.size(); i < size; ++i)
        d[i] = u' ';
    return QStringView(d, size);
}

// The value padded to the field's length is the ASCII text lit.
bool paddedIs(QByteArrayView value, int length, QByteArrayView lit)
{
    if (value.size() > lit.size() || lit.size() != std::max<qsizetype>(value.size(), length))
        return false;
    for (qsizetype i = 0; i < lit.size(); ++i) {
        if (lit[i] != (i < value.size() ? value[i] : ' '))
            return false;
    }
    return true;
}

// The detail layout's fields the tests read, looked up once: field objects stay the same while
// the cursor moves.
struct DetailFields {
    explicit DetailFields(TStructRecord* d)
        : lineNo(field(d, u"FromLineNo")), a2(field(d, u"A_2")), a3(field(d, u"A_3")), a7(field(d, u"A_7")),
          a8(field(d, u"A_8")), a11(field(d, u"A_11")), a13(field(d, u"A_13")), a14(field(d, u"A_14")),
          a15(field(d, u"A_15")), a18(field(d, u"A_18"))
    {
        for (std::size_t i = 0; i < kDetailNumbers.size(); ++i)
            numbers[i] = field(d, kDetailNumbers[i].name);
        for (std::size_t i = 0; i < kDetailNarrow.size(); ++i)
            narrow[i] = field(d, kDetailNarrow[i].name);
    }
    TXField *lineNo, *a2, *a3, *a7, *a8, *a11, *a13, *a14, *a15, *a18;
    std::array<TXField*, kDetailNumbers.size()> numbers{};
    std::array<TXField*, kDetailNarrow.size()> narrow{};
};

// The texts the detail tests add to, one per rule.
struct DetailTexts {
    QString t1201, t1202, t1203, t1204, t1205, t1206, t1214;
};

const QString kGiver = QStringLiteral("出讓人【統一編號或身分證統一編號】有誤");
const QString kTaker = QStringLiteral("受讓人【統一編號或身分證統一編號】有誤");

// The tests of one detail record. In full (texts given), every finding adds its line to its rule's
// text, reading the fields at the cursor for it. As a probe (no texts), only the record's values
// are read: the answer is false once a test may fail or cannot be told from the bytes alone, so
// that the record is tested in full; true means the record passes every test. In full the
// answer means nothing.
template <class Values>
bool testDetail(const Values& values, const DetailFields& f, WideBuffer& buffer, DetailTexts* texts)
{
    QString line; // the line number as text, made once it is needed
    const auto lineText = [&line, &f]() -> const QString& {
        if (line.isNull())
            line = f.lineNo->AsString();
        return line;
    };
    // The padded text of a value; in full, a value with other characters than ASCII comes from its
    // field.
    const auto padded = [&](const TXField& field) -> std::optional<QStringView> {
        if (const std::optional<QStringView> ascii = paddedAscii(values, field, buffer))
            return ascii;
        if (!texts)
            return std::nullopt;
        buffer.large = field.AsString();
        return QStringView(buffer.large);
    };

    for (std::size_t i = 0; i < f.numbers.size(); ++i) {
        const QByteArrayView b = values.bytes(*f.numbers[i]);
        if (!plainNumberBytes(b) && (badNumberBytes(b) || negativeMarkBytes(b) || !utf8::isAscii(b))) {
            if (!texts)
                return false;
            numberTests(texts->t1214, lineText(), kDetailNumbers[i].label, f.numbers[i]->AsString(), kNotNumber);
        }
    }
    for (std::size_t i = 0; i < f.narrow.size(); ++i) {
        if (values.isAscii(*f.narrow[i]))
            continue;
        if (!texts)
            return false;
        const QString v = DelphiTrim(f.narrow[i]->AsString());
        if (HasNonAsciiChar(v))
            formatLine(texts->t1214, lineText(), kDetailNarrow[i].label, v, kNoWide);
    }
    const QByteArrayView unissued = values.bytes(*f.a18);
    if (!paddedIs(unissued, f.a18->DataLen(), "Y") && !paddedIs(unissued, f.a18->DataLen(), "N")) {
        if (!texts)
            return false;
        formatLine(texts->t1214, lineText(), kUnissuedLabel, f.a18->AsString(), kNotYesNo);
    }

    // Rules 1201 and 1202: the identifier with its marker read as a number; an empty one is allowed.
    const auto idRule = [&](QString* out, const QString& who, const TXField& id, const TXField& mark) {
        const std::optional<QStringView> value = padded(id);
        if (!value)
            return false;
        if (!IsBadIdNo(*value, true, numberOf(values.bytes(mark))))
            return true;
        if (!out)
            return false;
        ruleLineStart(*out, lineText());
        *out += who;
        *out += DelphiFormat(
            u"\r\n%13s 統一編號或身分證統一編號: %13s 證號註記:%2s",
            {QStringLiteral(" "), QStringLiteral("〔") + value->toString() + QStringLiteral("〕"), mark.AsString()});
        return false;
    };
    if (!idRule(texts ? &texts->t1201 : nullptr, kGiver, *f.a2, *f.a3) && !texts)
        return false;
    if (!idRule(texts ? &texts->t1202 : nullptr, kTaker, *f.a7, *f.a8) && !texts)
        return false;

    const QByteArrayView reason = values.bytes(*f.a15);
    const qint64 reasonNumber = numberOf(reason);
    if (!paddedIs(reason, f.a15->DataLen(), "5")) {
        const std::optional<QStringView> date = padded(*f.a11);
        if (!date || !IsValidRocYmd(*date)) {
            if (!texts)
                return false;
            ruleLineStart(texts->t1203, lineText());
            texts->t1203 += QStringLiteral("【轉讓日期】有誤︰【") + date->toString() + QStringLiteral("】");
        }
    }
    if (reasonNumber == 1 && isZero(values.bytes(*f.a14))) {
        if (!texts)
            return false;
        ruleLineStart(texts->t1204, lineText());
        texts->t1204 += QStringLiteral("【成交總金額】為0或空白︰【") + FormatAmountText(0) + QStringLiteral("】");
    }
    if (isZero(values.bytes(*f.a13))) {
        if (!texts)
            return false;
        ruleLineStart(texts->t1205, lineText());
        texts->t1205 += QStringLiteral("【轉讓股數】為0或空白︰【") + f.a13->AsString() + QStringLiteral("】");
    }
    if (reasonNumber < 1 || reasonNumber > 6) {
        if (!texts)
            return false;
        ruleLineStart(texts->t1206, lineText());
        texts->t1206 +=
            QStringLiteral("【轉讓原因】空白或代號非1.2.3.4.5.6︰【") + f.a15->AsString() + QStringLiteral("】");
    }
    return true;
}

bool isYesOrNo(const QString& v)
{
    return v == QStringLiteral("Y") || v == QStringLiteral("N");
}

} // namespace

struct DetailSplitProbe::State {
    explicit State(TStructRecord& d) : fields(&d), shape(d.CompactShape()) {}
    const DetailFields fields;
    const SplitShape shape;
};

DetailSplitProbe::DetailSplitProbe(TStructRecord& details) : state_(std::make_unique<State>(details)) {}

DetailSplitProbe::~DetailSplitProbe() = default;

bool DetailSplitProbe::Passes(const RecordSplit& split) const
{
    const State& s = *state_;
    if (split.valuesSize < 0 || split.shape.fieldCount != s.shape.fieldCount ||
        split.shape.lineValue != s.shape.lineValue)
        return false;
    thread_local WideBuffer buffer;
    return testDetail(SplitValues(split), s.fields, buffer, nullptr);
}

std::vector<char> ProbeDetailRecords(TStructRecord& details, const std::atomic<bool>* stop)
{
    const TStructRecord& d = details;
    const DetailFields fields(&details);
    const int count = d.Count();
    constexpr int kSlice = 16384;
    // Every entry starts as "test in full", so a slice no thread reached is still tested.
    std::vector<char> needed(size_t(count), 1);
    std::atomic<int> next{0};
    const auto probe = [&] {
        WideBuffer buffer;
        for (;;) {
            const int from = next.fetch_add(kSlice);
            if (from >= count || (stop && stop->load(std::memory_order_relaxed)))
                return;
            const int to = std::min(count, from + kSlice);
            for (int i = from; i < to; ++i) {
                const std::optional<HeldValues> held = d.StoredValues(i);
                needed[size_t(i)] = !held || !testDetail(DetailValues(held), fields, buffer, nullptr);
            }
        }
    };
    const int threads = std::clamp(UsableProcessors(), 1, 16);
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < std::min(threads, count / kSlice); ++t)
            helpers.emplace_back(probe);
    } catch (const std::system_error&) {
        // Fewer threads: the slices are shared out among those there are.
    }
    probe();
    for (std::thread& t : helpers)
        t.join();
    return needed;
}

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

    TStructRecord* d = FPage12C2;
    const std::vector<char> toTest = FProbed.size() == size_t(d->Count()) ? std::move(FProbed) : ProbeDetailRecords(*d);
    const DetailFields fields(d);
    FProbed.clear();
    DetailTexts texts;
    WideBuffer buffer; // a field's text, for the tests that read one
    // Only the records that need it are visited; the cursor ends past the last record, as a walk
    // with Next leaves it.
    d->First();
    const int count = d->Count();
    for (int i = 0; i < count; ++i) {
        if (!toTest[size_t(i)])
            continue;
        d->MoveTo(i + 1);
        testDetail(DetailValues(d->CurrentHeldValues()), fields, buffer, &texts);
    }
    if (count > 0) {
        d->MoveTo(count);
        d->Next();
    }
    t1201 = std::move(texts.t1201);
    t1202 = std::move(texts.t1202);
    t1203 = std::move(texts.t1203);
    t1204 = std::move(texts.t1204);
    t1205 = std::move(texts.t1205);
    t1206 = std::move(texts.t1206);
    t1214 += texts.t1214;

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
