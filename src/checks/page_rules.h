#pragma once

#include "checks/error_list.h"

#include <QString>
#include <QStringView>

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

    void Clear() { FError.Clear(); }
    void SetData(TStructRecord* Page12C1, TStructRecord* Page12C2);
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
};

} // namespace kalbrin
