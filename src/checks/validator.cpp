/*
 * Runs configurable check rules over parsed tables and datasets and gathers the messages they
 * raise. A full run fires the opening rules, then walks the records of each bound table and after
 * them of each bound dataset, and ends with the closing rules; single-field and single-record
 * checks and direct checks of given values reuse the same rules. For each rule the validator fills
 * a shared value list, calls the rule's handlers, and the handlers report through AddResult, which
 * reads the validator's current mode to decide how much context to attach. That mode and the
 * pointer to the current value list are shared state, so they must be set before a rule is
 * prepared or run. Rules and results are owned by their collections, while sources are only
 * pointed to.
 */
#include "checks/validator.h"

#include "platform/ansi_codec.h"
#include "platform/text_files.h"
#include "records/csv_parser.h"

#include <algorithm>

namespace kalbrin {

namespace {

// Indexed by TValidateMode, so the order must follow the enum, with vmValue as the last entry. The
// same texts are written to and read from the rules' CSV file.
const QString kModeNames[] = {
    QStringLiteral("Full Before"), QStringLiteral("Full After"), QStringLiteral("Table Before"),
    QStringLiteral("Table After"), QStringLiteral("Record"),     QStringLiteral("Field"),
    QStringLiteral("Value"),
};

// Message ids pass through here before they are stored, which is why later look-ups can compare
// them exactly.
QString trimmedUpper(const QString& text)
{
    return AsciiUpper(DelphiTrim(text));
}

// Empty parts are dropped and the order is kept: "A; ;B;" gives A and B. The order matters,
// because the first name is the field of a field rule.
QStringList splitNames(const QString& text)
{
    QStringList names;
    for (const QString& part : DelphiTrim(text).split(u';')) {
        const QString name = DelphiTrim(part);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// ASCII case is ignored and the first match wins; -1 means the name is absent.
int indexOfName(const QStringList& names, const QString& name)
{
    for (int i = 0; i < names.size(); ++i)
        if (SameTextAscii(names[i], name))
            return i;
    return -1;
}

// Blanks, control characters such as line breaks, commas and quotes would split or blur an item in
// comma text. An empty item needs no quotes by this test; CommaText handles the one case where
// that matters.
bool needsQuotes(const QString& item)
{
    return std::any_of(item.begin(), item.end(), [](QChar c) { return c.unicode() <= u' ' || c == u',' || c == u'"'; });
}

// Inner quotes are doubled before the outer pair is added, as otherwise the outer pair would be
// doubled too: a"b becomes "a""b".
QString quoted(const QString& item)
{
    QString doubled = item;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

// The whole text is built and encoded before the file is touched. Every line ends with CR LF, the
// last one included.
void writeAnsiLines(const QString& fileName, const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    WriteFileReplacing(fileName, AnsiCodec::encode(text));
}

// Shared by the check ahead of a full run and by the filling of values, so a missing field reads
// the same wherever it is noticed.
QString missingFieldText(const TValidateItem& item, const QString& fieldName)
{
    return item.ValidateID() + QStringLiteral(": 預計要驗證的欄位名稱[") + fieldName + QStringLiteral("]不存在.");
}

// What a rule's source gives: the table's or the dataset's field, in the rule's representation.
TValidateData* valueOf(TStreamParsing& table, const QString& fieldName, const TValidateItem& item)
{
    // The new object has no owner yet; the caller must hand it to TValidateDatas::Add, which takes
    // it over.
    TParsingField* field = table.FindField(fieldName);
    if (!field)
        throw Exception(missingFieldText(item, fieldName));
    return new TValidateData(field, item.ParsingDataMode());
}

TValidateData* valueOf(TValidateDataSet& dataSet, const QString& fieldName, const TValidateItem& item)
{
    // A dataset field has a single text form, so the rule's parsing mode plays no part here.
    TValidateDataSetField* field = dataSet.FindField(fieldName);
    if (!field)
        throw Exception(missingFieldText(item, fieldName));
    return new TValidateData(field);
}

QStringList allFieldNames(const TStreamParsing& table)
{
    QStringList names;
    table.GetFieldNames(names);
    return names;
}

QStringList allFieldNames(const TValidateDataSet& dataSet)
{
    QStringList names;
    for (int i = 0; i < dataSet.FieldCount(); ++i)
        names << dataSet.Fields(i)->FieldName();
    return names;
}

// Chooses which fields become values. A record rule takes the fields it names, or every field of
// the source when it names none. A field rule (firstOnly) takes just its first name: "A;B" gives
// A, and no names gives no values at all. A name the source lacks throws out of valueOf.
template <typename Source>
void fillValues(TValidateDatas& values, Source& source, const TValidateItem& item, bool firstOnly)
{
    QStringList names;
    for (int i = 0; i < item.FieldCount(); ++i)
        names << item.FieldName(i);
    if (names.isEmpty() && !firstOnly)
        names = allFieldNames(source);
    if (firstOnly && names.size() > 1)
        names = names.mid(0, 1);
    for (const QString& name : names)
        values.Add(valueOf(source, name, item));
}

// The unnamed second argument only selects the overload by source type, so checkEdit can be
// written once for tables and datasets. The reference returned for a value list lets checkEdit
// assign the source as well as read it.
TStreamParsing*& sourceOf(TValidateDatas& values, TStreamParsing*)
{
    return values.Parsing;
}
TValidateDataSet*& sourceOf(TValidateDatas& values, TValidateDataSet*)
{
    return values.DataSet;
}
TStreamParsing* sourceOf(const TValidateItem& item, TStreamParsing*)
{
    return item.SourceParsing();
}
TValidateDataSet* sourceOf(const TValidateItem& item, TValidateDataSet*)
{
    return item.SourceDataSet();
}

// The values of the run under way, known to the validator while the scope lives.
class CurrentValues {
public:
    // Holds a reference to the validator's pointer, so the values must outlive this object:
    // declare it after them. On exit the pointer becomes null rather than its former value, so
    // scopes must not be nested.
    CurrentValues(TValidateDatas*& current, TValidateDatas& values) : current_(current) { current_ = &values; }
    ~CurrentValues() { current_ = nullptr; }
    CurrentValues(const CurrentValues&) = delete;
    CurrentValues& operator=(const CurrentValues&) = delete;

private:
    TValidateDatas*& current_;
};

// Results are the caller's only while a field or record check runs.
class ClearResultsOnExit {
public:
    // Clearing in the destructor also covers a rule's handler that throws.
    explicit ClearResultsOnExit(TValidateResults& results) : results_(results) {}
    ~ClearResultsOnExit() { results_.Clear(); }
    ClearResultsOnExit(const ClearResultsOnExit&) = delete;
    ClearResultsOnExit& operator=(const ClearResultsOnExit&) = delete;

private:
    TValidateResults& results_;
};

} // namespace

// The mode is used as an index without a range check, so it must be one of the enumerators.
QString ValidateModeName(TValidateMode mode)
{
    return kModeNames[mode];
}

// An unknown name gives vmValue, a mode that no pass of a full run uses; such a rule runs only
// when values are handed to it directly.
TValidateMode ValidateModeFromName(const QString& name)
{
    for (int i = 0; i <= vmValue; ++i)
        if (SameTextAscii(kModeNames[i], name))
            return TValidateMode(i);
    return vmValue;
}

QString CommaText(const QStringList& items)
{
    // A list holding one empty item is written as a pair of quotes, because without them it would
    // look the same as an empty list, which gives an empty text.
    if (items.size() == 1 && items.front().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    // For example, the items "a b" and "c" give "a b",c with quotes around the first only.
    for (const QString& item : items)
        parts << (needsQuotes(item) ? quoted(item) : item);
    return parts.join(u',');
}

// ---------------------------------------------------------------------------------------------
// Datasets

QString TValidateDataSetField::DisplayName() const
{
    const QString label = DisplayLabel();
    return label.isEmpty() ? FieldName() : label;
}

// Returns null for an unknown name; callers turn that into an exception or skip the field.
TValidateDataSetField* TValidateDataSet::FindField(const QString& name) const
{
    for (int i = 0; i < FieldCount(); ++i)
        if (SameTextAscii(Fields(i)->FieldName(), name))
            return Fields(i);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Values

TValidateData::TValidateData(TValidateDatas* owner, const QString& fieldName, const QString& value,
                             const QString& displayLabel, int fieldType)
    : FieldName(fieldName), Value(value), DisplayLabel(displayLabel), FieldType(fieldType), FOwner(owner)
{
}

// The value is read once, here, for the record the dataset stands on. Moving to another record
// calls for a new object, which is why prepare refills the list for each rule and record.
TValidateData::TValidateData(TValidateDataSetField* field)
    : FieldName(field->FieldName()), Value(field->AsString()), DisplayLabel(field->DisplayLabel()),
      FieldType(field->DataType()), Size(field->Size()), DataSetField(field)
{
}

// dmPlainText takes the field's plain text, while the other modes take its AsString form. The
// choice comes from the rule, so two rules may see different texts for the same field.
TValidateData::TValidateData(TParsingField* field, TParsingDataMode mode)
    : FieldName(field->FieldName()), Value(mode == dmPlainText ? field->PlainText() : field->AsString()),
      DisplayLabel(field->FieldDef()->DisplayLabel), FieldType(field->FieldDef()->FieldType()),
      Size(field->FieldDef()->Size()), ParsingField(field)
{
}

// Looked up by field name, so entries sharing a name all report the position of the first. Without
// an owner the answer is -1.
int TValidateData::Index() const
{
    return FOwner ? FOwner->FindItemIndex(FieldName) : -1;
}

TValidateDatas::~TValidateDatas()
{
    Clear();
}

// Takes ownership of the object and sets its owner, which Index needs. The returned pointer stays
// valid until the list is cleared or destroyed.
TValidateData* TValidateDatas::Add(TValidateData* data)
{
    data->FOwner = this;
    FItems.emplace_back(data);
    return data;
}

// Drops the entries, last to first, but leaves Parsing and DataSet alone: prepare clears the list
// for each rule and then still reads the source of the pass from it.
void TValidateDatas::Clear()
{
    while (!FItems.empty())
        FItems.pop_back();
}

int TValidateDatas::FindItemIndex(const QString& fieldName) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(FItems[i]->FieldName, fieldName))
            return i;
    return -1;
}

// Gives null for an unknown name, whereas Items throws for a bad index, so callers must test the
// result.
TValidateData* TValidateDatas::Values(const QString& fieldName) const
{
    const int i = FindItemIndex(fieldName);
    return i < 0 ? nullptr : FItems[i].get();
}

TValidateData* TValidateDatas::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return FItems[index].get();
}

// ---------------------------------------------------------------------------------------------
// Rules

TValidateItem::TValidateItem(TValidateItems* owner) : FOwner(owner) {}

// The owner's index is sorted by id, so a changed id must rebuild it or GetItem would search under
// the old key.
void TValidateItem::SetValidateID(const QString& value)
{
    FValidateID = DelphiTrim(value);
    if (FOwner)
        FOwner->Update();
}

void TValidateItem::SetDefaultMsgID(const QString& value)
{
    FDefaultMsgID = trimmedUpper(value);
}

void TValidateItem::SetFieldNames(const QString& value)
{
    FFieldNames = splitNames(value);
}

QString TValidateItem::FieldName(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw ListIndexError(index);
    return FFieldNames[index];
}

bool TValidateItem::HasFieldName(const QString& name) const
{
    return indexOfName(FFieldNames, name) >= 0;
}

// A rule has at most one source: setting a table drops the dataset. Setting null clears only the
// table and leaves a dataset in place. The validator's source lists decide which sources a full
// run visits, so they are rebuilt after either change.
void TValidateItem::SetSourceParsing(TStreamParsing* value)
{
    FSourceParsing = value;
    if (value)
        FSourceDataSet = nullptr;
    if (TValidator* v = Validator())
        v->RebuildSourceLists();
}

void TValidateItem::SetSourceDataSet(TValidateDataSet* value)
{
    FSourceDataSet = value;
    if (value)
        FSourceParsing = nullptr;
    if (TValidator* v = Validator())
        v->RebuildSourceLists();
}

int TValidateItem::Index() const
{
    return FOwner ? FOwner->IndexOf(this) : -1;
}

// Null for a rule outside a collection or in a collection without a validator; the methods below
// test for both cases through this one call.
TValidator* TValidateItem::Validator() const
{
    return FOwner ? FOwner->OwnerValidator() : nullptr;
}

TValidateResult* TValidateItem::AddResult()
{
    return AddResult(FDefaultMsgID, {});
}

TValidateResult* TValidateItem::AddResult(const QList<FormatArg>& args)
{
    return AddResult(FDefaultMsgID, args);
}

TValidateResult* TValidateItem::AddResult(const QString& msgID)
{
    return AddResult(msgID, {});
}

// Adds a message and fills in as much context as the running mode gives meaning to. Table modes
// add the source's name; record and field modes also add the record number and the rule's field
// names. In the full and value modes only the message itself is set. A rule without a validator
// has nowhere to store a result, so it throws.
TValidateResult* TValidateItem::AddResult(const QString& msgID, const QList<FormatArg>& args)
{
    TValidator* validator = Validator();
    if (!validator)
        throw Exception(QStringLiteral("檢核邏輯(ValidateID=") + FValidateID + QStringLiteral(")不屬於任何檢核元件."));
    TValidateResult* result = validator->AddResult(trimmedUpper(msgID), args);
    // The mode is the validator's, not the rule's own, so whoever runs rules must set it first or
    // the context would be that of an earlier step.
    const TValidateMode mode = validator->CurrentValidateMode();
    const bool recordLevel = mode == vmRecord || mode == vmField;
    const bool tableLevel = recordLevel || mode == vmTableBefore || mode == vmTableAfter;
    if (recordLevel && !FFieldNames.isEmpty())
        result->FieldNamesList = FFieldNames;
    if (FSourceParsing && tableLevel) {
        result->TableCommonName = FSourceParsing->CommonName;
        if (recordLevel)
            result->RecNo = FSourceParsing->RecNo();
        // For a table, the label and data of the first named field are added in field mode only.
        if (mode == vmField && !FFieldNames.isEmpty())
            if (TParsingField* f = FSourceParsing->FindField(FFieldNames.front())) {
                result->FieldDisplayLabel = f->FieldDef()->DisplayLabel;
                result->FieldData = f->AsString();
            }
    } else if (FSourceDataSet && tableLevel) {
        result->TableCommonName = FSourceDataSet->Name();
        if (recordLevel) {
            result->RecNo = FSourceDataSet->RecNo();
            // For a dataset, the label and data are added in record mode too, again from the first
            // named field.
            if (!FFieldNames.isEmpty())
                if (TValidateDataSetField* f = FSourceDataSet->FindField(FFieldNames.front())) {
                    result->FieldDisplayLabel = f->DisplayName();
                    result->FieldData = f->AsString();
                }
        }
    }
    return result;
}

// Checks bare values with a rule of mode vmValue. The values get their positions as field names:
// "12" and "A" arrive as field 0 with "12" and field 1 with "A". An empty list, a rule without a
// validator, or one that takes no part (other mode, disabled, no handler) counts as passed.
bool TValidateItem::Validate(const QStringList& values, const QString& refence)
{
    if (values.isEmpty())
        return true;
    TValidator* validator = Validator();
    if (!validator)
        return true;
    TValidateDatas datas(validator);
    validator->FCurrentValidateMode = vmValue;
    if (!validator->takesPart(*this, vmValue, false))
        return true;
    for (int i = 0; i < values.size(); ++i)
        datas.Add(new TValidateData(&datas, QString::number(i), values[i], QString(), 0));
    return Validate(datas, refence);
}

// The core through which each run reaches the handlers. A rule without OnRunValidate passes and
// its other two handlers are not called.
bool TValidateItem::Validate(TValidateDatas& values, const QString& refence)
{
    TValidator* validator = Validator();
    if (!validator || !OnRunValidate)
        return true;
    // An empty reference means the rule's default, so a caller cannot ask for an empty one while a
    // default is set.
    const QString ref = refence.isEmpty() ? FDefaultRefence : refence;
    // One flag goes through all three handlers. A false set by OnBeforeValidate does not skip the
    // check, and the last handler to change the flag decides the result.
    bool pass = true;
    if (OnBeforeValidate)
        OnBeforeValidate(*this, *validator, values, ref, pass);
    OnRunValidate(*this, *validator, values, ref, pass);
    if (OnAfterValidate)
        OnAfterValidate(*this, *validator, values, ref, pass);
    return pass;
}

// Copies the members directly and keeps the rule's own owner. No setter runs, so neither the id
// index nor the source lists are refreshed; the caller must do both, as TValidateItems::Assign
// does.
void TValidateItem::Assign(const TValidateItem& source)
{
    FValidateID = source.FValidateID;
    FDefaultMsgID = source.FDefaultMsgID;
    FDefaultRefence = source.FDefaultRefence;
    FDescription = source.FDescription;
    FEnabled = source.FEnabled;
    FFieldNames = source.FFieldNames;
    FSourceParsing = source.FSourceParsing;
    FSourceDataSet = source.FSourceDataSet;
    FValidateMode = source.FValidateMode;
    FParsingDataMode = source.FParsingDataMode;
    OnRunValidate = source.OnRunValidate;
    OnBeforeValidate = source.OnBeforeValidate;
    OnAfterValidate = source.OnAfterValidate;
}

// ---------------------------------------------------------------------------------------------
// Rule collection

TValidateItems::~TValidateItems() = default;

// The new rule is indexed at once under its empty id and moves to its real key when SetValidateID
// is called. The collection owns it, and adding further rules does not move it.
TValidateItem* TValidateItems::Add()
{
    FItems.push_back(std::make_unique<TValidateItem>(this));
    Update();
    return FItems.back().get();
}

void TValidateItems::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    // The index holds plain pointers to the rules, so it must be rebuilt after an erase. The
    // source lists follow, as the erased rule may have been the last one bound to its source.
    FItems.erase(FItems.begin() + index);
    Update();
    if (FOwner)
        FOwner->RebuildSourceLists();
}

void TValidateItems::Clear()
{
    FItems.clear();
    Update();
    if (FOwner)
        FOwner->RebuildSourceLists();
}

void TValidateItems::Assign(const TValidateItems& source)
{
    // Without this test, assigning a collection to itself would clear the rules it is about to
    // copy.
    if (&source == this)
        return;
    BeginUpdate();
    FItems.clear();
    for (const auto& item : source.FItems) {
        FItems.push_back(std::make_unique<TValidateItem>(this));
        FItems.back()->Assign(*item);
    }
    EndUpdate();
    if (FOwner)
        FOwner->RebuildSourceLists();
}

// Nested batches rebuild only when the outermost one ends, and the test above zero keeps an
// unmatched call from driving the count negative.
void TValidateItems::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Update();
}

// Rebuilds the sorted index that GetItem searches. Inside a batch it does nothing, so look-ups by
// id must wait until the batch has ended.
void TValidateItems::Update()
{
    if (FUpdateCount > 0)
        return;
    FIndex.clear();
    for (const auto& item : FItems) {
        const QString key = AsciiUpper(item->ValidateID());
        // Inserting at the lower bound keeps the index sorted at each step, as the next search
        // requires. With ids b2, A1, B2 in that order, the index becomes B2, then A1 and B2, and
        // the third rule finds its key taken.
        auto at =
            std::lower_bound(FIndex.begin(), FIndex.end(), key,
                             [](const QPair<QString, TValidateItem*>& e, const QString& k) { return e.first < k; });
        if (at != FIndex.end() && at->first == key)
            continue; // the first rule of an id keeps it
        FIndex.insert(at, qMakePair(key, item.get()));
    }
}

TValidateItem* TValidateItems::GetItemByIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return FItems[index].get();
}

