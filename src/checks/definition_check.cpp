/*
 * Checks a file of "|"-separated lines against JSON definitions, hands the findings as text to a
 * callback and returns a result code. CheckMediaFileFormat takes lines from a ByteLineReader; each
 * is tested for valid UTF-8, cut into fields by LineSplitter and judged by DefinitionChecker. The
 * checker picks a table and sub-table for the line, compiles their definitions on first use and
 * keeps them. Fields are views, so a line must be checked before the next one is split. Findings
 * and flags gather in the checker until settle turns them into a code and, where due, a message.
 */
#include "checks/definition_check.h"

#include "checks/byte_line_reader.h"
#include "platform/delphi_text.h"
#include "records/utf8_text.h"
#include "services/debug_output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The definitions live in a static library; its resources must be registered by hand.
static void initFormatDefinitionResources()
{
    // Q_INIT_RESOURCE declares an external function, so it must be used outside any namespace;
    // that is why this helper stands at global scope.
    Q_INIT_RESOURCE(format_definitions);
}

namespace kalbrin {

namespace {

const QString kResourceFolder = QStringLiteral(":/kalbrin/definitions");

// ---------------------------------------------------------------------------------------------
// Constraint tests. One template serves the public QString form and the check's own pass over
// the file's UTF-8 bytes: every test looks only at ASCII digits, ".", "-", blanks and whether a
// unit is below 128, which UTF-8 bytes and UTF-16 units answer alike.

enum class ConstraintKind { Ascii, NonAscii, Number, Integer, IntRange, FloatAll, FloatInt, FloatDec, Unknown };

// A rule name and its definition text, parsed once so that testing a field needs no text parsing.
// The numbers a kind does not use stay 0.
struct ConstraintTest {
    ConstraintKind kind = ConstraintKind::Unknown;
    QString name;
    qint64 low = 0, high = 0;       // INTRANGE
    bool floatDefinitionOk = false; // FLOAT: the definition text has "." at its second character or later
    qint64 intDigits = 0, decDigits = 0;
};

// Text that cannot be read as a 64-bit number counts as 0, so a malformed bound raises no error.
qint64 numberOrZero(QStringView text)
{
    return DelphiStrToInt64(text).value_or(0);
}

// The name must match a table entry exactly, including case; any other name leaves the kind
// Unknown, which constraintPasses fails for every value.
ConstraintTest makeConstraintTest(const QString& name, const QString& definitionText)
{
    ConstraintTest t;
    t.name = name;
    static const struct {
        const char16_t* name;
        ConstraintKind kind;
    } kinds[] = {{u"ASCII", ConstraintKind::Ascii},
                 {u"NONASCII", ConstraintKind::NonAscii},
                 {u"NUMBER", ConstraintKind::Number},
                 {u"INTEGER", ConstraintKind::Integer},
                 {u"INTRANGE", ConstraintKind::IntRange},
                 {u"FLOATALLLENGTH", ConstraintKind::FloatAll},
                 {u"FLOATINTLENGTH", ConstraintKind::FloatInt},
                 {u"FLOATDECLENGTH", ConstraintKind::FloatDec}};
    for (const auto& k : kinds)
        if (name == QStringView(k.name))
            t.kind = k.kind;
    if (t.kind == ConstraintKind::IntRange) {
        // "1..12" is cut at index 1: left(1) gives low 1 and mid(3) gives high 12. Without ".."
        // the whole text is the low bound and high is 0, so "5" admits no value.
        const qsizetype sep = definitionText.indexOf(QStringLiteral(".."));
        t.low = numberOrZero(sep < 0 ? QStringView(definitionText) : QStringView(definitionText).left(sep));
        t.high = sep < 0 ? 0 : numberOrZero(QStringView(definitionText).mid(sep + 2));
    } else {
        const qsizetype dot = definitionText.indexOf(u'.');
        // "8.2" has its point at index 1 and yields 8 integer and 2 decimal digits. With no point,
        // or with the point first as in ".2", the flag stays false and floatTestPasses refuses
        // every value.
        t.floatDefinitionOk = dot >= 1;
        if (t.floatDefinitionOk) {
            t.intDigits = numberOrZero(QStringView(definitionText).left(dot));
            t.decDigits = numberOrZero(QStringView(definitionText).mid(dot + 1));
        }
    }
    return t;
}

inline unsigned unitOf(char c)
{
    // A plain char may be signed; going through unsigned char makes the byte 0xE4 come out as 228
    // and not as a sign-extended number.
    return static_cast<unsigned char>(c);
}
inline unsigned unitOf(char16_t c)
{
    return c;
}
inline bool isDigitUnit(unsigned c)
{
    return c >= '0' && c <= '9';
}

// Trims control characters and blanks from both ends, drops one leading minus, then counts the
// digits before and after the point. For "-123.45" p is 3 and q is 2, which FloatAll accepts under
// "8.2" but not under "2.2".
template <typename Unit> bool floatTestPasses(const ConstraintTest& t, const Unit* s, qsizetype n)
{
    qsizetype b = 0, e = n;
    while (b < e && unitOf(s[b]) <= 0x20)
        ++b;
    while (e > b && unitOf(s[e - 1]) <= 0x20)
        --e;
    // The minus is dropped only when something follows it; a lone "-" stays and fails the digit
    // test below.
    if (e - b > 1 && unitOf(s[b]) == '-')
        ++b;
    qsizetype dot = -1;
    for (qsizetype i = b; i < e; ++i) {
        const unsigned c = unitOf(s[i]);
        if (c == '.') {
            if (dot >= 0)
                return false;
            dot = i;
        } else if (!isDigitUnit(c)) {
            return false;
        }
    }
    if (!t.floatDefinitionOk)
        return false;
    const qsizetype p = dot < 0 ? e - b : dot - b;
    const qsizetype q = dot < 0 ? 0 : e - dot - 1;
    // An empty or blank value has no digits on either side and passes, whatever the lengths. This
    // must come before the switch, where FloatAll and FloatInt ask for at least one integer digit.
    if (p == 0 && q == 0)
        return true;
    switch (t.kind) {
    case ConstraintKind::FloatAll:
        return p >= 1 && p <= t.intDigits && q <= t.decDigits;
    case ConstraintKind::FloatInt:
        return p >= 1 && p <= t.intDigits;
    // Only FloatDec gets here, since constraintPasses sends no other kind. It ignores the integer
    // part, so ".5" passes under "8.2" although FloatAll and FloatInt refuse it.
    default:
        return q <= t.decDigits;
    }
}

// Tests one field given as n units, either UTF-8 bytes or UTF-16 units. The all helper is true for
// n = 0, so an empty field passes the character-class rules and reads as 0 under IntRange.
template <typename Unit> bool constraintPasses(const ConstraintTest& t, const Unit* s, qsizetype n)
{
    auto all = [&](auto pred) {
        for (qsizetype i = 0; i < n; ++i)
            if (!pred(unitOf(s[i])))
                return false;
        return true;
    };
    switch (t.kind) {
    case ConstraintKind::Ascii:
        return all([](unsigned c) { return c < 128; });
    case ConstraintKind::NonAscii:
        return all([](unsigned c) { return c >= 128; });
    case ConstraintKind::Number:
        return all(isDigitUnit);
    case ConstraintKind::Integer:
        return all([](unsigned c) { return isDigitUnit(c) || c == '-'; });
    case ConstraintKind::IntRange: {
        if (!all(isDigitUnit))
            return false;
        // Read as a 64-bit number; one that does not fit counts as 0.
        quint64 v = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned d = unitOf(s[i]) - '0';
            // Tests before multiplying, so v never passes the signed 64-bit maximum
            // 9223372036854775807. With v at 922337203685477580, a next digit 7 still fits, since
            // (max - 7) / 10 equals v; a digit 8 makes the limit one smaller and the value becomes
            // 0.
            if (v > (quint64(std::numeric_limits<qint64>::max()) - d) / 10) {
                v = 0;
                break;
            }
            v = v * 10 + d;
        }
        // The cast cannot turn negative because the loop keeps v within the signed range.
        return t.low <= qint64(v) && qint64(v) <= t.high;
    }
    case ConstraintKind::FloatAll:
    case ConstraintKind::FloatInt:
    case ConstraintKind::FloatDec:
        return floatTestPasses(t, s, n);
    case ConstraintKind::Unknown:
        break;
    }
    return false;
}

// The message of a failed constraint; n the line, f the field (both from 1).
QString constraintMessage(const ConstraintTest& t, qint64 n, int f, const QString& value, const QString& definition)
{
    const QString head = QStringLiteral("         媒體檔第") + QString::number(n) + QStringLiteral("行的第") +
                         QString::number(f) + QStringLiteral("欄位定義");
    const QString outside = QStringLiteral("，【") + value + QStringLiteral("】並未在定義範圍之內");
    switch (t.kind) {
    case ConstraintKind::Ascii:
        return head + QStringLiteral("應不得有全形字，【") + value + QStringLiteral("】當中包含全形字元");
    case ConstraintKind::NonAscii:
        return head + QStringLiteral("應全為中文或全形字，【") + value + QStringLiteral("】當中包含半形字元");
    case ConstraintKind::Number:
        return head + QStringLiteral("應為數字，【") + value + QStringLiteral("】當中包含非數字之字元");
    case ConstraintKind::Integer:
        return head + QStringLiteral("應為整數，【") + value + QStringLiteral("】當中包含非數字之字元");
    case ConstraintKind::IntRange:
        // The definition is copied first because replace changes the string in place. "1..12" is
        // shown as "1到12".
        return head + QStringLiteral("應為數字，並介於") +
               QString(definition).replace(QStringLiteral(".."), QStringLiteral("到")) + QStringLiteral("之間，【") +
               value + QStringLiteral("】並未在定義範圍之內");
    case ConstraintKind::FloatAll:
        return head + QStringLiteral("應為數字，其整數長度應小於或等於") +
               QString(definition).replace(u'.', QStringLiteral("，而小數的長度應小於或等於")) + outside;
    case ConstraintKind::FloatInt: {
        const qsizetype dot = definition.indexOf(u'.');
        return head + QStringLiteral("應為數字，其整數長度應小於或等於") +
               (dot < 0 ? definition : definition.left(dot)) + outside;
    }
    case ConstraintKind::FloatDec: {
        const qsizetype dot = definition.indexOf(u'.');
        return head + QStringLiteral("應為數字，其小數長度應小於或等於") +
               (dot < 0 ? QString() : definition.mid(dot + 1)) + outside;
    }
    case ConstraintKind::Unknown:
        break;
    }
    // No definition of ours names a rule this check does not know; say so rather than guess.
    return head + QStringLiteral("的檢查規則【") + t.name + QStringLiteral("】無法辨識，【") + value +
           QStringLiteral("】未能通過檢查");
}

// ---------------------------------------------------------------------------------------------
// Definitions, read once per check into the form the line loop needs. Keys are compared as UTF-8
// bytes, which for valid UTF-8 is the same as comparing the texts.

QString jsonKindName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("Boolean");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    // Both null and undefined end here, so a missing member is reported as a conversion from null.
    default:
        return QStringLiteral("null");
    }
}

