// The record tables' CSV and text imports and exports, and the line-file conversion.

#include "platform/ansi_codec.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/text_files.h"
#include "records/data_parsing.h"

#include <QDir>
#include <QStringDecoder>
#include <QTemporaryFile>

namespace kalbrin {

namespace {

// A string list's comma text: a value holding a blank, a control character, a double quote or a
// comma is quoted with its inner quotes doubled; a list of one empty value is two double quotes.
QString commaText(const QStringList& values)
{
    // Joined as it is, one empty value would give an empty line, the same text as for a list with
    // no values.
    if (values.size() == 1 && values.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList out;
    for (const QString& v : values) {
        bool quote = false;
        for (QChar c : v)
            if (c.unicode() <= u' ' || c == u'"' || c == u',') {
                quote = true;
                break;
            }
        // The values 1,5 and x give "1,5",x and the value a"b becomes "a""b".
        if (quote) {
            QString q = v;
            q.replace(u'"', QStringLiteral("\"\""));
            out.append(u'"' + q + u'"');
        } else {
            out.append(v);
        }
    }
    return out.join(u',');
}

// A row of two or more cells is not blank here even when all of them are empty, so a line of bare
// separators still counts as a row.
bool blankRow(const QStringList& cells)
{
    return cells.isEmpty() || (cells.size() == 1 && DelphiTrim(cells.first()).isEmpty());
}

} // namespace

// Raises unless the row has exactly one cell per definition and each equals its DisplayLabel,
// letter case included, once both are trimmed. RowNumber is only for the message and counts from
// 1.
void TStreamParsing::checkHeader(const QStringList& cells, const QString& FileName, int RowNumber)
{
    const TParsingFieldDefs& defs = FieldDefs();
    if (cells.size() != defs.Count())
        throw Exception(QStringLiteral("檔案") + FileName + QStringLiteral("第") + QString::number(RowNumber) +
                        QStringLiteral("列的欄位數量不正確."));
    for (int i = 0; i < defs.Count(); ++i) {
        const QString& label = defs.Items(i)->DisplayLabel;
        if (DelphiTrim(cells[i]) != DelphiTrim(label))
            throw Exception(QStringLiteral("第") + QString::number(i) +
                            QStringLiteral("欄的欄位名稱不符，應該必須為[") + label + QStringLiteral("]."));
    }
}

// Adds one record from the cells, in field order. With five fields and three cells, fields 0 to 2
// are set and fields 3 and 4 stay cleared.
void TStreamParsing::postRow(const QStringList& cells)
{
    FRecordStream.Append();
    Fields().Clear();
    // Cells past the last field are ignored; fields past the last cell keep their cleared value.
    const int n = std::min(static_cast<int>(cells.size()), Fields().Count());
    for (int i = 0; i < n; ++i)
        Fields().Fields(i)->SetAsString(cells[i]);
    postPrepared();
}

// Replaces the table's records with the rows of the file, read as UTF-8 unless an encoding is
// given. The posts are batched, and Restore ends the batch on every way out.
void TStreamParsing::LoadFromNewCSV(const QString& FileName, bool VerifyHeader, OptionalEncoding Encoding,
                                    bool removeAllDoubleQuote, const QString& aSepChar)
{
    BusyGuard busy(*this);
    TCSVNewParser reader;
    reader.loadFromFile(FileName, Encoding.value_or(TextEncoding::Utf8), aSepChar);
    if (removeAllDoubleQuote)
        reader.removeAllDoubleQuote();

    const int saved = RecNo();
    // Declared after busy and so destroyed before it: the flush and the return to the saved record
    // number still happen under the guard.
    struct Restore {
        TStreamParsing& table;
        int recNo;
        ~Restore()
        {
            // Also after a failure: what was loaded is written and later posts write through again.
            if (table.FRecordStream.batchPost()) {
                table.FRecordStream.FlushBatchPost();
                table.FRecordStream.SetbatchPost(false);
            }
            table.SetRecNo(recNo);
        }
    } restore{*this, saved};

    // Cleared only now that the whole file has been parsed, so a file that fails to load leaves
    // the old records in place.
    FRecordStream.Clear();
    FRecordStream.SetbatchPost(true);
    FRecordStream.SetboundCountForceWrite(40000);
    // Becomes true at the first row that is not blank, so only that row can be the header. If row
    // 0 is blank and row 1 holds the labels, row 1 is checked, reported as row 2 on a mismatch,
    // and the data starts at row 2.
    bool taken = false;
    for (int r = 0; r < reader.RowCount(); ++r) {
        pumpEvents();
        if (onOneRecordProcessed) {
            bool stop = false;
            // The handler gets the row index from 0, with blank rows and the header counted.
            // Setting stop leaves this row out and keeps the rows already posted.
            onOneRecordProcessed(this, r, stop);
            if (stop)
                break;
        }
        const QStringList& cells = *reader.getRow(r);
        if (blankRow(cells))
            continue;
        if (VerifyHeader && !taken) {
            checkHeader(cells, FileName, r + 1);
            taken = true;
            continue;
        }
        postRow(cells);
        taken = true;
    }
}

void TStreamParsing::LoadFromNewCSV2(const QString& FileName, bool VerifyHeader, OptionalEncoding Encoding,
                                     bool removeAllDoubleQuote, const QString& aSepChar)
{
    LoadFromNewCSV(FileName, VerifyHeader, Encoding, removeAllDoubleQuote, aSepChar);
}

// Unlike LoadFromNewCSV, this neither clears the record stream nor batches the posts: the rows are
// added to the records already there.
void TStreamParsing::LoadFromCSV(const QString& FileName, bool VerifyHeader, bool SkipEmpty, OptionalEncoding Encoding)
{
    BusyGuard busy(*this);
    FWideCharFormat = true;
    TCSVParser reader;
    reader.LoadFromFile(FileName, Encoding.value_or(TextEncoding::Utf8));
    struct Restore {
        TStreamParsing& table;
        int recNo;
        ~Restore() { table.SetRecNo(recNo); }
    } restore{*this, RecNo()};

    bool taken = false;
    for (int n = 1; n <= reader.Count(); ++n) {
        const TCSVParserColumns& line = reader.GetLine(n - 1);
        QStringList cells(line.FData.begin(), line.FData.end());
        // Without SkipEmpty a blank line is a row like the others: it is posted as a record, or
        // taken for the header when it comes first and VerifyHeader is set.
        if (SkipEmpty && blankRow(cells))
            continue;
        if (VerifyHeader && !taken)
            checkHeader(cells, FileName, n);
        else
            postRow(cells);
        taken = true;
        pumpEvents();
    }
}

// Cuts each line into fields by position, not by separator, and replaces the table's records.
// Blank lines make no record.
void TStreamParsing::LoadFromTxtFile(const QString& FileName, OptionalEncoding Encoding)
{
    BusyGuard busy(*this);
    pureTxtFile = true;
    QStringList lines;
    if (Encoding) {
        lines = ReadTextLines(FileName, *Encoding);
    } else {
        const QByteArray bytes = ReadFileBytes(FileName);
        // With no encoding given, a byte order mark decides and is cut off before decoding, so it
        // cannot shift the first line's fields; a file without one is read as ANSI.
        const OptionalEncoding marked = DetectPreamble(bytes);
        lines = TextToLines(marked ? DecodeText(QByteArrayView(bytes).sliced(EncodingPreamble(*marked).size()), *marked)
                                   : AnsiCodec::decode(bytes));
    }
    struct Restore {
        TStreamParsing& table;
        int recNo;
        ~Restore() { table.SetRecNo(recNo); }
    } restore{*this, RecNo()};
    FRecordStream.Clear();
    for (const QString& line : lines) {
        if (DelphiTrim(line).isEmpty())
            continue;
        // Only the end of the line is trimmed: a blank-padded first field keeps its place.
        const QString record = DelphiTrimRight(line);
        FRecordStream.Append();
        Fields().Clear();
        for (int k = 0; k < Fields().Count(); ++k) {
            TParsingField* f = Fields().Fields(k);
            // With sizes 4 and 6 starting at 0 and 4, the line "AB  123" gives "AB  " and "123". A
            // field that starts past the end of a shortened line gets empty text, as mid() returns
            // no characters there.
            f->SetPlainText(record.mid(f->FieldDef()->StartPos(), f->FieldDef()->Size()));
        }
        postPrepared();
    }
}

// Values are written trimmed but unquoted, so SeparatedChar has to be text that no value contains.
// The lines are collected first and written in one go, after the record number is restored.
void TStreamParsing::SaveAsCSVStream(QIODevice& StorageStream, const QString& SeparatedChar, OptionalEncoding Encoding)
{
    BusyGuard busy(*this);
    QStringList lines;
    {
        struct Restore {
            TStreamParsing& table;
            int recNo;
            ~Restore() { table.SetRecNo(recNo); }
        } restore{*this, RecNo()};
        TParsingFields& fields = Fields();
        for (int i = 0; i < RecordCount() && fields.Count() > 0; ++i) {
            SetRecNo(i);
            QString line = DelphiTrim(fields.Fields(0)->AsString());
            bool blank = line.isEmpty();
            pumpEvents();
            for (int k = 1; k < fields.Count(); ++k) {
                TParsingField* f = fields.Fields(k);
                const QString value = DelphiTrim(f->AsString());
                blank = blank && value.isEmpty();
                // A field filled with CR or LF stands for the line end, and each line gets its own
                // CR LF below. The first field is written whatever its fill character.
                if (f->FieldDef()->FillChar != u'\r' && f->FieldDef()->FillChar != u'\n')
                    line += SeparatedChar + value;
                pumpEvents();
            }
            // A record whose values are all empty after trimming is left out instead of becoming a
            // line of separators.
            if (!blank)
                lines.append(line);
            pumpEvents();
        }
    }
    const TextEncoding encoding = Encoding.value_or(TextEncoding::Ansi);
    QByteArray out = EncodingPreamble(encoding);
    for (const QString& line : lines)
        out += EncodeText(line + QStringLiteral("\r\n"), encoding);
    // A short count is a failure as well as -1, since part of the output would be lost.
    if (StorageStream.write(out) != out.size())
        throw Exception(QStringLiteral("檔案無法寫入:") + StorageStream.errorString());
}

// Builds the whole file in memory and hands it over once at the end. Unlike SaveAsCSVStream it
// quotes values, keeps blank records and defaults to UTF-8.
void TStreamParsing::SaveToCSV(const QString& FileName, bool IncludeHeader, OptionalEncoding Encoding, bool WriteBOM)
{
    BusyGuard busy(*this);
    const TextEncoding encoding = Encoding.value_or(TextEncoding::Utf8);
    QByteArray out;
    out.reserve(1024000);
    if (WriteBOM)
        out += EncodingPreamble(encoding);
    TParsingFields& fields = Fields();
    if (IncludeHeader) {
        QStringList labels;
        for (int k = 0; k < FieldDefs().Count(); ++k)
            labels.append(FieldDefs().Items(k)->DisplayLabel);
        out += EncodeText(commaText(labels) + QStringLiteral("\r\n"), encoding);
    }
    {
        struct Restore {
            TStreamParsing& table;
            int recNo;
            ~Restore() { table.SetRecNo(recNo); }
        } restore{*this, RecNo()};
        for (int i = 0; i < RecordCount(); ++i) {
            SetRecNo(i);
            QStringList values;
            for (int k = 0; k < fields.Count(); ++k) {
                const QString value = fields.Fields(k)->AsString();
                // In text line mode the last field may hold just the line break. Trimmed, it would
                // add an empty column: A, B and CR LF would give "A,B," instead of "A,B".
                if (TextLineMode() && k == fields.Count() - 1 && value == u"\r\n")
                    continue;
                values.append(DelphiTrim(value));
            }
            out += EncodeText(commaText(values) + QStringLiteral("\r\n"), encoding);
            pumpEvents();
        }
    }
    WriteFileReplacing(FileName, out);
}

// Adds the file's lines to the records in memory, cut by position. It does nothing while the table
// is not active.
void TMemoryParsing::LoadFromFile(const QString& FileName)
{
    if (!Active())
        return;
    BusyGuard busy(*this);
    const QByteArray bytes = ReadFileBytes(FileName);
    QString text;
    // UTF-8 is tried first because ANSI text with bytes above 127 seldom passes as valid UTF-8; a
    // decoding error sends the same bytes through the ANSI codec.
    try {
        text = DecodeText(bytes.startsWith("\xEF\xBB\xBF") ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes),
                          TextEncoding::Utf8);
    } catch (const EncodingError&) {
        text = AnsiCodec::decode(bytes);
    }
    for (const QString& line : TextToLines(text)) {
        if (DelphiTrim(line).isEmpty())
            continue;
        Append();
        for (int k = 0; k < Fields().Count(); ++k) {
            TParsingField* f = Fields().Fields(k);
            f->SetPlainText(line.mid(f->FieldDef()->StartPos(), f->FieldDef()->Size()));
        }
        Post();
    }
    // The handler runs before Sort and First, so changes it makes to the records are in place when
    // they are sorted.
    if (OnLoadFromFile)
        OnLoadFromFile(this);
    Sort();
    First();
    StateChange();
    DataChange();
}

// Writes the lines as records of one fixed length to a temporary file and returns its path, or an
// empty string on failure. With RecordLength 20 a record has 10 characters: "ABC" becomes ABC,
// five fill characters and CR LF.
QString ConvertLineFileToRecords(const QString& FileName, QChar FillChar, int RecordLength)
{
    try {
        if (RecordLength < 4)
            return {};
        const QByteArray bytes = ReadFileBytes(FileName);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString asUtf8 = utf8.decode(bytes);
        // Read only after the line above has turned the result into a QString: decode() converts
        // lazily, so the error state is not set before that. Plain ASCII counts as UTF-8 and gives
        // a UTF-16 file.
        const bool wide = !utf8.hasError();
        const QString text = wide ? asUtf8 : AnsiCodec::decode(bytes);
        // A record holds half the record length in characters, the last two being CR LF.
        const int perRecord = RecordLength / 2;
        QTemporaryFile out(QDir::tempPath() + QStringLiteral("/~FPXXXXXX"));
        // The file has to outlive this function, as the caller gets its path; removing it is then
        // up to the caller.
        out.setAutoRemove(false);
        if (!out.open())
            return {};
        if (wide)
            out.write("\xFF\xFE", 2);
        qsizetype i = 0;
        const qsizetype n = text.size();
        while (i < n) {
            // Skips whole runs of CR and LF, so CR LF is one break and empty lines give no record.
            while (i < n && (text[i] == u'\r' || text[i] == u'\n'))
                ++i;
            // Character 26 ends the text. At the start of a line it adds no record; after some
            // text, that record is still written and the check below stops the loop.
            if (i >= n || text[i].unicode() == 26)
                break;
            QString record;
            while (i < n && text[i] != u'\r' && text[i] != u'\n' && text[i].unicode() != 26) {
                // Characters that do not fit are read but dropped, so the rest of a long line does
                // not turn into another record. This also keeps the padding count below from going
                // negative.
                if (record.size() < perRecord - 2) {
                    const char16_t c = text[i].unicode();
                    record += (c == 0 || c == 255) ? FillChar : text[i];
                }
                ++i;
            }
            record += QString(perRecord - 2 - record.size(), FillChar);
            record += QStringLiteral("\r\n");
            out.write(EncodeText(record, wide ? TextEncoding::Utf16LE : TextEncoding::Ansi));
            if (i < n && text[i].unicode() == 26)
                break;
        }
        // Buffered writes may fail only here. The file is removed by hand because automatic
        // removal is off.
        if (!out.flush()) {
            out.remove();
            return {};
        }
        return out.fileName();
    } catch (...) {
        return {};
    }
}

} // namespace kalbrin
