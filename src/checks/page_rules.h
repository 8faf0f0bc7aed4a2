#pragma once

#include "checks/error_list.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <memory>
#include <vector>

namespace kalbrin {

class TStructRecord;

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

// Which detail records the page checker must test in full, probed from their stored values: one
// entry per record, 0 for one that passes every test. The probe only reads the layout, so it may
// run ahead of Verify in the thread that loaded it, and threads may share it out among themselves:
// each thread that calls Work probes slices of records not yet taken, so a thread that has finished
// other work can join in. Once stop is set the threads stop; the records no thread reached are
// then marked for the full tests.
class DetailProbe {
public:
    explicit DetailProbe(TStructRecord& details);
    ~DetailProbe();
    DetailProbe(const DetailProbe&) = delete;
    DetailProbe& operator=(const DetailProbe&) = delete;

    // Probes slices until none is left (or stop is set).
    void Work(const std::atomic<bool>* stop = nullptr);
    // Work in this thread and in as many more as make threads in all, which it waits for.
    void Run(int threads, const std::atomic<bool>* stop = nullptr);
    // The entries, once every thread in Work has left it; no thread takes a slice after.
    std::vector<char> Take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A probe run by as many threads as the caller may run on.
std::vector<char> ProbeDetailRecords(TStructRecord& details, const std::atomic<bool>* stop = nullptr);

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