QString conversionErrorText(const QJsonValue& v, const char16_t* wanted)
{
    return DelphiFormat(u"Conversion from %0:s to %1:s is not supported",
                        {jsonKindName(v), QString::fromUtf16(wanted)});
}

[[noreturn]] void conversionError(const QJsonValue& v, const char16_t* wanted)
{
    throw FormatDefinitionError(conversionErrorText(v, wanted));
}

// Raises for anything but an object, including a missing member. Without the test, toObject would
// return an empty object and the mistake would look like a definition with no entries.
QJsonObject objectOf(const QJsonValue& v)
{
    if (!v.isObject())
        conversionError(v, u"object");
    return v.toObject();
}

// What one field of a line is held against. A non-empty error means the other members were never
// filled in and must not be used.
struct FieldDefinition {
    qint64 length = 0;
    QString definitionText;
    std::vector<ConstraintTest> constraints;
    QString error; // raised when the check reaches the field
};

// Starts as raw JSON in source; compileSubTable fills the count and the fields when a line first
// needs this sub-table. Sub-tables no line refers to are never read, so errors in them stay
// unnoticed.
struct SubTableDefinition {
    QJsonValue source;
    bool compiled = false;
    qsizetype definitionCount = 0;
    std::vector<FieldDefinition> fields;
};