// A binary search by upper-case key. An unknown id throws instead of giving null, so callers use
// the result without a test.
TValidateItem* TValidateItems::GetItem(const QString& validateID) const
{
    const QString key = AsciiUpper(validateID);
    auto at = std::lower_bound(FIndex.begin(), FIndex.end(), key,
                               [](const QPair<QString, TValidateItem*>& e, const QString& k) { return e.first < k; });
    if (at == FIndex.end() || at->first != key)
        throw Exception(QStringLiteral("檢核邏輯(ValidateID=") + validateID + QStringLiteral(")不存在."));
    return at->second;
}

int TValidateItems::IndexOf(const TValidateItem* item) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].get() == item)
            return i;
    return -1;
}

void TValidateItems::LoadFromCSVFile(const QString& fileName)
{
    BeginUpdate();
    // Ends the batch on every way out, so a file that fails to load cannot leave index rebuilding
    // switched off.
    struct EndUpdateOnExit {
        TValidateItems& items;
        ~EndUpdateOnExit() { items.EndUpdate(); }
    } guard{*this};
    FItems.clear();
    TCSVParser parser;
    parser.LoadFromFile(fileName);
    for (int i = 0; i < parser.Count(); ++i) {
        const TCSVParserColumns& line = parser.GetLine(i);
        // A rule needs at least its first four columns, the last of them the mode; shorter lines
        // are passed over, and the later columns are optional.
        if (line.Count() <= 3)
            continue;
        // The rule joins the collection before its id is set; the open batch keeps that setter
        // from rebuilding the index for each line. The file carries no handlers, so a loaded rule
        // takes part in no run until OnRunValidate is assigned.
        FItems.push_back(std::make_unique<TValidateItem>(this));
        TValidateItem& item = *FItems.back();
        item.SetValidateID(line.GetColumn(0));
        item.SetDefaultMsgID(line.GetColumn(1));
        item.SetEnabled(trimmedUpper(line.GetColumn(2)) != u"N");
        item.SetValidateMode(ValidateModeFromName(line.GetColumn(3)));
        if (line.Count() > 4)
            item.SetFieldNames(line.GetColumn(4));
        if (line.Count() > 5)
            item.SetDefaultRefence(DelphiTrim(line.GetColumn(5)));
        if (line.Count() > 6)
            item.SetDescription(DelphiTrim(line.GetColumn(6)));
    }
    // This runs before the guard ends the batch, which is fine because the source lists are built
    // by position and not through the id index.
    if (FOwner)
        FOwner->RebuildSourceLists();
}

