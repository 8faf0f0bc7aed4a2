/*
 * Passes field access, moves and edits from the kernel interface on to a TStreamParsing and keeps
 * the two end flags beside it. Questions about a field's definition go through one lookup that
 * gives null for an unknown name, so they fall back to plain values. Appends, updates and deletes
 * note their steps in a list that a test can compare with the order it expects. A move that
 * succeeds settles both flags anew, while a refused step sets only its own.
 */
#pragma once

// A data-control kernel over a record table, for tests: the record access a form's own kernel
// would supply, with the begin and end flags of a database dataset (First sets Bof, Last sets Eof,
// a step past either end sets the flag without moving).

#include "checks/validator.h"
#include "controls/vyx_kernel.h"
#include "records/data_parsing.h"

namespace kalbrin::test {

class ParsingKernel : public TVyxKernel {
public:
    ParsingKernel(TStreamParsing& table, QWidget* parent) : TVyxKernel(parent), table_(table) {}
    // Child widgets go while this object is still whole: left to the base destructors, a child
    // that calls its kernel as it dies would miss these overrides and the table.
    ~ParsingKernel() override { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }

    QStringList calls;
    // Depth of DisableControls calls not yet undone by EnableControls; 0 when they are paired.
    int disabled = 0;

    QVariant GetFieldValue(const QString& f) override { return table_.GetValue(f); }
    void SetFieldValue(const QString& f, const QVariant& v) override { table_.SetValue(f, v); }
    QString GetFieldText(const QString& f) override
    {
        TParsingField* field = table_.FindField(f);
        // With no records there is no current one to read, so even a known field gives empty text.
        return field && table_.RecordCount() > 0 ? field->AsString() : QString();
    }
    void SetFieldText(const QString& f, const QString& v) override
    {
        if (TParsingField* field = table_.FindField(f))
            field->SetAsString(v);
    }
    int GetFieldType(const QString& f) override { return def(f) ? def(f)->FieldType() : ftString; }
    int GetFieldMaxLength(const QString& f) override { return def(f) ? def(f)->Size() : 0; }
    int GetFieldPercision(const QString& f) override { return def(f) ? def(f)->Percision : 0; }
    QString GetFieldLabel(const QString& f) override { return def(f) ? def(f)->DisplayLabel : QString(); }
    void SetFieldLabel(const QString& f, const QString& v) override
    {
        if (def(f))
            def(f)->DisplayLabel = v;
    }
    Qt::Alignment GetFieldAlignment(const QString& f) override
    {
        return def(f) && def(f)->Alignment == paRight ? Qt::AlignRight : Qt::AlignLeft;
    }
    bool GetActive() const override { return table_.Active(); }
    void SetActive(bool v) override
    {
        if (v)
            table_.Open();
        else
            table_.Close();
        // Neither flag survives opening or closing; an empty table still reports both ends through
        // its record count.
        bof_ = eof_ = false;
    }
    bool GetCanModify() const override { return !table_.ReadOnly(); }
    bool DataBof() const override { return bof_ || table_.RecordCount() == 0; }
    bool DataEof() const override { return eof_ || table_.RecordCount() == 0; }
    bool GetIsEmpty() const override { return table_.RecordCount() == 0; }
    int GetRecordCount() const override { return table_.RecordCount(); }
    int GetRecNo() const override { return table_.RecNo(); }
    void SetRecNo(int v) override
    {
        table_.SetRecNo(v);
        // A jump clears both flags even when it lands on the first or last record; only DataFirst,
        // DataLast or a refused step sets them.
        bof_ = eof_ = false;
    }
    bool DataAppendStart() override
    {
        calls << QStringLiteral("append start");
        table_.Append();
        return true;
    }
    bool DataAppendEnd() override
    {
        calls << QStringLiteral("append end");
        table_.Post();
        // Shows the last record after posting, but unlike DataLast leaves the end flag off.
        table_.Last();
        bof_ = eof_ = false;
        return true;
    }
    bool DataUpdateStart() override
    {
        calls << QStringLiteral("update start");
        table_.Edit();
        return true;
    }
    bool DataUpdateEnd() override
    {
        calls << QStringLiteral("update end");
        table_.Post();
        return true;
    }
    bool DataDelete() override
    {
        calls << QStringLiteral("delete");
        table_.Delete();
        bof_ = eof_ = false;
        return true;
    }
    bool DataFirst() override
    {
        table_.First();
        bof_ = true;
        eof_ = false;
        return true;
    }
    bool DataLast() override
    {
        table_.Last();
        eof_ = true;
        bof_ = false;
        return true;
    }
    bool DataNext() override
    {
        // Record numbers start at 0: with three records, a step from number 2 meets 2 >= 2, sets
        // the flag and stays. The begin flag is left alone, so a single record can have both set
        // after DataFirst and DataNext.
        if (table_.RecNo() >= table_.RecordCount() - 1) {
            eof_ = true;
            return false;
        }
        table_.Next();
        bof_ = eof_ = false;
        return true;
    }
    bool DataPrior() override
    {
        if (table_.RecNo() <= 0) {
            bof_ = true;
            return false;
        }
        table_.Prior();
        bof_ = eof_ = false;
        return true;
    }
    // There is one slot, so a second save replaces the first.
    void SavePosition() override { saved_ = {table_.RecNo(), bof_, eof_}; }
    void RestorePosition() override
    {
        // Goes to the table directly and then puts the saved flags back, since the record number
        // alone cannot tell standing on the last record from having tried to pass it.
        table_.SetRecNo(saved_.recNo);
        bof_ = saved_.bof;
        eof_ = saved_.eof;
    }
    void FreePosition() override { saved_ = {}; }
    bool ValidateField(const QString& f, const QString& v, QString& msg) override
    {
        // Without a validator every value passes and msg stays as it was.
        return !Validator() || Validator()->ValidateField(&table_, f, v, msg);
    }
    bool ValidateRecord(const QStringList& values, QString& msg) override
    {
        return !Validator() || Validator()->ValidateRecord(&table_, values, msg);
    }
    void GetFieldNames(QStringList& names) override { table_.GetFieldNames(names); }
    bool DisableControls() override
    {
        ++disabled;
        return true;
    }
    bool EnableControls() override
    {
        --disabled;
        return true;
    }
    bool IsRegExMatch(const QString& f, const QString& v) override
    {
        TParsingField* field = table_.FindField(f);
        return !field || field->IsRegExMatch(v);
    }

private:
    TParsingFieldDef* def(const QString& f) const
    {
        TParsingField* field = table_.FindField(f);
        return field ? field->FieldDef() : nullptr;
    }
    struct Position {
        int recNo = -1;
        bool bof = false;
        bool eof = false;
    };

    // Held by reference, so the table must outlive the kernel.
    TStreamParsing& table_;
    bool bof_ = false;
    bool eof_ = false;
    Position saved_;
};

} // namespace kalbrin::test
