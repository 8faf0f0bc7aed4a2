/*
 * Keeps a table of fixed-width records in step between a record stream with a cursor, the current
 * record, and the fields cut from it. Moving or editing runs the stream's operation, reloads the
 * current record and then notifies the registered control; posting goes the other way, joining the
 * fields into the record before the stream takes it. ParsingRecordMode chooses the form
 * throughout: 0 keeps records as encoded bytes, other values keep text with its UTF-8 bytes beside
 * it. TMemoryParsing supplies the memory stream and has to be open before navigation has an
 * effect. Searches and sums work by moving the same cursor, and a busy flag keeps them from
 * nesting.
 */
#include "records/data_parsing.h"

#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/text_files.h"
#include "platform/ui.h"

#include <limits>

namespace kalbrin {

namespace {

// Cuts or pads with blanks on the right to exactly width characters: for width 5, "abc" gains two
// blanks and "abcdefg" becomes "abcde".
QString fittedText(const QString& text, int width)
{
    if (text.size() > width)
        return text.left(width);
    if (text.size() < width)
        return text + QString(width - text.size(), u' ');
    return text;
}

TextEncoding byteModeEncoding(bool wide)
{
    return wide ? TextEncoding::Utf16LE : TextEncoding::Ansi;
}

[[noreturn]] void raiseNoField(const QString& name)
{
    throw Exception(QStringLiteral("欄位[") + name + QStringLiteral("]不存在."));
}

} // namespace

// --- TCustomInfoParsing

TCustomInfoParsing::TCustomInfoParsing()
    : FWideCharFormat(ParsingRecordMode != 0), FFieldDefs(this), FFields(std::make_unique<TParsingFields>(this))
{
}

TCustomInfoParsing::~TCustomInfoParsing() = default;

// The sizes are added in 64 bits and capped, so that large definitions cannot wrap the int. The
// fields are built anew, which leaves every TParsingField pointer obtained earlier dangling.
void TCustomInfoParsing::DefinitionsChanged()
{
    qint64 size = 0;
    for (int i = 0; i < FFieldDefs.Count(); ++i)
        size += FFieldDefs.Items(i)->Size();
    FRecordSize = static_cast<int>(std::min<qint64>(size, std::numeric_limits<int>::max()));
    FFields = std::make_unique<TParsingFields>(this);
}

// Definition sizes count characters. Byte mode with wide characters needs two bytes for each, so
// fields of 10 and 5 make a record of 30; text-list mode stays at 15. The limit is tested before
// doubling, as the product could overflow.
int TCustomInfoParsing::RecordSize() const
{
    if (ParsingRecordMode == 0 && FWideCharFormat)
        return FRecordSize > std::numeric_limits<int>::max() / 2 ? std::numeric_limits<int>::max() : FRecordSize * 2;
    return FRecordSize;
}

// The number in the new name is the definition's position, not its old suffix: renaming Untitled
// to Order turns Untitled_7 at index 2 into Order_2. Names without the old prefix are kept.
void TCustomInfoParsing::SetRecordFormatName(const QString& Value)
{
    if (Value == FRecordFormatName)
        return;
    const QString prefix = FRecordFormatName + u'_';
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        TParsingFieldDef* def = FFieldDefs.Items(i);
        if (def->FieldName.startsWith(prefix))
            def->FieldName = Value + u'_' + QString::number(i);
    }
    FRecordFormatName = Value;
}

QString TCustomInfoParsing::recordText() const
{
    if (ParsingRecordMode != 0)
        return FRecordText;
    try {
        return DecodeText(FRecordData, byteModeEncoding(FWideCharFormat));
    } catch (const EncodingError&) {
        // Bytes the encoding rejects are read in pairs as UTF-16 units, so the record still gives
        // a text instead of raising; an odd last byte is left out.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(FRecordData.constData()), FRecordData.size() / 2);
    }
}