// Sources are written by name only and handlers not at all, so the file alone does not restore a
// rule's bindings.
void TValidateItems::SaveToCSVFile(const QString& fileName) const
{
    QStringList lines{QStringLiteral("檢核項目,訊息代碼,開啟,檢核模式,檢核資料表,檢核欄位,參照資源,說明")};
    for (const auto& item : FItems) {
        QString source;
        if (item->SourceParsing())
            source = item->SourceParsing()->Name;
        else if (item->SourceDataSet())
            source = item->SourceDataSet()->Name();
        // Inner quotes are doubled so that a field holding one keeps the line readable.
        const QStringList fields{item->ValidateID(),
                                 item->DefaultMsgID(),
                                 item->Enabled() ? QStringLiteral("True") : QStringLiteral("False"),
                                 ValidateModeName(item->ValidateMode()),
                                 source,
                                 item->FieldNames(),
                                 item->DefaultRefence(),
                                 item->Description()};
        QStringList cells;
        for (const QString& f : fields)
            cells << quoted(f);
        lines << cells.join(u',');
    }
    writeAnsiLines(fileName, lines);
}

QString TValidateItems::ColumnTitle(int column)
{
    // The order must match the cases of CellText, which fills the same columns.
    static const char16_t* const titles[] = {u"Index",           u"ValidateID", u"DefaultMsgID",
                                             u"MsgText",         u"Enabled",    u"ValidateMode",
                                             u"Parsing/DataSet", u"FieldNames", u"Description"};
    return column >= 0 && column < ColumnCount() ? QString::fromUtf16(titles[column]) : QString();
}

