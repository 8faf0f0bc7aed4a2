#pragma once

// The rule-driven validator: rules (each with a mode, a source, field names and a handler) run over
// record tables, datasets, single field or record edits and loose values, and report results whose
// texts come from the message catalogue.

#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "records/data_parsing.h"
#include "services/message_catalogue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace kalbrin {

enum TValidateMode { vmFullBefore, vmFullAfter, vmTableBefore, vmTableAfter, vmRecord, vmField, vmValue };
// "Full Before", "Full After", "Table Before", "Table After", "Record", "Field", "Value".
QString ValidateModeName(TValidateMode mode);
// Compared without regard to case, not trimmed; an unknown name gives vmValue.
TValidateMode ValidateModeFromName(const QString& name);

enum TParsingDataMode { dmAsString, dmText, dmPlainText };

// One field of a dataset, as the validator reads it.
class TValidateDataSetField {
public:
    virtual ~TValidateDataSetField() = default;
    virtual QString FieldName() const = 0;
    virtual QString DisplayLabel() const = 0;
    // The label, or the field name when the label is empty.
    QString DisplayName() const;
    virtual QString AsString() const = 0;
    virtual int DataType() const = 0;
    virtual int Size() const = 0;
};

// The little of a database dataset the validator needs: its name, its fields and a record cursor
// numbered from 1.
class TValidateDataSet {
public:
    virtual ~TValidateDataSet() = default;
    virtual QString Name() const = 0;
    virtual int FieldCount() const = 0;
    virtual TValidateDataSetField* Fields(int index) const = 0;
    // Without regard to case; null when the dataset has no such field.
    TValidateDataSetField* FindField(const QString& name) const;
    virtual int RecordCount() const = 0;
    virtual int RecNo() const = 0;
    virtual void SetRecNo(int recNo) = 0;
};

class TValidator;
class TValidateItems;
class TValidateDatas;
class TValidateResult;

// One value handed to a rule.
class TValidateData {
public:
    // A loose value.
    TValidateData(TValidateDatas* owner, const QString& fieldName, const QString& value, const QString& displayLabel,
                  int fieldType);
    // A dataset field's current value.
    explicit TValidateData(TValidateDataSetField* field);
    // A record-table field's current value in the representation the mode names.
    TValidateData(TParsingField* field, TParsingDataMode mode);
    virtual ~TValidateData() = default;

    QString FieldName;
    QString Value;
    QString DisplayLabel;
    int FieldType = 0;
    int Size = 0;
    TValidateDataSetField* DataSetField = nullptr;
    TParsingField* ParsingField = nullptr;

    TValidateDatas* Owner() const { return FOwner; }
    int Index() const;

private:
    friend class TValidateDatas;
    TValidateDatas* FOwner = nullptr;
};

// The values of one rule run, by field name (without regard to case) in the order added.
class TValidateDatas {
public:
    explicit TValidateDatas(TValidator* owner) : FOwner(owner) {}
    virtual ~TValidateDatas();
    TValidateDatas(const TValidateDatas&) = delete;
    TValidateDatas& operator=(const TValidateDatas&) = delete;

    TValidator* Owner() const { return FOwner; }
    TStreamParsing* Parsing = nullptr;
    TValidateDataSet* DataSet = nullptr;

    // Takes ownership.
    virtual TValidateData* Add(TValidateData* data);
    // Frees every value, last first.
    virtual void Clear();
    int FindItemIndex(const QString& fieldName) const;
    // Null when none.
    TValidateData* Values(const QString& fieldName) const;
    // Raises ListIndexError outside 0..Count()-1.
    TValidateData* Items(int index) const;
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    TValidator* FOwner;
    std::vector<std::unique_ptr<TValidateData>> FItems;
};

class TValidateItem;
using TValidateEvent = std::function<void(TValidateItem& item, TValidator& validator, TValidateDatas& values,
                                          const QString& refence, bool& pass)>;
using TValidateItemProcEvent = std::function<void(TValidateItem& item, TValidator& validator, TValidateDatas& values,
                                                  const QString& refence, bool pass)>;
using TValidateProcEvent = std::function<void(TValidator& validator, bool& validateResult)>;