// In text-list mode the bytes are made again from the fitted text, so both copies agree, and they
// may outnumber RecordSize, which counts characters there. Byte mode only cuts: a short record
// stays short, and TMemoryParsing::Post fills it up.
void TCustomInfoParsing::SetRecordData(const QByteArray& Bytes)
{
    if (ParsingRecordMode != 0) {
        FRecordText = fittedText(QString::fromUtf8(Bytes), RecordSize());
        FRecordData = FRecordText.toUtf8();
    } else {
        FRecordData = Bytes.left(RecordSize());
    }
}

QString TCustomInfoParsing::PlainText() const
{
    QString text = recordText();
    // Line mode ends the text at the first NUL, line feed, carriage return or code 26 and keeps
    // that character: "AB", CR, LF, "CD" reads as "AB" and CR. The read hook runs after this cut.
    if (FTextLineMode) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == 0 || c == u'\n' || c == u'\r' || c == 26) {
                text.truncate(i + 1);
                break;
            }
        }
    }
    if (OnReadPlainText)
        OnReadPlainText(const_cast<TCustomInfoParsing*>(this), text);
    return text;
}

void TCustomInfoParsing::SetPlainText(const QString& Value)
{
    QString text = Value;
    // The hook runs before the text is fitted or encoded, so the width limit applies to what it
    // leaves.
    if (OnWritePlainText)
        OnWritePlainText(this, text);
    // Text-list mode keeps the record as text: the record bytes are always its UTF-8 form.
    if (ParsingRecordMode != 0) {
        FRecordText = fittedText(text, RecordSize());
        FRecordData = FRecordText.toUtf8();
    } else {
        SetRecordData(EncodeText(text, byteModeEncoding(FWideCharFormat)));
    }
}

void TCustomInfoParsing::SetTextLineMode(bool Value)
{
    if (!Active())
        FTextLineMode = Value;
}

void TCustomInfoParsing::SetWideCharFormat(bool Value)
{
    if (!Active())
        FWideCharFormat = Value;
}

void TCustomInfoParsing::StateChange()
{
    if (!FControl)
        return;
    try {
        FControl(ParsingStateChangeMessage, this, 0);
    } catch (...) {
        // A failing control must not stop the table.
    }
}

void TCustomInfoParsing::DataChange()
{
    if (!FControl)
        return;
    try {
        FControl(ParsingDataChangeMessage, this, 0);
    } catch (...) {
    }
}

void TCustomInfoParsing::Open()
{
    PreparePlainText();
    StateChange();
    DataChange();
    // Set last, and cleared first in Close, so a control that asks Opened() during either round of
    // notifications gets false.
    FOpened = true;
}

void TCustomInfoParsing::Close()
{
    FOpened = false;
    PreparePlainText();
    StateChange();
    DataChange();
}

// With no stream at this level, an edit just joins the fields and sends both notifications.
// Delete, Edit and Post reach this through a virtual call, so a subclass that overrides Append
// alone changes them too; Last, Next and Prior depend on First in the same way.
void TCustomInfoParsing::Append()
{
    PreparePlainText();
    StateChange();
    DataChange();
}

void TCustomInfoParsing::Delete()
{
    Append();
}

void TCustomInfoParsing::Edit()
{
    Append();
}

void TCustomInfoParsing::Post()
{
    Append();
}

void TCustomInfoParsing::First()
{
    PreparePlainText();
    DataChange();
}

void TCustomInfoParsing::Last()
{
    First();
}

void TCustomInfoParsing::Next()
{
    First();
}

void TCustomInfoParsing::Prior()
{
    First();
}

// Unlike the other edits, this leaves the record as it was and does not join the fields into it.
void TCustomInfoParsing::Cancel()
{
    StateChange();
    DataChange();
}

// A table without fields counts as null.
bool TCustomInfoParsing::IsNull() const
{
    for (int i = 0; i < FFields->Count(); ++i)
        if (!FFields->Fields(i)->IsNull())
            return false;
    return true;
}

void TCustomInfoParsing::Clear()
{
    FFields->Clear();
}

