#include "platform/profile_ini.h"

#include "platform/ansi_codec.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/text_files.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace kalbrin {

namespace {

// One line of the file as bytes: [begin, end) is its text, next is where the following line starts
// (after its CR LF, LF or CR).
struct Line {
    qsizetype begin;
    qsizetype end;
    qsizetype next;
    QString text;
};

std::vector<Line> splitLines(const QByteArray& bytes)
{
    std::vector<Line> lines;
    qsizetype pos = 0;
    const qsizetype size = bytes.size();
    // For a, CR LF, b the lines are [0, 1) with next 3 and [3, 4) with next 4. A break at the end
    // of the file starts no further, empty line.
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        qsizetype next = end;
        if (next < size && bytes[next] == '\r')
            ++next;
        if (next < size && bytes[next] == '\n' && (next == end || bytes[next - 1] == '\r'))
            ++next;
        // CR and LF never occur inside a code page 950 character, so lines can be cut as bytes.
        lines.push_back({pos, end, next, AnsiCodec::decode(QByteArrayView(bytes).sliced(pos, end - pos))});
        pos = next;
    }
    return lines;
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The section name of a "[name]" line.
std::optional<QString> sectionName(const QString& line)
{
    const QStringView t = DelphiTrimView(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    // A missing closing bracket is tolerated: [abc gives abc, and text after the first closing
    // bracket is ignored.
    const qsizetype close = t.indexOf(u']');
    return DelphiTrim(close < 0 ? t.sliced(1) : t.sliced(1, close - 1));
}

// The key name of a "key=value" line (comment lines and lines without "=" hold none).
std::optional<QString> keyName(const QString& line)
{
    const QStringView t = DelphiTrimView(line);
    if (t.startsWith(u';'))
        return std::nullopt;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return DelphiTrim(t.first(eq));
}

QString rawValueOf(const QString& line)
{
    // Only the first = separates, so a=b=c gives b=c. The callers pass lines that findKey chose,
    // which have one.
    return DelphiTrim(QStringView(line).sliced(line.indexOf(u'=') + 1));
}

bool enclosedIn(const QString& value, QChar quote)
{
    return value.size() >= 2 && value.front() == quote && value.back() == quote;
}

QString valueOf(const QString& line)
{
    QString value = rawValueOf(line);
    if (enclosedIn(value, u'"') || enclosedIn(value, u'\''))
        value = value.sliced(1, value.size() - 2);
    return value;
}

// Index range of a section's lines (after its header), or nullopt.
struct SectionRange {
    std::size_t header;
    std::size_t first;
    std::size_t last; // one past the section's last line
};

std::optional<SectionRange> findSection(const std::vector<Line>& lines, const QString& section)
{
    // The first section of that name wins; a later one with the same name is not looked at. For
    // the lines [A], x=1, [B] the range of A is header 0, first 1, last 2; an empty section has
    // first equal to last.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i].text);
        if (!name || !sameName(*name, DelphiTrim(section)))
            continue;
        std::size_t j = i + 1;
        while (j < lines.size() && !sectionName(lines[j].text))
            ++j;
        return SectionRange{i, i + 1, j};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<Line>& lines, const SectionRange& range, const QString& key)
{
    // Of duplicate keys the first counts, for reading as for writing.
    for (std::size_t i = range.first; i < range.last; ++i) {
        const auto name = keyName(lines[i].text);
        if (name && sameName(*name, DelphiTrim(key)))
            return i;
    }
    return std::nullopt;
}

const QByteArray kCrLf("\r\n");

} // namespace

TProfileIni::TProfileIni(const QString& folder, const QString& fileName)
    : folder_(IncludeTrailingSlash(folder)), fileName_(fileName)
{
}

QString TProfileIni::FileName() const
{
    // An exact match is preferred; otherwise the first name that differs only in case is used.
    // When neither exists the exact path is returned, and WriteString writes to it.
    const QString exact = folder_ + fileName_;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList names = QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (sameName(name, fileName_))
            return folder_ + name;
    }
    return exact;
}

QByteArray TProfileIni::readBytes() const
{
    const QString path = FileName();
    try {
        return ReadFileBytes(path, kMaxFileSize);
    } catch (const FileTooLargeError&) {
        throw;
    } catch (const Exception&) {
        return {}; // a file that is missing or cannot be read holds no keys
    }
}

std::optional<QString> TProfileIni::readLine(const QString& section, const QString& key) const
{
    std::vector<Line> lines = splitLines(readBytes());
    const auto range = findSection(lines, section);
    if (!range)
        return std::nullopt;
    const auto at = findKey(lines, *range, key);
    if (!at)
        return std::nullopt;
    return std::move(lines[*at].text);
}

QString TProfileIni::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const auto line = readLine(section, key);
    return line ? valueOf(*line) : defaultValue;
}

QString TProfileIni::ReadQuotedString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const auto line = readLine(section, key);
    if (!line)
        return defaultValue;
    QString value = rawValueOf(*line);
    // Only double quotes are taken off here, and doubled ones inside become single: "a""b" gives
    // a"b, where ReadString would give a""b.
    if (!enclosedIn(value, u'"'))
        return value;
    return value.sliced(1, value.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

QString TProfileIni::QuoteValue(const QString& text)
{
    return u'"' + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

int TProfileIni::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    // A missing key reaches the conversion as an empty text, just as a key without a value does.
    return DelphiStrToIntDef(ReadString(section, key, QString()), defaultValue);
}

QStringList TProfileIni::ReadSection(const QString& section) const
{
    QStringList keys;
    const std::vector<Line> lines = splitLines(readBytes());
    const auto range = findSection(lines, section);
    if (!range)
        return keys;
    for (std::size_t i = range->first; i < range->last; ++i) {
        // A line such as =x has an empty key name and is left out; a key that occurs twice is
        // listed twice.
        if (const auto name = keyName(lines[i].text); name && !name->isEmpty())
            keys.append(*name);
    }
    return keys;
}

bool TProfileIni::SectionExists(const QString& section) const
{
    // A section that has a header but no keys counts as missing here, though WriteString finds and
    // uses it.
    return !ReadSection(section).isEmpty();
}

void TProfileIni::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString path = FileName();
    QByteArray bytes;
    if (QFileInfo::exists(path))
        bytes = ReadFileBytes(path, kMaxFileSize);
    const std::vector<Line> lines = splitLines(bytes);
    const QByteArray entry = AnsiCodec::encode(DelphiTrim(key) + u'=' + value);

    QByteArray out;
    const auto range = findSection(lines, section);
    if (!range) {
        out = bytes;
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += kCrLf;
        out += AnsiCodec::encode(u'[' + DelphiTrim(section) + u']') + kCrLf + entry + kCrLf;
    } else if (const auto at = findKey(lines, *range, key)) {
        // Only the key's text changes; its line break stays what it was.
        const Line& line = lines[*at];
        out = bytes.first(line.begin) + entry + bytes.sliced(line.end);
    } else {
        // A new key goes after the section's last non-blank line, before any blank lines.
        std::size_t after = range->header;
        for (std::size_t i = range->first; i < range->last; ++i) {
            if (!DelphiTrimView(lines[i].text).isEmpty())
                after = i;
        }
        const Line& line = lines[after];
        out = bytes.first(line.next);
        if (line.next == line.end)
            out += kCrLf;
        out += entry + kCrLf + bytes.sliced(line.next);
    }
    WriteFileReplacing(path, out);
}

void TProfileIni::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

} // namespace kalbrin
