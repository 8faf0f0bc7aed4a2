#pragma once

#include "reports/report_pages.h"

#include <QString>

#include <memory>

namespace kalbrin {

namespace privatefiles {
class LockedFolder;
}

// The receipt of a filing: A4 portrait, one band over the whole page, in 標楷體. One report serves a
// whole run of receipts; each SetHeading fills it for the next Prepare.
class TQRP05A4 {
public:
    TQRP05A4();
    ~TQRP05A4();
    TQRP05A4(const TQRP05A4&) = delete;
    TQRP05A4& operator=(const TQRP05A4&) = delete;

    // The values of the next printing, from the receipt line's fields.
    void SetHeading(const QString& Security, const QString& DataDate, const QString& DataTime, const QString& DataYr,
                    const QString& Org, const QString& PFN, const QString& Corp, const QString& Ban,
                    const QString& MediaTP, const QString& Flgtms, const QString& dataCnt);
    // Fills the band's texts from the values; raises when the tax-office table cannot be read.
    void qrbMainBeforePrint();
    // Runs the band's before-print event and draws the page.
    void Prepare();
    const TQRPrinter& QRPrinter() const { return printer_; }

    // A private folder below the program folder's Temp for this report's working files (the plain
    // tax-office table, and what its user puts there); made on first use, removed with the report.
    const QString& WorkFolder();

    // The band's texts as they print.
    struct Band {
        QString Title;
        QString SubTitle;
        QString RecvName; // the tax office the receipt goes to
        QString Addr;
        QString Corp;
        QString Ban;
        QString PFN;
        QString DataCnt;
        QString Date;
        QString Time;
        QString Security;
        QString Flgtms;
        QString StampOffice;
        QString StampBranch;
    };
    const Band& Printed() const { return band_; }

    // The date and time texts SetHeading makes: "yyy年MM月dd日" and "hh:mm:ss".
    static QString DateText(const QString& dataDate);
    static QString TimeText(const QString& dataTime);

private:
    QString plainTaxAdd();

    QString ban_, corp_, org_, pfn_, dataYr_, mediaTP_, dateText_, timeText_, security_, flgtms_, dataCnt_;
    Band band_;
    TQRPrinter printer_;
    std::unique_ptr<privatefiles::LockedFolder> work_;
    QString taxAdd_;
};

// The prefix of the report's working folders below the program folder's Temp.
QString ReceiptWorkPrefix();

} // namespace kalbrin