void TCustomInfoParsing::PreparePlainText()
{
    FFields->PreparePlainText();
}

// --- TStreamParsing

TStreamParsing::BusyGuard::BusyGuard(TStreamParsing& table) : table_(table)
{
    // Throws before the flag is touched. A guard whose constructor threw runs no destructor, so
    // the flag stays with the operation that already holds it.
    if (table.FBusy)
        throw Exception(QStringLiteral("資料表正在處理中，請待處理完成後再執行."));
    table.FBusy = true;
}

TStreamParsing::BusyGuard::~BusyGuard()
{
    table_.FBusy = false;
}

TStreamParsing::TStreamParsing() = default;

// The call is qualified because a subclass part is already destroyed here; it runs the base Close.
// An exception leaving a destructor would end the program, so none may pass.
TStreamParsing::~TStreamParsing()
{
    try {
        TStreamParsing::Close();
    } catch (...) {
    }
}

void TStreamParsing::pumpEvents()
{
    ui().processEvents();
}

void TStreamParsing::SetReadOnly(bool Value)
{
    if (!Active())
        FRecordStream.SetReadOnly(Value);
}

// The table and its record stream each hold this setting, so both are written together, and only
// while closed.
void TStreamParsing::SetTextLineMode(bool Value)
{
    if (Active())
        return;
    FTextLineMode = Value;
    FRecordStream.SetTextLineMode(Value);
}

void TStreamParsing::SetWideCharFormat(bool Value)
{
    if (Active())
        return;
    FWideCharFormat = Value;
    FRecordStream.SetWideCharFormat(Value);
}

void TStreamParsing::SetActive(bool Value)
{
    if (Value)
        Open();
    else
        Close();
    // These come on top of what Open and Close send themselves. A TMemoryParsing that has just
    // closed has dropped its control, so they reach no one then.
    StateChange();
    DataChange();
}

int TStreamParsing::RecordCount() const
{
    return Active() ? FRecordStream.RecordCount() : 0;
}

void TStreamParsing::SetRecNo(int Value)
{
    if (!Active())
        return;
    const int count = RecordCount();
    // With three records, 2 moves the cursor and 3 leaves it where it is. Negative numbers, and
    // any number on an empty table, are left to the record stream. The current record is reloaded
    // in each case, which replaces field edits not yet posted.
    if (Value < 0 || count == 0 || Value <= count - 1)
        FRecordStream.SetRecNo(Value);
    LoadCurrentRecord();
    DataChange();
}

// Positions are zero-based characters: a field with start 3 and size 2 gets characters 3 and 4. A
// record that ends sooner gives a shorter or empty slice.
void TStreamParsing::loadRawSlices()
{
    const QString& record = FRecordStream.CurrentRecordStr();
    TParsingFields& fields = Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TParsingField* f = fields.Fields(i);
        f->SetPlainText(record.mid(f->FieldDef()->StartPos(), f->FieldDef()->Size()));
    }
}

void TStreamParsing::LoadCurrentRecord()
{
    if (!Active())
        return;
    // Byte mode only takes over the record bytes here; the slice by slice filling below belongs to
    // text-list mode.
    if (ParsingRecordMode == 0) {
        SetRecordData(FRecordStream.RecordData());
        return;
    }
    SetPlainText(FRecordStream.CurrentRecordStr());
    // The slices are the stored form of the values: they go in as plain text, so that a number's
    // stored digits are not read a second time as a value to be formatted.
    loadRawSlices();
}

// The order matters: the stream acts first, the record is read from its new position, and the
// control is told last, so it sees the fields of the new record. Field edits are not joined into
// the record before the operation; only Post does that.
void TStreamParsing::step(void (TRecordStream::*operation)(), bool stateChanges)
{
    if (!Active())
        return;
    (FRecordStream.*operation)();
    LoadCurrentRecord();
    if (stateChanges)
        StateChange();
    DataChange();
}