// A bad row throws, whereas an unknown column gives an empty text.
QString TValidateItems::CellText(int column, int index) const
{
    const TValidateItem& item = *GetItemByIndex(index);
    switch (column) {
    case 0:
        return QString::number(index);
    case 1:
        return item.ValidateID();
    case 2:
        return item.DefaultMsgID();
    case 3:
        // The message text comes from the catalogue at each call, so it follows a changed message
        // id; without a validator or catalogue the cell is empty.
        return FOwner && FOwner->MessagesManager() ? FOwner->MessagesManager()->GetMsg(item.DefaultMsgID()) : QString();
    case 4:
        return item.Enabled() ? QStringLiteral("True") : QStringLiteral("False");
    case 5:
        return ValidateModeName(item.ValidateMode());
    case 6:
        if (item.SourceParsing())
            return item.SourceParsing()->Name + QStringLiteral(" (") + item.SourceParsing()->CommonName + u')';
        return item.SourceDataSet() ? item.SourceDataSet()->Name() : QString();
    case 7:
        return item.FieldNames();
    case 8:
        return item.Description();
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------
// Results

void TValidateResult::SetMsgID(const QString& value)
{
    // A new id fetches its message again without arguments, replacing a text that had been
    // formatted with some.
    FMsgID = trimmedUpper(value);
    refresh(nullptr);
}

void TValidateResult::SetFieldNames(const QString& value)
{
    FieldNamesList = splitNames(value);
}

QString TValidateResult::FieldName(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw ListIndexError(index);
    return FieldNamesList[index];
}

int TValidateResult::Index() const
{
    return FOwner ? FOwner->IndexOf(this) : -1;
}

QString TValidateResult::Text() const
{
    return DelphiTrim(MsgText.join(QStringLiteral("\r\n")));
}

void TValidateResult::Update(const QString& msgID)
{
    FMsgID = trimmedUpper(msgID);
    refresh(nullptr);
}

void TValidateResult::Update(const QString& msgID, const QList<FormatArg>& args)
{
    FMsgID = trimmedUpper(msgID);
    refresh(&args);
}

// Brings MsgText in line with the id. Null args asks for the message as it stands, while a list,
// even an empty one, asks for the formatted form. Without a catalogue the text is emptied but the
// id is kept, so the result can still be counted and found.
void TValidateResult::refresh(const QList<FormatArg>* args)
{
    const TValidator* validator = FOwner ? FOwner->Owner() : nullptr;
    const TMessagesManager* catalogue = validator ? validator->MessagesManager() : nullptr;
    if (!catalogue) {
        MsgText.clear();
        return;
    }
    MsgText = TextToLines(args ? catalogue->GetMsg(FMsgID, *args) : catalogue->GetMsg(FMsgID));
}

TValidateResults::~TValidateResults() = default;

void TValidateResults::Clear()
{
    FItems.clear();
}

void TValidateResults::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    FItems.erase(FItems.begin() + index);
}

// The key gets the same trimming and upper-casing as the stored ids, so plain equality is enough.
// It gives the first match or -1.
int TValidateResults::Find(const QString& msgID) const
{
    const QString key = trimmedUpper(msgID);
    for (int i = 0; i < Count(); ++i)
        if (FItems[i]->MsgID() == key)
            return i;
    return -1;
}

// Counts results by the fourth character of their id, whatever its meaning: for 'e', the code 101
// less 32 gives 'E', and an id such as ABCE01 is counted. Ids of three characters or fewer are
// never counted; the size test also guards the index.
int TValidateResults::CalcTypeCount(QChar typeLetter) const
{
    const QChar letter = typeLetter >= u'a' && typeLetter <= u'z' ? QChar(typeLetter.unicode() - 32) : typeLetter;
    return int(std::count_if(FItems.begin(), FItems.end(),
                             [letter](const auto& r) { return r->MsgID().size() > 3 && r->MsgID()[3] == letter; }));
}

void TValidateResults::SaveToCSVFile(const QString& fileName) const
{
    QStringList lines;
    // The extension items are turned into comma text first and then form one item of the line: "a"
    // and "b" become a,b and, as that holds a comma, are quoted as a single column. A text of
    // several lines is quoted too, because of its line breaks.
    for (const auto& r : FItems)
        lines << CommaText({r->MsgID(), r->Text(), r->TableCommonName, r->FieldNames(), r->FieldDisplayLabel,
                            r->FieldData, CommaText(r->Extension)});
    writeAnsiLines(fileName, lines);
}

TValidateResult* TValidateResults::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return FItems[index].get();
}

