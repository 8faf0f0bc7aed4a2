#pragma once

// Record tables: fixed-width text records described by field definitions, kept in a record stream,
// with navigation, editing, searches, sums, definition files and CSV and text imports and exports.

#include "records/csv_parser.h"
#include "records/parsing_fields.h"
#include "records/record_stream.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kalbrin {

// Notification codes sent to the registered control.
inline constexpr unsigned ParsingStateChangeMessage = 0x2401;
inline constexpr unsigned ParsingDataChangeMessage = 0x2402;
// The registered control's window procedure: the message, the table, 0.
using TParsingControl = std::function<void(unsigned Message, void* Table, long LParam)>;

class TCustomInfoParsing {
public:
    TCustomInfoParsing();
    virtual ~TCustomInfoParsing();
    TCustomInfoParsing(const TCustomInfoParsing&) = delete;
    TCustomInfoParsing& operator=(const TCustomInfoParsing&) = delete;

    // The component's name (written into definition files).
    QString Name;
    QString CommonName;
    QStringList Param;
    bool pureTxtFile = false;
    TOnParsingReadWriteData OnReadPlainText;
    TOnParsingReadWriteData OnWritePlainText;

    TParsingFieldDefs& FieldDefs() { return FFieldDefs; }
    const TParsingFieldDefs& FieldDefs() const { return FFieldDefs; }
    TParsingFields& Fields() { return *FFields; }
    const TParsingFields& Fields() const { return *FFields; }
    const QString& RecordFormatName() const { return FRecordFormatName; }
    // Renames every definition still named after the old name.
    void SetRecordFormatName(const QString& Value);
    bool Opened() const { return FOpened; }
    const QByteArray& RecordData() const { return FRecordData; }
    void SetRecordData(const QByteArray& Bytes);

    virtual bool Bof() const { return true; }
    virtual bool Eof() const { return true; }
    virtual int RecordSize() const;
    virtual bool Active() const { return true; }
    virtual void SetActive(bool) {}
    virtual QString PlainText() const;
    virtual void SetPlainText(const QString& Value);
    virtual bool TextLineMode() const { return FTextLineMode; }
    virtual void SetTextLineMode(bool Value);
    virtual bool WideCharFormat() const { return FWideCharFormat; }
    virtual void SetWideCharFormat(bool Value);
    virtual void Open();
    virtual void Close();
    virtual void Append();
    virtual void Delete();
    virtual void Edit();
    virtual void First();
    virtual void Last();
    virtual void Next();
    virtual void Prior();
    virtual bool IsNull() const;
    virtual void Clear();
    virtual void PreparePlainText();
    virtual void Post();
    virtual void Cancel();
    virtual qint64 Sum(const QString&) { return 0; }
    virtual TCurrency SumCurrency(const QString&) { return 0; }
    virtual void Sort(const QString& = QString(), const std::function<int(const QString&, const QString&)>& = {}) {}
    virtual void SaveAsCSVStream(QIODevice&, const QString&, OptionalEncoding = std::nullopt) {}

    void MsgRegister(TParsingControl Control) { FControl = std::move(Control); }
    void StateChange();
    void DataChange();

    TParsingField* FindField(const QString& Name) const { return FFields->FindField(Name); }
    TParsingField* FieldByName(const QString& Name) const { return FFields->FieldByName(Name); }
    TParsingField* FieldByNumber(int Index) const { return FFields->FieldByNumber(Index); }
    void GetFieldNames(QStringList& List) const { FFields->GetFieldNames(List); }
    QVariant GetValue(const QString& FieldName) const { return FFields->GetValue(FieldName); }
    void SetValue(const QString& FieldName, const QVariant& Value) { FFields->SetValue(FieldName, Value); }
    QString GetText(const QString& FieldName) const { return FFields->GetText(FieldName); }
    void SetText(const QString& FieldName, const QString& Value) { FFields->SetText(FieldName, Value); }

    // Definition files: [FileParsingDefine] and one [FieldDef<i>] per definition.
    // The writer raises the settings file's failures; the reader never raises.
    void SaveDefineToFile(const QString& FileName) const;
    void LoadDefineFromFile(const QString& FileName);

    // Called by the definitions when they change: record size and fields follow them.
    void DefinitionsChanged();

protected:
    // The record text of the record bytes (text-list mode keeps it decoded beside them).
    QString recordText() const;
    void forgetControl() { FControl = nullptr; }

    bool FOpened = false;
    bool FTextLineMode = false;
    bool FWideCharFormat;

private:
    QByteArray FRecordData;
    QString FRecordText;
    int FRecordSize = 0;
    TParsingFieldDefs FFieldDefs;
    std::unique_ptr<TParsingFields> FFields;
    QString FRecordFormatName = QStringLiteral("Untitled");
    TParsingControl FControl;
};

using TOnOneRecordProcessed = std::function<void(void* Sender, int RowIndex, bool& Stop)>;

class TStreamParsing : public TCustomInfoParsing {
public:
    TStreamParsing();
    ~TStreamParsing() override;