// subTableKeys and subTables run in parallel: the key at index i names the sub-table at i. They
// must grow together, since lookups in both directions rely on the shared index. serialNoIndex is
// -1 when no sub-table has the key "serialNo".
struct TableDefinition {
    bool withSerialNo = false;
    std::vector<std::string> subTableKeys; // UTF-8
    std::vector<SubTableDefinition> subTables;
    qsizetype serialNoIndex = -1;
};

QString definitionErrorPrefix(const QString& table, const QString& subTable)
{
    return QStringLiteral("格式定義有誤：表號: ") + table + QStringLiteral(", 子表: ") + subTable;
}

// Raises FormatDefinitionError for a definition that cannot be read.
FieldDefinition readField(const QJsonObject& definitions, int f, const QString& table, const QString& subTable)
{
    const QJsonValue v = definitions.value(QString::number(f));
    if (v.isUndefined())
        throw FormatDefinitionError(definitionErrorPrefix(table, subTable) + QStringLiteral(" 缺少第") +
                                    QString::number(f) + QStringLiteral("欄位的定義"));
    const QJsonObject o = objectOf(v);
    const QJsonValue length = o.value(QStringLiteral("length"));
    if (length.isUndefined())
        throw FormatDefinitionError(definitionErrorPrefix(table, subTable) + QStringLiteral(" 第") +
                                    QString::number(f) + QStringLiteral("欄位缺少 length"));
    if (!length.isDouble())
        conversionError(length, u"number");
    FieldDefinition d;
    // The cast drops a fraction, so a length of 8.9 in the JSON becomes 8.
    d.length = qint64(length.toDouble());
    // The first key present wins: with both "range" and "decdefinition" given, the latter is not
    // looked at. This has to precede the constraints, because makeConstraintTest parses the text
    // chosen here.
    for (const char16_t* key : {u"range", u"decdefinition"}) {
        const QJsonValue text = o.value(QString::fromUtf16(key));
        if (text.isUndefined())
            continue;
        if (!text.isString())
            conversionError(text, u"string");
        d.definitionText = text.toString();
        break;
    }
    const QJsonValue constraint = o.value(QStringLiteral("constraint"));
    // Constraints are optional; a field without them is checked for its length alone.
    if (constraint.isUndefined())
        return d;
    if (!constraint.isArray())
        conversionError(constraint, u"array");
    for (const QJsonValue name : constraint.toArray()) {
        if (!name.isString())
            conversionError(name, u"string");
        d.constraints.push_back(makeConstraintTest(name.toString(), d.definitionText));
    }
    return d;
}