QString TValidateResults::Text() const
{
    QString text;
    for (const auto& r : FItems)
        text += r->Text() + QStringLiteral("\r\n");
    return text;
}

// Takes ownership; the returned pointer is valid until the result is deleted or the list is
// cleared.
TValidateResult* TValidateResults::Append(TValidateResult* result)
{
    FItems.emplace_back(result);
    return result;
}

int TValidateResults::IndexOf(const TValidateResult* result) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].get() == result)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Validator

TValidator::TValidator()
    : FResultMessages(std::make_unique<TValidateResults>(this)), FValidateItems(std::make_unique<TValidateItems>(this))
{
}

TValidator::~TValidator() = default;

// Starts from empty lists each time, because a rule that drops its source does not tell whether
// another rule still uses it. runFull makes one pass for each entry of these lists.
void TValidator::RebuildSourceLists()
{
    FSourceParsingList.Clear();
    FSourceDataSetList.Clear();
    for (int i = 0; i < FValidateItems->Count(); ++i) {
        const TValidateItem& item = *FValidateItems->GetItemByIndex(i);
        FSourceParsingList.Add(item.SourceParsing());
        FSourceDataSetList.Add(item.SourceDataSet());
    }
}

void TValidator::Loaded()
{
    RebuildSourceLists();
    FValidateItems->Update();
}