void TStreamParsing::First()
{
    step(&TRecordStream::First, false);
}

void TStreamParsing::Last()
{
    step(&TRecordStream::Last, false);
}

void TStreamParsing::Next()
{
    step(&TRecordStream::Next, false);
}

void TStreamParsing::Prior()
{
    step(&TRecordStream::Prior, false);
}

void TStreamParsing::Append()
{
    if (!Active()) {
        Open();
        StateChange();
        DataChange();
    }
    // Open may fail without raising, as TMemoryParsing::Open does, so the state is tested again
    // before the stream is used.
    if (!Active())
        return;
    FRecordStream.Append();
    TCustomInfoParsing::Clear();
    LoadCurrentRecord();
    StateChange();
    DataChange();
}

void TStreamParsing::Edit()
{
    step(&TRecordStream::Edit, true);
}

void TStreamParsing::Delete()
{
    step(&TRecordStream::Delete, true);
}

void TStreamParsing::Cancel()
{
    step(&TRecordStream::Cancel, true);
}

void TStreamParsing::Post()
{
    if (!Active())
        return;
    postPrepared();
    // Reads the record back, so that the fields show the form in which it was stored.
    LoadCurrentRecord();
    StateChange();
    DataChange();
}

void TStreamParsing::postPrepared()
{
    // The fields must be joined first: until then the record text and bytes still hold the values
    // from before the edit.
    PreparePlainText();
    if (ParsingRecordMode != 0)
        FRecordStream.SetRecordText(recordText());
    else
        FRecordStream.SetRecordData(RecordData());
    FRecordStream.Post();
}

bool TStreamParsing::Pack()
{
    return FRecordStream.Pack();
}

// A closed table reports no records, so it fails here as an empty one does.
bool TStreamParsing::keysUsable(const QStringList& KeyFields, const QStringList& Values) const
{
    return !KeyFields.isEmpty() && KeyFields.size() == Values.size() && RecordCount() > 0;
}

// Byte mode pads the values to the field's definition and takes the first match from the top.
// Text-list mode trims both sides and scans from the bottom: with matches at records 2, 5 and 6 it
// answers 5. The guard comes before the key check, so a call made while another search runs raises
// even for unusable keys.
bool TStreamParsing::Locate(const QStringList& KeyFields, const QStringList& Values, bool GotoRecord)
{
    BusyGuard busy(*this);
    if (!keysUsable(KeyFields, Values))
        return false;
    auto matches = [&] {
        for (qsizetype k = 0; k < KeyFields.size(); ++k) {
            TParsingField* f = FindField(KeyFields[k]);
            if (ParsingRecordMode != 0) {
                if (!f || DelphiTrim(f->PlainText()) != DelphiTrim(Values[k]))
                    return false;
            } else if (!f || f->PlainText() != PadToDefinition(*f->FieldDef(), Values[k])) {
                return false;
            }
        }
        return true;
    };
    if (ParsingRecordMode == 0) {
        if (!ReadOnly())
            Pack();
        // Taken after packing, so that the number refers to the records as packed.
        const int saved = RecNo();
        for (int i = 0; i < RecordCount(); ++i) {
            SetRecNo(i);
            if (matches()) {
                if (!GotoRecord)
                    SetRecNo(saved);
                return true;
            }
        }
        SetRecNo(saved);
        return false;
    }
    // From the last record down: the answer is the first record of the last run of matches.
    bool seen = false;
    for (int i = RecordCount() - 1; i >= 0; --i) {
        SetRecNo(i);
        if (matches()) {
            seen = true;
        } else if (seen) {
            // Through the table's cursor, so that the fields hold the located record.
            SetRecNo(i + 1);
            return true;
        }
    }
    // No differing record followed the matches, so a run that was seen reaches record 0, where the
    // cursor already stands.
    return seen;
}