    TOnOneRecordProcessed onOneRecordProcessed;

    TRecordStream& RecordStream() { return FRecordStream; }
    const QString& SortFields() const { return FSortFields; }
    // Raises "欄位[name]不存在." for a name that is no field.
    void SetSortFields(const QString& Value);
    bool ReadOnly() const { return FRecordStream.ReadOnly(); }
    void SetReadOnly(bool Value);
    int RecordCount() const;
    int RecNo() const { return FRecordStream.RecNo(); }
    void SetRecNo(int Value);

    bool Bof() const override { return FRecordStream.Bof(); }
    bool Eof() const override { return FRecordStream.Eof(); }
    bool Active() const override { return FRecordStream.Active(); }
    void SetActive(bool Value) override;
    void SetTextLineMode(bool Value) override;
    void SetWideCharFormat(bool Value) override;
    void Append() override;
    void Delete() override;
    void Edit() override;
    void First() override;
    void Last() override;
    void Next() override;
    void Prior() override;
    void Post() override;
    void Cancel() override;
    qint64 Sum(const QString& FieldName) override;
    TCurrency SumCurrency(const QString& FieldName) override;
    void Sort(const QString& SortFields = QString(),
              const std::function<int(const QString&, const QString&)>& Compare = {}) override;
    void SaveAsCSVStream(QIODevice& StorageStream, const QString& SeparatedChar,
                         OptionalEncoding Encoding = std::nullopt) override;

    virtual void LoadCurrentRecord();
    virtual bool Pack();
    virtual bool Search(const QStringList& KeyFields, const QStringList& Values, bool GotoRecord = true);
    virtual bool SearchExactly(const QStringList& KeyFields, const QStringList& Values, bool GotoRecord = true);
    virtual bool SearchUseRegEx(const QStringList& KeyFields, const QStringList& Patterns, bool GotoRecord = true);
    bool Locate(const QStringList& KeyFields, const QStringList& Values, bool GotoRecord = true);

    static void ConvertTDB(TStreamParsing& FromParsing, TStreamParsing& ToParsing);

    void LoadFromNewCSV(const QString& FileName, bool VerifyHeader, OptionalEncoding Encoding,
                        bool removeAllDoubleQuote, const QString& aSepChar);
    void LoadFromNewCSV2(const QString& FileName, bool VerifyHeader, OptionalEncoding Encoding,
                         bool removeAllDoubleQuote, const QString& aSepChar);
    void LoadFromCSV(const QString& FileName, bool VerifyHeader, bool SkipEmpty,
                     OptionalEncoding Encoding = std::nullopt);
    void LoadFromTxtFile(const QString& FileName, OptionalEncoding Encoding = std::nullopt);
    void SaveToCSV(const QString& FileName, bool IncludeHeader, OptionalEncoding Encoding = std::nullopt,
                   bool WriteBOM = false);

protected:
    // Gives every field its raw slice of the record stream's current record.
    void loadRawSlices();
    // The window toolkit handles pending events (user input excluded) between rows.
    void pumpEvents();
    // Refuses a search, load or export that an event handler starts while one runs.
    class BusyGuard {
    public:
        explicit BusyGuard(TStreamParsing& table);
        ~BusyGuard();
        BusyGuard(const BusyGuard&) = delete;
        BusyGuard& operator=(const BusyGuard&) = delete;

    private:
        TStreamParsing& table_;
    };
    // The fields joined into the record, handed to the record stream and posted there.
    void postPrepared();
    // Appends one imported row to the record stream.
    void postRow(const QStringList& cells);
    void checkHeader(const QStringList& cells, const QString& FileName, int RowNumber);

    std::unique_ptr<TMemoryStream> FDataStream;
    TRecordStream FRecordStream;

private:
    bool keysUsable(const QStringList& KeyFields, const QStringList& Values) const;
    // The record stream's operation, then the fields and the notifications follow it.
    void step(void (TRecordStream::*operation)(), bool stateChanges);
    // Visits the named field of every record (raises for a name that is no field); the cursor is kept.
    void forEachRecord(const QString& FieldName, const std::function<void(TParsingField&)>& visit);
    QString FSortFields;
    bool FBusy = false;
};

class TMemoryParsing : public TStreamParsing {
public:
    TMemoryParsing();
    ~TMemoryParsing() override;

    bool Descending = false;
    std::function<void(void* Sender)> OnLoadFromFile;
    std::function<void(void* Sender)> OnSaveToFile;

    TMemoryStream* Stream() const { return FDataStream.get(); }

    void Open() override;
    void Close() override;
    void Post() override;
    // Only while open.
    void LoadFromFile(const QString& FileName);
    // Raises Exception when the table is not open or the file cannot be written.
    void SaveToFile(const QString& FileName);
};

// Converts a line file into fixed records of RecordLength bytes in a new temporary file; the name of
// that file, or an empty text when anything fails.
QString ConvertLineFileToRecords(const QString& FileName, QChar FillChar, int RecordLength);

} // namespace kalbrin