// Decides whether a rule runs in the current step. Mode, handler and enabled flag count in every
// case; the source counts only if asked for and a value list is current.
bool TValidator::takesPart(const TValidateItem& item, TValidateMode mode, bool checkSource) const
{
    if (item.ValidateMode() != mode || !item.OnRunValidate || !item.Enabled())
        return false;
    if (!checkSource || !FValidateDatas)
        return true;
    // A rule with no source runs in every pass; a rule bound to a table or dataset only in the pass
    // over that source.
    if (!item.SourceParsing() && !item.SourceDataSet())
        return true;
    // In a table's pass a rule bound to a dataset has a null table pointer, so it fails this
    // comparison without a test of its own.
    if (FValidateDatas->Parsing)
        return item.SourceParsing() == FValidateDatas->Parsing;
    if (FValidateDatas->DataSet)
        return item.SourceDataSet() == FValidateDatas->DataSet;
    return true;
}

// Readies the shared list for one rule and tells whether to run it. A current value list must
// exist once takesPart agrees, as it is used without a test.
bool TValidator::prepare(TValidateItem& item, TValidateMode mode, bool checkSource)
{
    if (!takesPart(item, mode, checkSource))
        return false;
    TValidateDatas& values = *FValidateDatas;
    // Cleared for every rule, so none sees the values of the rule before it. Outside record and
    // field modes the list stays empty, as it does for a record or field rule with no source.
    values.Clear();
    if (mode == vmRecord || mode == vmField) {
        const bool firstOnly = mode == vmField;
        if (values.Parsing && values.Parsing == item.SourceParsing())
            fillValues(values, *values.Parsing, item, firstOnly);
        else if (values.DataSet && values.DataSet == item.SourceDataSet())
            fillValues(values, *values.DataSet, item, firstOnly);
    }
    return true;
}

bool TValidator::runItem(TValidateItem& item, const QString& refence)
{
    return item.Validate(*FValidateDatas, refence);
}

// A failed rule does not stop the others, so one run gathers all messages. The interrupt is looked
// at only after a failure: a rule that interrupts but passes lets the remaining rules of this mode
// go on. The caller must have set the current mode.
bool TValidator::runAll(TValidateMode mode, bool checkSource)
{
    bool result = true;
    for (int i = 0; i < FValidateItems->Count(); ++i) {
        TValidateItem& item = *FValidateItems->GetItemByIndex(i);
        if (!prepare(item, mode, checkSource))
            continue;
        if (!runItem(item, QString())) {
            result = false;
            if (FInterrupted)
                return result;
        }
    }
    return result;
}

