#pragma once

#include "checks/error_list.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <memory>
#include <vector>

namespace kalbrin {

class TStructRecord;
struct RecordSplit;

// Text tests of the share-transfer page rules (on UTF-16 code units).
bool IsBlankText(QStringView s);
bool IsDigitChar(QChar c);
// Every character a digit or "."; true for an empty text.
bool IsDigitsOrDots(QStringView s);
// Trimmed: false when empty; otherwise bad unless, without one leading "-", it is digits and dots.
bool IsBadNumberText(QStringView s);
// "!" or a capital J to R: the signed-last-digit notation of a negative number.
bool HasNegativeDigitMark(QStringView s);
bool HasNonAsciiChar(QStringView s);

// Which detail records the page checker must test in full, probed from their stored values by as
// many threads as the caller may run on: one entry per record, 0 for one that passes every test.
// It only reads the layout. Once stop is set it ends early; the records it did not reach are then
// marked for the full tests.
std::vector<char> ProbeDetailRecords(TStructRecord& details, const std::atomic<bool>* stop = nullptr);

// The probe of one detail record from the values its line was split into ahead, in the detail
// layout's shape (RecordStore::splitValues), as ProbeDetailRecords probes it once stored: whether the
// record passes every test (false also for a split of another shape). Threads may probe at once;
// the layout is only read.
class DetailSplitProbe {
public:
    explicit DetailSplitProbe(TStructRecord& details);
    ~DetailSplitProbe();
    DetailSplitProbe(const DetailSplitProbe&) = delete;
    DetailSplitProbe& operator=(const DetailSplitProbe&) = delete;
    bool Passes(const RecordSplit& split) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The page checker of the share-transfer page (summary card and detail cards of table A01).
class TQEL_PAGE120 {
public:
    TQEL_PAGE120() = default;
    ~TQEL_PAGE120() = default;
    TQEL_PAGE120(const TQEL_PAGE120&) = delete;
    TQEL_PAGE120& operator=(const TQEL_PAGE120&) = delete;

    int DetailCount() const { return FDetailCount; }
    const QString& BAN() const { return FBAN; }
    void setBAN(const QString& value) { FBAN = value; }
    const QString& PAGE() const { return FPAGE; }
    void setPAGE(const QString& value) { FPAGE = value; }

    void Clear()
    {
        FError.Clear();
        FProbed.clear();
    }
    void SetData(TStructRecord* Page12C1, TStructRecord* Page12C2);
    // The probe of the detail records made ahead (ProbeDetailRecords) for the next Verify, which
    // probes them itself when it does not cover them.
    void SetProbed(std::vector<char> probed) { FProbed = std::move(probed); }
    // Tests every detail record (and the summary card); one entry per broken rule.
    void Verify();
    TError& ClassError() { return FError.ExportError(); }
    // The padded value of a field of the summary card.
    QString FieldByName(const QString& aName) const;

private:
    int FDetailCount = 0;
    TStructRecord* FPage12C1 = nullptr;
    TStructRecord* FPage12C2 = nullptr;
    QString FBAN;
    QString FPAGE;
    TError FError;
    std::vector<char> FProbed;
};

} // namespace kalbrin