// The mode decides what this does: byte mode looks for the first match and changes no record
// values, while text-list mode deletes the records that do not match and returns true even when
// none are left.
bool TStreamParsing::Search(const QStringList& KeyFields, const QStringList& Values, bool GotoRecord)
{
    BusyGuard busy(*this);
    if (!keysUsable(KeyFields, Values) || !FDataStream)
        return false;
    // Every name is checked before the cursor moves, so a wrong one raises with the table
    // untouched, and the lookups below cannot give null.
    for (const QString& key : KeyFields)
        if (!FindField(key))
            raiseNoField(key);
    if (ParsingRecordMode == 0) {
        if (!ReadOnly())
            Pack();
        const int saved = RecNo();
        for (int i = 0; i < RecordCount(); ++i) {
            SetRecNo(i);
            bool all = true;
            for (qsizetype k = 0; k < KeyFields.size() && all; ++k) {
                TParsingField* f = FindField(KeyFields[k]);
                all = f->PlainText() == PadToDefinition(*f->FieldDef(), Values[k]);
                pumpEvents();
            }
            if (all) {
                if (!GotoRecord)
                    SetRecNo(saved);
                return true;
            }
        }
        SetRecNo(saved);
        return false;
    }
    // A filter: every record whose key slices differ from the values goes.
    for (int i = RecordCount() - 1; i >= 0; --i) {
        // Going down, a deletion can only shift records that were already checked.
        SetRecNo(i);
        for (int n = 0; n < Fields().Count(); ++n)
            pumpEvents();
        bool differs = false;
        for (qsizetype k = 0; k < KeyFields.size(); ++k) {
            // The values are neither trimmed nor padded here, so they have to carry the blanks of
            // the full slice.
            if (FindField(KeyFields[k])->PlainText() != Values[k])
                differs = true;
            pumpEvents();
        }
        if (differs)
            Delete();
    }
    return true;
}

// The cursor stays on the match. A name that is no field makes every record differ, so the result
// is false.
bool TStreamParsing::SearchExactly(const QStringList& KeyFields, const QStringList& Values, bool)
{
    BusyGuard busy(*this);
    if (!keysUsable(KeyFields, Values) || !FDataStream)
        return false;
    First();
    while (true) {
        bool all = true;
        for (qsizetype k = 0; k < KeyFields.size(); ++k) {
            TParsingField* f = FindField(KeyFields[k]);
            QString text;
            if (f) {
                const TFieldType type = f->FieldDef()->FieldType();
                text = DelphiTrim(f->PlainText());
                // Number fields lose leading zeros before the comparison: a stored 00042 matches
                // the value 42. The value itself is only trimmed, so 042 does not match.
                if (type == ftInteger || type == ftCurrency) {
                    // A plain text that is no integer is compared as it stands.
                    if (const auto n = DelphiStrToInt64(text))
                        text = QString::number(*n);
                }
            }
            if (!f || text != DelphiTrim(Values[k]))
                all = false;
            pumpEvents();
        }
        if (all)
            return true;
        pumpEvents();
        // Noted before moving on, so that the last record is still compared and the loop ends
        // after it.
        const bool last = RecNo() >= RecordCount() - 1;
        Next();
        if (last)
            return false;
    }
}

bool TStreamParsing::SearchUseRegEx(const QStringList& KeyFields, const QStringList& Patterns, bool GotoRecord)
{
    BusyGuard busy(*this);
    if (!keysUsable(KeyFields, Patterns) || !FDataStream)
        return false;
    // Patterns are compiled once, ahead of the scan. The field pointers hold only until
    // DefinitionsChanged builds new fields.
    struct Key {
        TParsingField* field;
        TRegexMatcher matcher;
    };
    std::vector<Key> keys;
    for (qsizetype k = 0; k < KeyFields.size(); ++k)
        if (TParsingField* f = FindField(KeyFields[k])) {
            Key key{f, {}};
            key.matcher.Compile(Patterns[k]);
            keys.push_back(std::move(key));
        }
    if (!ReadOnly())
        Pack();
    const int saved = RecNo();
    for (int i = 0; i < RecordCount(); ++i) {
        SetRecNo(i);
        bool all = true;
        for (const Key& key : keys)
            if (!key.matcher.Contains(DelphiTrim(key.field->PlainText())))
                all = false;
        if (all) {
            if (!GotoRecord)
                SetRecNo(saved);
            return true;
        }
        pumpEvents();
    }
    SetRecNo(saved);
    return false;
}