// Runs the table-level rules for one source: opening rules, then the records, then closing rules.
// Exactly one of Parsing and DataSet must be set in the current values. The source is moved from
// record to record and is not put back to where it stood.
bool TValidator::tablePass()
{
    bool result = true;
    FCurrentValidateMode = vmTableBefore;
    if (!runAll(vmTableBefore, true))
        result = false;
    if (FInterrupted)
        return result;
    TStreamParsing* table = FValidateDatas->Parsing;
    TValidateDataSet* dataSet = FValidateDatas->DataSet;
    // Tables count records from 0 and datasets from 1: with three records a table is set to 0, 1,
    // 2 and a dataset to 1, 2, 3. An empty source skips the loop, yet its opening and closing
    // rules still run.
    const int first = table ? 0 : 1;
    const int count = table ? table->RecordCount() : dataSet->RecordCount();
    for (int r = first; r < first + count; ++r) {
        if (table)
            table->SetRecNo(r);
        else
            dataSet->SetRecNo(r);
        // Record and field rules run mixed, in collection order, and all of them finish with one
        // record before the next. The mode is therefore set anew for each rule, since AddResult
        // depends on it.
        for (int i = 0; i < FValidateItems->Count(); ++i) {
            TValidateItem& item = *FValidateItems->GetItemByIndex(i);
            if (item.ValidateMode() != vmRecord && item.ValidateMode() != vmField)
                continue;
            FCurrentValidateMode = item.ValidateMode();
            if (prepare(item, item.ValidateMode(), true) && !runItem(item, QString()))
                result = false;
            // An interrupt here leaves out the remaining records and the closing rules of this
            // source.
            if (FInterrupted)
                return result;
        }
    }
    FCurrentValidateMode = vmTableAfter;
    if (!runAll(vmTableAfter, true))
        result = false;
    return result;
}

// Finds a misspelt field name before any rule has run, rather than midway through the records.
// Disabled rules are tested too, so a wrong name in one of them also stops the run.
void TValidator::checkFieldNames() const
{
    for (int i = 0; i < FValidateItems->Count(); ++i) {
        const TValidateItem& item = *FValidateItems->GetItemByIndex(i);
        for (int f = 0; f < item.FieldCount(); ++f) {
            const QString name = item.FieldName(f);
            const bool missing = (item.SourceParsing() && !item.SourceParsing()->FindField(name)) ||
                                 (item.SourceDataSet() && !item.SourceDataSet()->FindField(name));
            if (missing)
                throw Exception(missingFieldText(item, name));
        }
    }
}

bool TValidator::runFull()
{
    bool result = true;
    // Comes before the field names are checked, so the handler can still change the rules. Setting
    // the result to false here does not stop the run, but the final result stays false unless a
    // later handler changes it.
    if (OnBeforeValidate)
        OnBeforeValidate(*this, result);
    checkFieldNames();
    TValidateDatas values(this);
    // Declared after the values, so the validator's pointer is reset before they are destroyed.
    CurrentValues current(FValidateDatas, values);
    if (!runAll(vmFullBefore, false))
        result = false;
    // An interrupt in the opening rules ends the run at once, without the closing rules.
    if (FInterrupted)
        return result;
    // Each loop looks at the interrupt after a pass, so an interrupt in the tables' passes still
    // lets the first dataset's pass begin (its pass ends after its opening rules). The closing
    // rules run in any case.
    for (int i = 0; i < FSourceParsingList.Count(); ++i) {
        values.Parsing = FSourceParsingList.Items(i);
        values.DataSet = nullptr;
        values.Clear();
        if (!tablePass())
            result = false;
        if (FInterrupted)
            break;
    }
    for (int i = 0; i < FSourceDataSetList.Count(); ++i) {
        values.Parsing = nullptr;
        values.DataSet = FSourceDataSetList.Items(i);
        values.Clear();
        if (!tablePass())
            result = false;
        if (FInterrupted)
            break;
    }
    FCurrentValidateMode = vmFullAfter;
    if (!runAll(vmFullAfter, false))
        result = false;
    return result;
}

void TValidator::endRun(bool& result)
{
    // Clears the running flag even if the handler throws; otherwise every later field or record
    // check would be refused. The flag is still set while the handler runs, so the handler cannot
    // start such a check itself.
    struct ClearRunning {
        bool& running;
        ~ClearRunning() { running = false; }
    } clear{FRunning};
    if (OnAfterValidate)
        OnAfterValidate(*this, result);
}

// A full run. OnAfterValidate is called in either case: after an exception it receives false and
// the exception is then passed on, otherwise it receives the result and may change it.
bool TValidator::Validate()
{
    // Done before the flag is set, so an exception here would not leave the validator marked as
    // running.
    RebuildSourceLists();
    FRunning = true;
    FInterrupted = false;
    FCurrentValidateMode = vmFullBefore;
    bool result = true;
    try {
        result = runFull();
    } catch (...) {
        bool failed = false;
        endRun(failed);
        throw;
    }
    endRun(result);
    return result;
}

bool TValidator::ValidateValues(const QString& validateID, const QStringList& values, const QString& refence)
{
    // An unknown id throws in GetItem, so it is not mistaken for a passed check.
    return FValidateItems->GetItem(validateID)->Validate(values, refence);
}

bool TValidator::ValidateValues(const QString& validateID, TValidateDatas& values, const QString& refence)
{
    return FValidateItems->GetItem(validateID)->Validate(values, refence);
}

