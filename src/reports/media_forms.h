#pragma once

#include "reports/report_pages.h"

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

namespace kalbrin {

class TStructRecord;

// One text element of a form's band: where it stands, its face, point size and text, and
// whether it prints. The print handler sees the text about to print and may change it and the
// size.
struct TQRFormLabel {
    QString Name;
    QRect Rect;
    QString Face;
    int Size = 10;
    bool Bold = false;
    QString Caption;
    int Alignment = Qt::AlignLeft | Qt::AlignTop;
    bool Enabled = true;
    std::function<void(TQRFormLabel& label, QString& text)> OnPrint;
};

// What one element printed when the report was last prepared.
struct TQRPrintedLabel {
    QString Name;
    QString Text;
    int Size = 0;
};

// The part both forms share: A4 portrait, one band at (38, 38) of the 794 x 1123 page, the stamp
// picture, fixed texts and ruling under the filled elements.
class TQRMediaForm {
public:
    static constexpr int BandLeft = 38;
    static constexpr int BandTop = 38;
    static constexpr int BandWidth = 718;

    virtual ~TQRMediaForm() = default;

    QString ReportTitle;
    // Copies for a direct print.
    int Copies = 1;

    // Runs the print handlers on the filled elements and draws the page.
    void Prepare();
    const TQRPrinter& QRPrinter() const { return printer_; }
    // The elements as the last Prepare printed them; disabled ones are missing.
    const QList<TQRPrintedLabel>& Printed() const { return printed_; }
    // The printed text of one element; a null text when it did not print.
    QString PrintedText(const QString& name) const;

protected:
    TQRMediaForm();
    struct FixedText {
        QRect rect;
        QString text;
        int size;
        bool bold;
        int alignment;
        bool wrap;
    };
    virtual void BeforePrint() {}
    void addText(const QRect& rect, const QString& text, int alignment = Qt::AlignCenter, int size = 10,
                 bool bold = false, bool wrap = false);
    void addCell(const QRect& rect, const QString& text = QString(), int alignment = Qt::AlignCenter,
                 bool wrap = false);
    TQRFormLabel& addLabel(const QString& name, const QRect& rect, const QString& face, int size,
                           int alignment = Qt::AlignLeft | Qt::AlignTop);

    QPoint stampAt_;
    QList<QRect> cells_;
    QRect frame_;
    int framePen_ = 1;
    QList<QLine> lines_;
    QList<FixedText> texts_;
    std::vector<std::unique_ptr<TQRFormLabel>> labels_;

private:
    TQRPrinter printer_;
    QList<TQRPrintedLabel> printed_;
};

// The media label stuck on the medium: the business number and the settlement or
// final-settlement mark.
class TQRP03A4 final : public TQRMediaForm {
public:
    TQRP03A4();

    // Fills the label from the summary card. caseType is the print dialog's choice: 0 settlement,
    // 1 final settlement.
    void SetHeading(TStructRecord& layout, int caseType);
    void qrbMainBeforePrint();

    TQRFormLabel& qrlBAN;
    TQRFormLabel& qrlBusinessName;
    TQRFormLabel& qrl1;
    TQRFormLabel& qrl2;
    TQRFormLabel& QRLabYR;

protected:
    void BeforePrint() override { qrbMainBeforePrint(); }
};

// The delivery form that goes with the medium.
class TQRP04A4 final : public TQRMediaForm {
public:
    TQRP04A4();

    // Fills the form; with flgInupt the layout is the header card and the company's details and
    // tax office are filled in too. Raises the layout's error for a missing field and the tax-office
    // table's for a table that cannot be decrypted or read.
    void SetHeading(TStructRecord& srPageInput, bool flgInupt, const QString& YR, const QString& DataCnt,
                    const QString& RPTitle);

    // The print handlers of the elements sized by the length of their text, and of the address and
    // the telephone, which are made smaller where they would not stay in their cells.
    void qrlBusinessNamePrint(TQRFormLabel& label, QString& value);
    void qrlOPPrint(TQRFormLabel& label, QString& value);
    void qrlRecvNamePrint(TQRFormLabel& label, QString& value);
    void qrlRoomPrint(TQRFormLabel& label, QString& value);
    void qrlAddrPrint(TQRFormLabel& label, QString& value);
    void qrlTelPrint(TQRFormLabel& label, QString& value);

    TQRFormLabel& qrlBusinessName;
    TQRFormLabel& qrlBAN;
    TQRFormLabel& qlLOSN;
    TQRFormLabel& qrlTaxArea;
    TQRFormLabel& qulDataTP1;
    TQRFormLabel& qulDataTP2;
    TQRFormLabel& qrlRpTitle;
    TQRFormLabel& qrlYR;
    TQRFormLabel& qrlDataCnt;
    TQRFormLabel& qrlLableMK1;
    TQRFormLabel& qrlLableMK2;
    TQRFormLabel& QRLabel38;
    TQRFormLabel& qrlRoom;
    TQRFormLabel& qrlRecvName;
    TQRFormLabel& qrlOP;
    TQRFormLabel& qrlTel;
    TQRFormLabel& qrlAddr;
    TQRFormLabel& qrlFax;

private:
    // The tax office of the county and office codes: the bureau and branch names, or empty.
    QString taxOffice(const QString& key, const TStructRecord& header);
};

// The point size for a text of that length: 6 from the first limit on, 8 from the second, else 10.
int SizeByLength(qsizetype length, qsizetype sixFrom, qsizetype eightFrom);

} // namespace kalbrin
