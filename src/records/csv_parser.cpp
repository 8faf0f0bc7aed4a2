/*
 * Turns delimited text into rows of cells in two separate ways. TCSVParser decodes its input and
 * scans it character by character with regard to quotes: loading from a file or a stream goes
 * through LoadFromBytes into Parse. TCSVNewParser takes a file already split into lines and cuts
 * each at a separator text without regard to quotes, so removeAllDoubleQuote is a second pass to
 * run after loading. Both add to the rows they already hold. An index out of range raises in the
 * first and gives null or -1 in the second.
 */
#include "records/csv_parser.h"

#include "platform/ansi_codec.h"
#include "platform/delphi_text.h"

#include <QFile>

namespace kalbrin {

QString TCSVParserColumns::GetColumn(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return FData[static_cast<size_t>(index)];
}

// The reference outlasts further Parse calls, since each line is its own heap object, but not
// Clear.
const TCSVParserColumns& TCSVParser::GetLine(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return *lines_[static_cast<size_t>(index)];
}

void TCSVParser::LoadFromFile(const QString& fileName, OptionalEncoding encoding)
{
    LoadFromBytes(ReadFileBytes(fileName), encoding);
}

void TCSVParser::LoadFromStream(QIODevice& stream, OptionalEncoding encoding)
{
    if (!stream.isSequential())
        stream.seek(0);
    LoadFromBytes(stream.readAll(), encoding);
}

void TCSVParser::LoadFromBytes(const QByteArray& data, OptionalEncoding encoding)
{
    Parse(DecodeSkippingPreamble(data, encoding.value_or(TextEncoding::Ansi)));
}

// Inside quotes, commas and line ends are plain text and a doubled mark stands for one:
// a,"b,""c""" gives the two cells a and b,"c".
void TCSVParser::Parse(QStringView data)
{
    QString cell;
    auto line = std::make_unique<TCSVParserColumns>();
    bool inQuotes = false;

    auto endCell = [&] {
        // A cell's text ends at its first NUL character, as a zero-terminated copy would.
        const qsizetype nul = cell.indexOf(QChar(0));
        if (nul >= 0)
            cell.truncate(nul);
        line->FData.push_back(cell);
        cell.clear();
        inQuotes = false;
    };
    // The line just moved away must be replaced at once, because endCell writes through the
    // pointer. An empty line still yields one empty cell.
    auto endLine = [&] {
        endCell();
        lines_.push_back(std::move(line));
        line = std::make_unique<TCSVParserColumns>();
    };

    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = data[i];
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < n && data[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else if (c == u'\'') {
                cell += u'"';
            } else {
                cell += c;
            }
            continue;
        }
        switch (c.unicode()) {
        case u'\n':
            endLine();
            break;
        case u'\r':
            endLine();
            // CR LF counts as one line end; without the skip, the LF would add an empty line.
            if (i + 1 < n && data[i + 1] == u'\n')
                ++i;
            break;
        case u',':
            endCell();
            break;
        case u'"':
            // Quotes open a cell only at the start of the text, of a cell or of a line;
            // elsewhere the mark is dropped.
            if (i == 0 || data[i - 1] == u',' || data[i - 1] == u'\r' || data[i - 1] == u'\n') {
                cell.clear();
                inQuotes = true;
            }
            break;
        case u'\'':
            cell += u'"';
            break;
        default:
            cell += c;
        }
    }
    // Stores a last line that has no line end. Text ending in a line break adds nothing more,
    // while "a," still gives a and an empty cell.
    if (!DelphiTrim(cell).isEmpty() || !line->FData.empty())
        endLine();
}

void TCSVNewParser::loadFromFile(const QString& fileName, OptionalEncoding encoding, const QString& aSepChar)
{
    if (!QFile::exists(fileName))
        return;
    const QStringList lines = ReadTextLines(fileName, encoding.value_or(TextEncoding::Utf8));
    for (const QString& line : lines) {
        if (DelphiTrim(line).isEmpty())
            continue;
        QStringList row;
        QString rest = line;
        // Stops once only blanks remain, so rows may differ in length: with ";" the line "a;;b; "
        // gives a, an empty cell and b.
        while (!DelphiTrim(rest).isEmpty()) {
            // An empty separator would be found at 0 and remove nothing, so the loop would not
            // end; -1 makes the whole line one cell.
            const qsizetype at = aSepChar.isEmpty() ? -1 : rest.indexOf(aSepChar);
            if (at < 0) {
                row.append(DelphiTrim(rest));
                rest.clear();
            } else {
                row.append(DelphiTrim(QStringView(rest).left(at)));
                rest.remove(0, at + aSepChar.size());
            }
        }
        rows_.push_back(row);
    }
}

// Text outside the two marks is dropped as well: x"ab"y becomes ab. Cells with another number of
// marks stay as they are.
void TCSVNewParser::removeAllDoubleQuote()
{
    for (QStringList& row : rows_)
        for (QString& cell : row) {
            if (cell.count(u'"') != 2)
                continue;
            const qsizetype first = cell.indexOf(u'"');
            const qsizetype second = cell.indexOf(u'"', first + 1);
            cell = cell.mid(first + 1, second - first - 1);
        }
}

// The pointer holds only until the next load, which may move the rows.
const QStringList* TCSVNewParser::getRow(int rowIndex) const
{
    if (rowIndex < 0 || rowIndex >= RowCount())
        return nullptr;
    return &rows_[static_cast<size_t>(rowIndex)];
}

int TCSVNewParser::getColCount(int rowIndex) const
{
    const QStringList* row = getRow(rowIndex);
    return row ? static_cast<int>(row->size()) : -1;
}

} // namespace kalbrin