template <typename Source>
bool TValidator::checkEdit(Source* source, TValidateMode mode, const QString& fieldName,
                           const std::function<bool(TValidateDatas&)>& edit, QString& msgText, const QString& refence)
{
    // Both kinds of run use the same result list and current values; a check made from within a
    // full run would wipe the messages gathered so far.
    if (FRunning)
        throw Exception(QStringLiteral("TValidator不允許在執行Validate()時，同時執行") +
                        (mode == vmField ? QStringLiteral("ValidateField") : QStringLiteral("ValidateRecord")) +
                        QStringLiteral("()."));
    msgText.clear();
    FResultMessages->Clear();
    ClearResultsOnExit clearResults(*FResultMessages);
    bool result = true;
    for (int i = 0; i < FValidateItems->Count(); ++i) {
        TValidateItem& item = *FValidateItems->GetItemByIndex(i);
        // Only rules bound to this very source are used: a rule without a source, which a full run
        // would include, is left out. With a null source nothing is checked and the result is
        // true.
        if (item.ValidateMode() != mode || !source || sourceOf(item, source) != source)
            continue;
        if (mode == vmField && !item.HasFieldName(fieldName))
            continue;
        FCurrentValidateMode = mode;
        TValidateDatas values(this);
        sourceOf(values, source) = source;
        CurrentValues current(FValidateDatas, values);
        // The edit must follow prepare, which fills the list with the stored values; in the other
        // order the new text would be overwritten. An edit that returns false leaves the rule out.
        if (!prepare(item, mode, true) || !edit(values))
            continue;
        if (!runItem(item, refence))
            result = false;
        // The first rule that leaves a message ends the check, even if it passed. A rule that
        // fails silently makes the result false and the next rules still run. The text is copied
        // out now because the results are cleared on exit.
        if (FResultMessages->Count() > 0) {
            msgText = DelphiTrim(FResultMessages->Text());
            break;
        }
    }
    return result;
}

namespace {

// The field check hands the new text to a rule only as the rule's first field.
std::function<bool(TValidateDatas&)> editedField(const QString& fieldName, const QString& fieldText)
{
    // Captures references, so the function must not outlive the name and text given to it; it is
    // used only within the call to checkEdit that receives it.
    return [&fieldName, &fieldText](TValidateDatas& values) {
        // Only a rule's first field is its value: a field it names later is not handed to it here.
        if (values.Count() != 1 || !SameTextAscii(values.Items(0)->FieldName, fieldName))
            return false;
        values.Items(0)->Value = fieldText;
        return true;
    };
}

// The record check replaces the values the edit names (name and value alternately).
std::function<bool(TValidateDatas&)> editedRecord(const QStringList& pairs)
{
    return [&pairs](TValidateDatas& values) {
        // For QTY, 5, NAME the pair QTY and 5 is applied and the lone NAME is ignored. Names the
        // rule does not use are passed over, so the caller may give the whole record.
        for (int p = 0; p + 1 < pairs.size(); p += 2)
            if (TValidateData* value = values.Values(pairs[p]))
                value->Value = pairs[p + 1];
        return true;
    };
}

} // namespace

bool TValidator::ValidateField(TStreamParsing* parsing, const QString& fieldName, const QString& fieldText,
                               QString& msgText, const QString& refence)
{
    return checkEdit(parsing, vmField, fieldName, editedField(fieldName, fieldText), msgText, refence);
}

bool TValidator::ValidateField(TValidateDataSet* dataSet, const QString& fieldName, const QString& fieldText,
                               QString& msgText, const QString& refence)
{
    return checkEdit(dataSet, vmField, fieldName, editedField(fieldName, fieldText), msgText, refence);
}

bool TValidator::ValidateRecord(TStreamParsing* parsing, const QStringList& values, QString& msgText,
                                const QString& refence)
{
    // The empty field name is not looked at in record mode.
    return checkEdit(parsing, vmRecord, QString(), editedRecord(values), msgText, refence);
}

bool TValidator::ValidateRecord(TValidateDataSet* dataSet, const QStringList& values, QString& msgText,
                                const QString& refence)
{
    return checkEdit(dataSet, vmRecord, QString(), editedRecord(values), msgText, refence);
}

TValidateResult* TValidator::AddResult(const QString& msgID)
{
    // Held by a smart pointer until the message has been built, so a catalogue that throws leaves
    // neither a leak nor a half-made entry in the list.
    auto result = std::make_unique<TValidateResult>(FResultMessages.get());
    result->Update(msgID);
    return FResultMessages->Append(result.release());
}

TValidateResult* TValidator::AddResult(const QString& msgID, const QList<FormatArg>& args)
{
    auto result = std::make_unique<TValidateResult>(FResultMessages.get());
    result->Update(msgID, args);
    return FResultMessages->Append(result.release());
}

// Creates a rule for each catalogue message whose id has no rule yet and returns how many were
// added. Existing rules stay as they are. A new rule has no handler, so it passes every value
// until one is assigned.
int TValidator::ImportItemsFromMessageManager()
{
    if (!FMessagesManager)
        return 0;
    QStringList present;
    for (int i = 0; i < FValidateItems->Count(); ++i)
        present << AsciiUpper(FValidateItems->GetItemByIndex(i)->ValidateID());
    int added = 0;
    // Without the batch, each added rule would rebuild the whole index twice, once in Add and once
    // in SetValidateID.
    FValidateItems->BeginUpdate();
    struct EndUpdateOnExit {
        TValidateItems& items;
        ~EndUpdateOnExit() { items.EndUpdate(); }
    } guard{*FValidateItems};
    const TMessageItems& entries = FMessagesManager->MsgItems();
    for (int i = 0; i < entries.Count(); ++i) {
        const QString id = entries.GetItems(i).MsgID();
        // The catalogue's id is trimmed and upper-cased for this test because the rules' ids were
        // trimmed when set and upper-cased for the list.
        if (present.contains(AsciiUpper(DelphiTrim(id))))
            continue;
        TValidateItem* item = FValidateItems->Add();
        item->SetValidateID(id);
        item->SetDefaultMsgID(id);
        item->SetValidateMode(vmValue);
        item->SetEnabled(true);
        ++added;
    }
    return added;
}

} // namespace kalbrin