// One rule.
class TValidateItem {
public:
    explicit TValidateItem(TValidateItems* owner);
    virtual ~TValidateItem() = default;
    TValidateItem(const TValidateItem&) = delete;
    TValidateItem& operator=(const TValidateItem&) = delete;

    const QString& ValidateID() const { return FValidateID; }
    void SetValidateID(const QString& value);
    const QString& DefaultMsgID() const { return FDefaultMsgID; }
    void SetDefaultMsgID(const QString& value);
    const QString& DefaultRefence() const { return FDefaultRefence; }
    void SetDefaultRefence(const QString& value) { FDefaultRefence = value; }
    const QString& Description() const { return FDescription; }
    void SetDescription(const QString& value) { FDescription = value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    // The names joined by ";".
    QString FieldNames() const { return FFieldNames.join(u';'); }
    void SetFieldNames(const QString& value);
    int FieldCount() const { return static_cast<int>(FFieldNames.size()); }
    // Raises ListIndexError outside 0..FieldCount()-1.
    QString FieldName(int index) const;
    bool HasFieldName(const QString& name) const;
    TStreamParsing* SourceParsing() const { return FSourceParsing; }
    // Clears SourceDataSet.
    void SetSourceParsing(TStreamParsing* value);
    TValidateDataSet* SourceDataSet() const { return FSourceDataSet; }
    // Clears SourceParsing.
    void SetSourceDataSet(TValidateDataSet* value);
    TValidateMode ValidateMode() const { return FValidateMode; }
    void SetValidateMode(TValidateMode value) { FValidateMode = value; }
    TParsingDataMode ParsingDataMode() const { return FParsingDataMode; }
    void SetParsingDataMode(TParsingDataMode value) { FParsingDataMode = value; }

    TValidateEvent OnRunValidate;
    TValidateItemProcEvent OnBeforeValidate;
    TValidateItemProcEvent OnAfterValidate;

    int Index() const;
    TValidateItems* Owner() const { return FOwner; }
    // Null when the collection has no validator.
    TValidator* Validator() const;

    TValidateResult* AddResult();
    TValidateResult* AddResult(const QList<FormatArg>& args);
    TValidateResult* AddResult(const QString& msgID);
    TValidateResult* AddResult(const QString& msgID, const QList<FormatArg>& args);

    // Runs this rule in the value mode over the texts, named "0", "1", ...; True with no texts.
    bool Validate(const QStringList& values, const QString& refence);
    // Runs this rule over the given values at once, whatever its mode, state and source.
    bool Validate(TValidateDatas& values, const QString& refence);

    // Copies every published property (handlers and sources too).
    void Assign(const TValidateItem& source);

private:
    TValidateItems* FOwner;
    QString FValidateID;
    QString FDefaultMsgID;
    QString FDefaultRefence;
    QString FDescription;
    bool FEnabled = true;
    QStringList FFieldNames;
    TStreamParsing* FSourceParsing = nullptr;
    TValidateDataSet* FSourceDataSet = nullptr;
    TValidateMode FValidateMode = vmField;
    TParsingDataMode FParsingDataMode = dmAsString;
};

// The rules of a validator, with an index by ValidateID (without regard to case; the first of
// equal ids wins).
class TValidateItems {
public:
    explicit TValidateItems(TValidator* owner) : FOwner(owner) {}
    virtual ~TValidateItems();
    TValidateItems(const TValidateItems&) = delete;
    TValidateItems& operator=(const TValidateItems&) = delete;