// A field whose definition cannot be read keeps the error until the check reaches it.
FieldDefinition compileField(const QJsonObject& definitions, int f, const QString& table, const QString& subTable)
{
    try {
        return readField(definitions, f, table, subTable);
    } catch (const FormatDefinitionError& e) {
        FieldDefinition d;
        d.error = e.message();
        return d;
    }
}

// Fields are looked up under the names "1" to the number of entries. With the keys "1", "2" and
// "4" the count is 3, and field 3 gets the missing-definition error while "4" is never read. A
// faulty field is stored with its error, but a sub-table or "definitions" member that is not an
// object raises at once.
void compileSubTable(SubTableDefinition& st, const QString& table, const QString& subTable)
{
    const QJsonObject sub = objectOf(st.source);
    const QJsonObject definitions = objectOf(sub.value(QStringLiteral("definitions")));
    st.definitionCount = definitions.size();
    st.fields.reserve(st.definitionCount);
    for (int f = 1; f <= st.definitionCount; ++f)
        st.fields.push_back(compileField(definitions, f, table, subTable));
    // Set last, so a sub-table whose compilation raised is not taken for a finished one.
    st.compiled = true;
}

// Reads a table's flag and the names of its sub-tables, leaving the contents of each sub-table as
// JSON for compileSubTable. A missing "subTableWithSerialNo" counts as false; one of another type
// raises.
std::unique_ptr<TableDefinition> compileTable(const QJsonValue& v)
{
    const QJsonObject table = objectOf(v);
    auto t = std::make_unique<TableDefinition>();
    const QJsonValue withSerialNo = table.value(QStringLiteral("subTableWithSerialNo"));
    if (!withSerialNo.isUndefined() && !withSerialNo.isBool())
        conversionError(withSerialNo, u"Boolean");
    t->withSerialNo = withSerialNo.toBool();
    const QJsonObject subTables = objectOf(table.value(QStringLiteral("subTables")));
    for (auto it = subTables.begin(); it != subTables.end(); ++it) {
        // The index is taken before the push below, so the current size is the place this
        // sub-table is about to get.
        if (it.key() == QStringLiteral("serialNo"))
            t->serialNoIndex = qsizetype(t->subTables.size());
        t->subTableKeys.push_back(it.key().toStdString());
        t->subTables.push_back(SubTableDefinition{it.value(), false, 0, {}});
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Reading: the file as lines (ByteLineReader), each line checked to be UTF-8 and split into its
// "|"-separated fields.

// Byte views of the line, for the shared UTF-8 helpers.
QByteArrayView bytesOf(std::string_view text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Owns nothing: the bytes lie in the line given to split or, for a quoted field, in the splitter's
// unquoted_ strings.
struct Field {
    std::string_view bytes;
};

// Meant to be reused from line to line, so that its buffers keep their memory. It tries the quick
// scan first and starts the line over with the slower one only when a field begins with a quote.
class LineSplitter {
public:
    // Splits at every "|"; blanks belong to the fields; an empty line has no field; a "|" at the
    // end adds an empty last field. A field that begins with a double quote runs to its closing
    // quote (a doubled quote stands for one, a "|" inside is kept); what follows the closing quote
    // up to the next "|" is a field of its own.
    // The fields stay valid until the next call.
    std::span<const Field> split(std::string_view line)
    {
        count_ = 0;
        if (!unquoted_.empty())
            unquoted_.clear();
        if (!splitPlain(line)) {
            // The quick scan may have added fields before it met a quote: for a|"b|c" it has
            // already stored a. They are dropped here, because splitQuoted starts again from the
            // beginning of the line.
            count_ = 0;
            splitQuoted(line);
        }
        return std::span<const Field>(fields_.data(), count_);
    }

private:
    // A plain array that only grows: pushing onto a vector for every field of a million lines
    // costs more than the rest of the split.
    void add(std::string_view value)
    {
        // The vector's size serves as the capacity and count_ as the number in use, growing from
        // 64 to 128 and so on. Entries at or after count_ are leftovers of earlier lines, which is
        // why split returns only count_ of them.
        if (count_ == fields_.size())
            fields_.resize(fields_.empty() ? 64 : fields_.size() * 2);
        fields_[count_++] = {value};
    }

    // The common case, no field that begins with a quote; false when one does.
    bool splitPlain(std::string_view line)
    {
        const char* p = line.data();
        const size_t n = line.size();
        if (n == 0)
            return true;
        if (p[0] == '"')
            return false;
        size_t start = 0;
        // Closes the field that ends at pos and opens the next one. The result is false when the
        // new field begins with a quote; start == n is tested first, as a "|" at the very end
        // leaves no character to look at.
        auto bar = [&](size_t pos) {
            add(std::string_view(p + start, pos - start));
            start = pos + 1;
            return start == n || p[start] != '"';
        };
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i bars = _mm_set1_epi8('|');
        // Handles 16 bytes at a time while a full block is left, so no load reaches past the line.
        // In a line of 20 bytes one block is taken here and the last 4 bytes go to the plain loop,
        // which does all the work where SSE2 is absent.
        for (; i + 16 <= n; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // One bit per byte, set where the byte is "|". A block starting ab|c| gives at least
            // bits 2 and 4; if there are no more, the mask is 20: the lowest set bit yields
            // position 2, then 20 & 19 leaves 16, which yields position 4.
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, bars)));
            while (mask) {
                if (!bar(i + unsigned(__builtin_ctz(mask))))
                    return false;
                mask &= mask - 1;
            }
        }
#endif
        for (; i < n; ++i)
            if (p[i] == '|' && !bar(i))
                return false;
        // The rest after the last "|" is a field too; when the line ends in "|", start equals n
        // and this adds the empty last field.
        add(std::string_view(p + start, n - start));
        return true;
    }

    // Walks the line field by field, copying quoted text without its quotes. The line "a|b"c|d
    // gives a|b, then c, then d; "a""b" gives a"b. A quote that is never closed runs to the end of
    // the line.
    void splitQuoted(std::string_view line)
    {
        size_t p = 0;
        const size_t n = line.size();
        while (p < n) {
            std::string_view value;
            if (line[p] == '"') {
                std::string& out = unquoted_.emplace_back();
                size_t i = p + 1;
                while (i < n) {
                    if (line[i] == '"') {
                        if (i + 1 < n && line[i + 1] == '"') {
                            out += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    out += line[i++];
                }
                // The view is taken only once the string is complete, since appending may move its
                // characters.
                value = out;
                p = i;
            } else {
                const void* bar = std::memchr(line.data() + p, '|', n - p);
                const size_t e = bar ? size_t(static_cast<const char*>(bar) - line.data()) : n;
                value = line.substr(p, e - p);
                p = e;
            }
            add(value);
            // After a closing quote the next character may be something other than "|"; then
            // nothing is skipped and the loop reads a further field from there. The inner test
            // adds the empty field for a "|" that ends the line.
            if (p < n && line[p] == '|') {
                ++p;
                if (p == n)
                    add(std::string_view());
            }
        }
    }

    std::vector<Field> fields_;
    size_t count_ = 0;
    std::deque<std::string> unquoted_; // a deque keeps the views of earlier fields valid
};

QString textOf(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Every line gets a line break, the last one included; the first loop adds 2 per line for it, so
// that the text is allocated once.
QString joinLines(const QStringList& lines)
{
    qsizetype size = 0;
    for (const QString& l : lines)
        size += l.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString& l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    return text;
}

// ---------------------------------------------------------------------------------------------

class DefinitionChecker {
public:
    DefinitionChecker(const QJsonObject& definitions, bool fieldCheck, const QString& filter)
        : definitions_(definitions), fieldCheck_(fieldCheck), filterKind_(filterKindOf(filter)),
          filterUtf8_(filter.toStdString())
    {
    }

    // Stops at the first obstacle: no table, then a wrong field count, and only then the single
    // fields. A finding is recorded and the check goes on with the next line; a definition that
    // cannot be read raises FormatDefinitionError instead.
    void checkLine(qint64 n, std::span<const Field> fields)
    {
        // pickTableAndSerial reads the fields at index 1 and 2, so a shorter line has to be turned
        // away first.
        if (fields.size() < 3) {
            noTableError_ = noCountOrTableError_ = false;
            main_ << QStringLiteral("第") + QString::number(n) + QStringLiteral("行, 表號, 流水號無此表定義");
            return;
        }
        std::string_view table, serial;
        pickTableAndSerial(fields, table, serial);
        // Built only for a message: most lines have none.
        auto where = [&] {
            return QStringLiteral("第") + QString::number(n) + QStringLiteral("行, 表號: ") + textOf(table) +
                   QStringLiteral(", 流水號: ") + textOf(serial);
        };
        // With a filter, the serial must be 7 UTF-16 units long. A wrong length is noted but does
        // not end the line, so the same line may also be reported for a missing table or its
        // fields.
        if (filterKind_ != FilterKind::None && utf8::utf16Length(bytesOf(serial)) != 7) {
            noTableError_ = noCountOrTableError_ = false;
            main_ << where() + QStringLiteral(" 流水號位數不足");
        }
        TableDefinition* t = lookupTable(table);
        SubTableDefinition* st = t ? lookupSubTable(*t, serial) : nullptr;
        if (!st) {
            noTableError_ = noCountOrTableError_ = false;
            main_ << where() + QStringLiteral(" 無此表定義");
            return;
        }
        if (!st->compiled)
            compileSubTable(*st, textOf(table), subTableName(*t, *st));
        const qsizetype count = st->definitionCount;
        // The field loop below indexes both lists up to count, so lines with another number of
        // fields must leave here.
        if (qsizetype(fields.size()) != count) {
            allLengthsFit_ = false;
            noTableError_ = false;
            main_ << where() + QStringLiteral(": 欄位個數為:") + QString::number(fields.size()) +
                         QStringLiteral(", 與定義的") + QString::number(count) + QStringLiteral("個欄位相異");
            trace(QStringLiteral("Line ") + QString::number(n) + QStringLiteral(": table count = ") +
                  QString::number(count) + QStringLiteral("PIO count = ") + QString::number(fields.size()) +
                  QStringLiteral(", Not Match"));
            return;
        }
        // Without the field check the contents are not looked at, so errors stored in field
        // definitions are not raised either.
        if (!fieldCheck_)
            return;
        for (int f = 1; f <= count; ++f) {
            const FieldDefinition& d = st->fields[size_t(f - 1)];
            // Raised only now, so that findings on earlier lines and earlier fields are already
            // recorded when the error leaves.
            if (!d.error.isEmpty())
                throw FormatDefinitionError(d.error);
            const Field& field = fields[size_t(f - 1)];
            for (const ConstraintTest& c : d.constraints) {
                if (!constraintPasses(c, field.bytes.data(), qsizetype(field.bytes.size()))) {
                    constraints_ << constraintMessage(c, n, f, textOf(field.bytes), d.definitionText);
                    // One message per field at most: the first failing constraint ends the loop,
                    // but the length is still tested.
                    break;
                }
            }
            // A field has no more UTF-16 units than UTF-8 bytes: count them only when it may not fit.
            if (qint64(field.bytes.size()) <= d.length)
                continue;
            const qsizetype units = utf8::utf16Length(bytesOf(field.bytes));
            if (units > d.length) {
                allLengthsFit_ = false;
                main_ << where() + QStringLiteral("的第") + QString::number(f) + QStringLiteral("欄位長度為:") +
                             QString::number(units) + QStringLiteral(", 比定義的長度") + QString::number(d.length) +
                             QStringLiteral("長");
                trace(QStringLiteral("  Field ") + QString::number(f) + QStringLiteral(" is too long: def is ") +
                      QString::number(d.length) + QStringLiteral(", data is ") + QString::number(units));
            }
        }
    }

    // The trace lines are kept, not written, until they are let go (holdTraces(false)).
    void holdTraces(bool hold)
    {
        holding_ = hold;
        if (hold)
            return;
        // The exchange empties held_ before writing, so a second release does not repeat the
        // lines.
        for (const QString& t : std::exchange(held_, {}))
            DebugOutput(t);
    }
    // Takes over what a checker of the lines after this one's found: its findings follow this
    // one's, and its traces are let go after this one's.
    void absorb(DefinitionChecker& later)
    {
        // A flag survives only if neither part of the file cleared it, so settle judges both as
        // one.
        noTableError_ = noTableError_ && later.noTableError_;
        noCountOrTableError_ = noCountOrTableError_ && later.noCountOrTableError_;
        allLengthsFit_ = allLengthsFit_ && later.allLengthsFit_;
        main_ += std::exchange(later.main_, {});
        constraints_ += std::exchange(later.constraints_, {});
        later.holdTraces(false);
    }

    // Gives 0 for no finding, 5 for failed constraints only, 2 for fields that are too long, 1
    // when wrong field counts are the gravest finding, and 3 once a table or serial error
    // occurred. The header is put into main_ itself, so call this once per checker.
    int settle(const TCheckMessageEvent& onMessage)
    {
        main_.prepend(QStringLiteral("錯誤代號0018 資料型態檢查不符:"));
        auto hand = [&](const QStringList& lines) {
            // A caller may pass no handler; the result code is the same then.
            if (onMessage)
                onMessage(nullptr, joinLines(lines));
        };
        if (noTableError_) {
            if (!fieldCheck_)
                return 0;
            if (allLengthsFit_) {
                if (constraints_.isEmpty())
                    return 0;
                hand(framedConstraints());
                return 5;
            }
            // Constraint findings follow the length findings in the same message. With a table,
            // serial or field-count error they are left out, as the code further down hands over
            // main_ alone.
            if (!constraints_.isEmpty())
                main_ << framedConstraints();
            hand(main_);
            return 2;
        }
        hand(main_);
        return noCountOrTableError_ ? 1 : 3;
    }

private:
    // Without a filter, the second field is the table and the third the serial. With one, the
    // second field is the serial and the table comes from the filter.
    void pickTableAndSerial(std::span<const Field> fields, std::string_view& table, std::string_view& serial)
    {
        if (filterKind_ == FilterKind::None) {
            table = fields[1].bytes;
            serial = fields[2].bytes;
            return;
        }
        serial = fields[1].bytes;
        if (filterKind_ == FilterKind::X00 || filterKind_ == FilterKind::C00) {
            const char letter = filterKind_ == FilterKind::X00 ? 'X' : 'C';
            const std::string_view kind = fields[2].bytes;
            pickedCode_[0] = letter;
            pickedCode_[1] = '0';
            // Under the filter X00 a third field of "1" selects X01 and "2" selects X02; anything
            // else selects X00. C00 works the same way with its own letter. The view returned
            // points into pickedCode_ and changes with the next line.
            pickedCode_[2] = kind == "1" ? '1' : kind == "2" ? '2' : '0';
            table = std::string_view(pickedCode_, 3);
            return;
        }
        table = filterUtf8_;
    }

    // Returns the compiled table for a code, or null when the definitions have none. Tables are
    // held by pointer, so their addresses stay the same when the list grows.
    TableDefinition* lookupTable(std::string_view code)
    {
        for (auto& [key, table] : tables_)
            if (key == code)
                return table.get();
        if (!tableDefinitionsRead_) {
            tableDefinitions_ = objectOf(definitions_.value(QStringLiteral("tableDefinitions")));
            tableDefinitionsRead_ = true;
        }
        const QJsonValue v = tableDefinitions_.value(textOf(code));
        if (v.isUndefined())
            return nullptr; // not kept: a file full of odd codes must not grow the cache
        // The code is copied into a string of its own, because the view may point into the current
        // line or pickedCode_, both of which are overwritten later.
        tables_.emplace_back(std::string(code), compileTable(v));
        return tables_.back().second.get();
    }

    static SubTableDefinition* lookupSubTable(TableDefinition& t, std::string_view serial)
    {
        for (size_t i = 0; i < t.subTableKeys.size(); ++i)
            if (t.subTableKeys[i] == serial)
                return &t.subTables[i];
        // A sub-table named exactly like the serial has precedence; "serialNo" is the fallback for
        // other serials, and only where the table's flag allows it.
        if (t.withSerialNo && t.serialNoIndex >= 0)
            return &t.subTables[size_t(t.serialNoIndex)];
        return nullptr;
    }

    static QString subTableName(const TableDefinition& t, const SubTableDefinition& st)
    {
        // Works out the index from the address, so st must be an element of this very table's
        // subTables.
        const size_t i = size_t(&st - t.subTables.data());
        return QString::fromStdString(t.subTableKeys[i]);
    }

    QStringList framedConstraints() const
    {
        QStringList lines;
        lines << QStringLiteral("【00】   格式檢查錯誤") << constraints_ << QString(70, u'_');
        return lines;
    }

    enum class FilterKind { None, X00, C00, Table };
    static FilterKind filterKindOf(const QString& filter)
    {
        if (filter.isEmpty())
            return FilterKind::None;
        if (filter == QStringLiteral("X00"))
            return FilterKind::X00;
        if (filter == QStringLiteral("C00"))
            return FilterKind::C00;
        return FilterKind::Table;
    }

    const QJsonObject& definitions_;
    const bool fieldCheck_;
    const FilterKind filterKind_;
    // In UTF-8 like the file, so a filter that names a table can stand in directly for a table
    // field.
    const std::string filterUtf8_;
    char pickedCode_[3] = {};
    QJsonObject tableDefinitions_;
    bool tableDefinitionsRead_ = false;
    std::vector<std::pair<std::string, std::unique_ptr<TableDefinition>>> tables_;

    void trace(const QString& text)
    {
        if (holding_)
            held_ << text;
        else
            DebugOutput(text);
    }

    bool holding_ = false;
    QStringList held_;
    bool noTableError_ = true;        // cleared by table, serial and field-count errors
    bool noCountOrTableError_ = true; // cleared by table and serial errors only
    // Cleared by a field that is too long and by a wrong field count; settle reads it only when
    // noTableError_ still holds.
    bool allLengthsFit_ = true;
    QStringList main_;
    // Kept apart from main_ because settle reports them alone, after the length findings or not at
    // all.
    QStringList constraints_;
};

} // namespace

InvalidUtf8Error::InvalidUtf8Error() : Exception(QStringLiteral("申報檔案非 UTF-8 編碼，無法審核！")) {}

// Returns the contents of the resource whose file name matches by SameTextAscii, or an empty array
// when none matches or can be opened. The static initialiser registers the resources once, before
// the folder is first listed.
QByteArray FormatDefinitionResource(const QString& name)
{
    static const bool registered = (initFormatDefinitionResources(), true);
    Q_UNUSED(registered);
    const QDir folder(kResourceFolder);
    for (const QString& entry : folder.entryList(QDir::Files)) {
        if (!SameTextAscii(entry, name))
            continue;
        QFile file(folder.filePath(entry));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return {};
}

// Skips a leading UTF-8 byte order mark. Gives null for malformed JSON and for a document whose
// top level is not an object, such as an array.
std::unique_ptr<QJsonObject> ParseFormatDefinition(const QByteArray& text)
{
    const QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return nullptr;
    return std::make_unique<QJsonObject>(doc.object());
}

std::unique_ptr<QJsonObject> LoadFormatDefinition(const QString& name)
{
    const QByteArray text = FormatDefinitionResource(name);
    return text.isEmpty() ? nullptr : ParseFormatDefinition(text);
}

namespace {

// Checks the reader's lines from line number n + 1 on; what a line raises ends the check there.
void checkLines(ByteLineReader& reader, LineSplitter& splitter, DefinitionChecker& checker, qint64 n)
{
    std::string_view line;
    while (reader.next(line)) {
        ++n;
        // Validity is tested before splitting, so field lengths are counted and messages built on
        // valid text only.
        if (!utf8::isValid(bytesOf(line)))
            throw InvalidUtf8Error();
        checker.checkLine(n, splitter.split(line));
    }
}

// The result and the findings of a check that raised: a file that is not text is refused
// without any finding; the findings made before a definition could not be read still go to the
// caller, then the error does.
[[noreturn]] void settleRaised(std::exception_ptr raised, DefinitionChecker& checker,
                               const TCheckMessageEvent& OnMessage)
{
    try {
        // Rethrowing lets the handler sort the error by type. Any other exception,
        // InvalidUtf8Error among them, passes straight out without a call to settle.
        std::rethrow_exception(raised);
    } catch (const FormatDefinitionError&) {
        checker.settle(OnMessage);
        throw;
    }
}

} // namespace

// Null definitions or a path that is not a file give 0 without a message; a file that cannot be
// opened raises. If the reader holds back the first line, the rest is checked first and then
// merged in file order.
int CheckMediaFileFormat(const QString& FileName, const QJsonObject* Definitions, bool FieldCheck,
                         const QString& TableFilter, const TCheckMessageEvent& OnMessage,
                         const privatefiles::GrowingFile* growing)
{
    if (!Definitions || !QFileInfo(FileName).isFile())
        return 0;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("申報檔案無法開啟，無法審核！"));

    DefinitionChecker checker(*Definitions, FieldCheck, TableFilter);
    ByteLineReader reader(file, QStringLiteral("申報檔案讀取失敗，無法審核！"), growing);
    LineSplitter splitter;
    if (!reader.holdsFirstLine()) {
        try {
            checkLines(reader, splitter, checker, 0);
        } catch (...) {
            settleRaised(std::current_exception(), checker, OnMessage);
        }
        return checker.settle(OnMessage);
    }

    // The first line comes last: the lines after it are checked as they come, by a checker of
    // their own whose findings and traces follow the first line's, and whatever they raised counts
    // only after the first line has been checked, as it would have in file order.
    DefinitionChecker later(*Definitions, FieldCheck, TableFilter);
    // Must precede the first line checked, or traces of later lines would be written ahead of the
    // first line's.
    later.holdTraces(true);
    std::exception_ptr laterRaised;
    try {
        checkLines(reader, splitter, later, 1);
    } catch (...) {
        // Kept for later: if the first line raises too, its error is the one that leaves, and the
        // findings, traces and error of the later lines are dropped.
        laterRaised = std::current_exception();
    }
    std::string_view first;
    switch (reader.firstLine(first)) {
    case ByteLineReader::FirstLine::Unfinished:
        // The file was never whole: nothing found in it counts, so nothing is reported.
        return 0;
    case ByteLineReader::FirstLine::ReadAgain:
        file.close();
        // Starts over with new checkers and without passing growing, so nothing found by the first
        // pass is carried along.
        return CheckMediaFileFormat(FileName, Definitions, FieldCheck, TableFilter, OnMessage);
    case ByteLineReader::FirstLine::Read:
        break;
    }
    try {
        if (!utf8::isValid(bytesOf(first)))
            throw InvalidUtf8Error();
        checker.checkLine(1, splitter.split(first));
    } catch (...) {
        settleRaised(std::current_exception(), checker, OnMessage);
    }
    // Comes before the stored error is raised, so that findings made on the later lines up to that
    // error are part of what settleRaised reports.
    checker.absorb(later);
    if (laterRaised)
        settleRaised(laterRaised, checker, OnMessage);
    return checker.settle(OnMessage);
}

// Tests a single value by the same rules as the file check, here on UTF-16 units. The rule is
// parsed anew on each call, and an unknown rule name gives false.
bool CheckFieldConstraint(const QString& Value, const QString& ConstraintName, const QString& DefinitionText)
{
    const ConstraintTest t = makeConstraintTest(ConstraintName, DefinitionText);
    return constraintPasses(t, reinterpret_cast<const char16_t*>(Value.utf16()), Value.size());
}

} // namespace kalbrin