// The name is checked before the guard and before any move. Visiting goes through SetRecNo, so
// each step reloads the fields and notifies the control; restoring the cursor does so once more.
void TStreamParsing::forEachRecord(const QString& FieldName, const std::function<void(TParsingField&)>& visit)
{
    if (!FindField(FieldName))
        raiseNoField(FieldName);
    BusyGuard busy(*this);
    Pack();
    const int saved = RecNo();
    for (int i = 0; i < RecordCount(); ++i) {
        SetRecNo(i);
        visit(*FindField(FieldName));
    }
    SetRecNo(saved);
}

qint64 TStreamParsing::Sum(const QString& FieldName)
{
    qint64 total = 0;
    // An edit in progress gives 0, since moving the cursor would replace the fields being edited.
    if (FRecordStream.State() == dsBrowse)
        forEachRecord(FieldName, [&](TParsingField& f) { total += f.AsInteger(); });
    return total;
}

TCurrency TStreamParsing::SumCurrency(const QString& FieldName)
{
    TCurrency total = 0;
    if (FRecordStream.State() == dsBrowse)
        forEachRecord(FieldName, [&](TParsingField& f) { total += f.AsCurrency(); });
    return total;
}

namespace {

// Names separated by ";" or blanks; double quotes may enclose a name.
QStringList splitSortFields(const QString& text)
{
    QStringList names;
    QString current;
    bool quoted = false;
    for (QChar c : text) {
        if (c == u'"') {
            // The marks themselves are dropped, and separators between them belong to the name:
            // "Unit Price";Qty gives Unit Price and Qty. Repeated separators make no empty names.
            quoted = !quoted;
        } else if (!quoted && (c == u';' || c.unicode() <= u' ')) {
            if (!current.isEmpty())
                names.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        names.append(current);
    return names;
}

} // namespace

void TStreamParsing::SetSortFields(const QString& Value)
{
    const QStringList names = splitSortFields(Value);
    // All names are checked before the first change, so a wrong one leaves the earlier sort fields
    // in place.
    for (const QString& name : names)
        if (!FindField(name))
            raiseNoField(name);
    FSortFields = names.join(u';');
}

void TStreamParsing::Sort(const QString& SortFieldsArg, const std::function<int(const QString&, const QString&)>&)
{
    // The keys are built, but the records keep their order: no caller relies on an order.
    if (FRecordStream.State() != dsBrowse || RecordCount() <= 1)
        return;
    const QStringList names = splitSortFields(SortFieldsArg.isEmpty() ? FSortFields : SortFieldsArg);
    if (names.isEmpty())
        return;
    const int saved = RecNo();
    QStringList keys;
    for (int i = 0; i < RecordCount(); ++i) {
        // Moves the stream's own cursor, so the control gets no notification for each record; the
        // SetRecNo after the loop reloads the fields and notifies once.
        FRecordStream.SetRecNo(i);
        loadRawSlices();
        QString key;
        for (const QString& name : names)
            if (TParsingField* f = FindField(name))
                key += f->PlainText() + u';';
        keys.append(key);
    }
    SetRecNo(saved);
}

// Appends every record of the source to an empty target and leaves the source's cursor on its last
// record. Both tables must be open.
void TStreamParsing::ConvertTDB(TStreamParsing& FromParsing, TStreamParsing& ToParsing)
{
    if (!FromParsing.Active() || !ToParsing.Active())
        throw Exception(QStringLiteral("FromParsing 與 ToParsing 均必須 Active."));
    if (ToParsing.RecordCount() != 0)
        throw Exception(QStringLiteral("ToParsing 筆數必須為零."));
    if (FromParsing.RecordCount() <= 0)
        throw Exception(QStringLiteral("FromParsing 筆數必須大於零."));
    if (FromParsing.Fields().Count() != ToParsing.Fields().Count())
        throw Exception(QStringLiteral("FromParsing 與 ToParsing 欄位數量不相同."));
    ToParsing.SetRecNo(0);
    for (int i = 0; i < FromParsing.RecordCount(); ++i) {
        FromParsing.SetRecNo(i);
        ToParsing.Append();
        // Fields pair up by position; names and widths are not compared. They are filled after
        // Append, which clears and reloads them, and before Post, which joins them into the
        // record.
        for (int k = 0; k < FromParsing.Fields().Count(); ++k)
            ToParsing.Fields().Fields(k)->SetPlainText(FromParsing.Fields().Fields(k)->PlainText());
        ToParsing.Post();
    }
}

// --- TMemoryParsing

TMemoryParsing::TMemoryParsing() = default;

// Closing has to happen here, because the base destructor can no longer reach this class's Close.
TMemoryParsing::~TMemoryParsing()
{
    try {
        TMemoryParsing::Close();
    } catch (...) {
    }
}

// Raises nothing: a caller learns of a failure from Active(). FOpened is set last, so a Close
// called by the control during the notifications does nothing.
void TMemoryParsing::Open()
{
    if (Active())
        return;
    try {
        FDataStream = std::make_unique<TMemoryStream>();
        FRecordStream.SetRecordSize(RecordSize());
        FRecordStream.SetDataStream(FDataStream.get());
        First();
        LoadCurrentRecord();
        StateChange();
        DataChange();
        Sort();
        FOpened = true;
    } catch (...) {
        // The table stays closed; the next import reports the closed table.
        try {
            // The record stream has to let go of the data stream before the reset destroys it.
            // Close could not do this, as FOpened is still false.
            if (FRecordStream.Active())
                FRecordStream.SetDataStream(nullptr);
        } catch (...) {
        }
        FDataStream.reset();
    }
}

void TMemoryParsing::Close()
{
    if (!Active() || !FOpened)
        return;
    // Its destructor also runs when packing or sorting raises, so the stream is detached and the
    // table marked closed on every way out. The control is forgotten last: it still gets the
    // closing notifications, and must be registered again for the next opening.
    struct Closing {
        TMemoryParsing& table;
        ~Closing()
        {
            // Closed whatever happened: an edit still open is dropped first.
            TRecordStream& rs = table.FRecordStream;
            if (rs.State() == dsEdit || rs.State() == dsInsert)
                rs.Cancel();
            try {
                rs.SetDataStream(nullptr);
            } catch (...) {
            }
            table.FDataStream.reset();
            table.FOpened = false;
            table.forgetControl();
        }
    } closing{*this};
    // Packs only while browsing; a record still being edited is left to the cancel in Closing.
    if (!ReadOnly() && FRecordStream.State() == dsBrowse)
        Pack();
    StateChange();
    DataChange();
    Sort();
}

void TMemoryParsing::Post()
{
    if (ParsingRecordMode == 0) {
        QByteArray bytes = RecordData();
        // Byte mode may hold a short record, as SetRecordData does not pad. A record of 12 bytes
        // in a table of 20 gets 8 zero bytes.
        bytes.resize(RecordSize(), '\0');
        SetRecordData(bytes);
    }
    TStreamParsing::Post();
    Sort();
}

void TMemoryParsing::SaveToFile(const QString& FileName)
{
    if (!Active() || !FDataStream)
        throw Exception(QStringLiteral("RecordStream錯誤: State不是在dsBrowse中."));
    // Packing comes first and the hook next, so the file gets the packed bytes with whatever the
    // hook changed in them.
    FRecordStream.Pack();
    if (OnSaveToFile)
        OnSaveToFile(this);
    WriteFileReplacing(FileName, FDataStream->Bytes());
}

} // namespace kalbrin