    TValidator* OwnerValidator() const { return FOwner; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TValidateItem* Add();
    void Delete(int index);
    void Clear();
    // Replaces the rules by copies of the other collection's rules.
    void Assign(const TValidateItems& source);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    // Raises ListIndexError outside 0..Count()-1.
    TValidateItem* GetItemByIndex(int index) const;
    // Raises "檢核邏輯(ValidateID=<id>)不存在." for an id no rule has.
    TValidateItem* GetItem(const QString& validateID) const;
    int IndexOf(const TValidateItem* item) const;

    // Rule file: ValidateID, DefaultMsgID, enabled flag, mode[, field names[, reference[, description]]].
    // The rules held before are removed first.
    virtual void LoadFromCSVFile(const QString& fileName);
    // The rule listing: a header line and one quoted line per rule.
    virtual void SaveToCSVFile(const QString& fileName) const;

    // A collection editor's columns.
    static int ColumnCount() { return 9; }
    static QString ColumnTitle(int column);
    QString CellText(int column, int index) const;

    // Rebuilds the id index (after any change, outside an update bracket).
    void Update();

private:
    TValidator* FOwner;
    std::vector<std::unique_ptr<TValidateItem>> FItems;
    QList<QPair<QString, TValidateItem*>> FIndex; // upper-cased id, sorted
    int FUpdateCount = 0;
};

// One reported result.
class TValidateResult {
public:
    explicit TValidateResult(class TValidateResults* owner) : FOwner(owner) {}
    virtual ~TValidateResult() = default;

    class TValidateResults* Owner() const { return FOwner; }
    const QString& MsgID() const { return FMsgID; }
    // Trimmed and upper-cased; the text follows.
    void SetMsgID(const QString& value);
    QStringList MsgText;
    QString TableCommonName;
    int RecNo = 0;
    QStringList FieldNamesList;
    QString FieldNames() const { return FieldNamesList.join(u';'); }
    void SetFieldNames(const QString& value);
    QString FieldDisplayLabel;
    QString FieldData;
    QStringList Extension;
    int FieldCount() const { return static_cast<int>(FieldNamesList.size()); }
    // Raises ListIndexError outside 0..FieldCount()-1.
    QString FieldName(int index) const;
    int Index() const;
    // The lines joined with CR LF, trimmed.
    QString Text() const;

    void Update(const QString& msgID);
    void Update(const QString& msgID, const QList<FormatArg>& args);

private:
    void refresh(const QList<FormatArg>* args);
    class TValidateResults* FOwner;
    QString FMsgID;
};

class TValidateResults {
public:
    explicit TValidateResults(TValidator* owner) : FOwner(owner) {}
    virtual ~TValidateResults();
    TValidateResults(const TValidateResults&) = delete;
    TValidateResults& operator=(const TValidateResults&) = delete;

    TValidator* Owner() const { return FOwner; }
    virtual void Clear();
    // Raises ListIndexError outside 0..Count()-1.
    virtual void Delete(int index);
    // The first result whose MsgID is the trimmed, upper-cased code; -1 when none.
    virtual int Find(const QString& msgID) const;
    // Results whose code's fourth character is the letter (an ASCII letter is upper-cased first).
    virtual int CalcTypeCount(QChar typeLetter) const;
    // One comma-separated line per result, in the ANSI code page, lines ending in CR LF.
    virtual void SaveToCSVFile(const QString& fileName) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    TValidateResult* Items(int index) const;
    // Every result's text, trimmed, each followed by CR LF.
    QString Text() const;
    // Takes ownership.
    TValidateResult* Append(TValidateResult* result);
    int IndexOf(const TValidateResult* result) const;

private:
    TValidator* FOwner;
    std::vector<std::unique_ptr<TValidateResult>> FItems;
};

// The distinct sources that the rules name, in rule order.
template <typename Source> class TValidateSourceList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises ListIndexError outside 0..Count()-1.
    Source* Items(int index) const
    {
        if (index < 0 || index >= Count())
            throw ListIndexError(index);
        return FItems[index];
    }
    void Clear() { FItems.clear(); }
    // Null and a source already held add nothing.
    void Add(Source* source)
    {
        if (source && std::find(FItems.begin(), FItems.end(), source) == FItems.end())
            FItems.push_back(source);
    }

private:
    std::vector<Source*> FItems;
};
using TValidateParsingList = TValidateSourceList<TStreamParsing>;
using TValidateDataSetList = TValidateSourceList<TValidateDataSet>;

class TValidator {
public:
    TValidator();
    virtual ~TValidator();
    TValidator(const TValidator&) = delete;
    TValidator& operator=(const TValidator&) = delete;

    TValidateResults& ResultMessages() { return *FResultMessages; }
    const TValidateResults& ResultMessages() const { return *FResultMessages; }
    const TValidateParsingList& SourceParsingList() const { return FSourceParsingList; }
    const TValidateDataSetList& SourceDataSetList() const { return FSourceDataSetList; }
    TMessagesManager* MessagesManager() const { return FMessagesManager; }
    void SetMessagesManager(TMessagesManager* value) { FMessagesManager = value; }
    TValidateItems& ValidateItems() { return *FValidateItems; }
    const TValidateItems& ValidateItems() const { return *FValidateItems; }
    void SetValidateItems(const TValidateItems& value) { FValidateItems->Assign(value); }
    // The values of the run under way; null between runs.
    TValidateDatas* ValidateDatas() const { return FValidateDatas; }
    TValidateMode CurrentValidateMode() const { return FCurrentValidateMode; }
    bool Running() const { return FRunning; }
    QString TableName;
    QString Description;
    TValidateProcEvent OnBeforeValidate;
    TValidateProcEvent OnAfterValidate;

    virtual void RebuildSourceLists();
    // The full run; True when no rule failed.
    virtual bool Validate();
    virtual bool ValidateValues(const QString& validateID, const QStringList& values, const QString& refence);
    virtual bool ValidateValues(const QString& validateID, TValidateDatas& values, const QString& refence);
    virtual bool ValidateField(TStreamParsing* parsing, const QString& fieldName, const QString& fieldText,
                               QString& msgText, const QString& refence = QString());
    virtual bool ValidateField(TValidateDataSet* dataSet, const QString& fieldName, const QString& fieldText,
                               QString& msgText, const QString& refence = QString());
    // values: field name and value, alternately.
    virtual bool ValidateRecord(TStreamParsing* parsing, const QStringList& values, QString& msgText,
                                const QString& refence = QString());
    virtual bool ValidateRecord(TValidateDataSet* dataSet, const QStringList& values, QString& msgText,
                                const QString& refence = QString());
    // A running Validate stops at its next interrupt test.
    virtual void ValidateQuit() { FInterrupted = true; }
    virtual TValidateResult* AddResult(const QString& msgID);
    virtual TValidateResult* AddResult(const QString& msgID, const QList<FormatArg>& args);
    // Adds a value rule for every catalogue entry whose code no rule has as its id; the number added.
    virtual int ImportItemsFromMessageManager();
    virtual void LoadFromCSVFile(const QString& fileName) { FValidateItems->LoadFromCSVFile(fileName); }
    virtual void SaveToCSVFile(const QString& fileName) const { FValidateItems->SaveToCSVFile(fileName); }
    // Once the rules and their sources are set up in bulk: the source lists and the id index.
    virtual void Loaded();

private:
    friend class TValidateItem;
    bool takesPart(const TValidateItem& item, TValidateMode mode, bool checkSource) const;
    // Empties the values and fills them for the rule; False when the rule does not take part.
    bool prepare(TValidateItem& item, TValidateMode mode, bool checkSource);
    bool runItem(TValidateItem& item, const QString& refence);
    bool runAll(TValidateMode mode, bool checkSource);
    bool tablePass();
    bool runFull();
    void endRun(bool& result);
    void checkFieldNames() const;
    // The field and record checks: rules of the mode and source, with the edit's values put in.
    template <typename Source>
    bool checkEdit(Source* source, TValidateMode mode, const QString& fieldName,
                   const std::function<bool(TValidateDatas&)>& edit, QString& msgText, const QString& refence);

    std::unique_ptr<TValidateResults> FResultMessages;
    TValidateParsingList FSourceParsingList;
    TValidateDataSetList FSourceDataSetList;
    TMessagesManager* FMessagesManager = nullptr;
    std::unique_ptr<TValidateItems> FValidateItems;
    TValidateDatas* FValidateDatas = nullptr;
    TValidateMode FCurrentValidateMode = vmValue;
    bool FRunning = false;
    bool FInterrupted = false;
};

// Delphi's comma text of a list: items joined by commas, an item holding a blank, a control
// character, a comma or a double quote quoted with inner quotes doubled; a lone empty item is "".
QString CommaText(const QStringList& items);

} // namespace kalbrin
