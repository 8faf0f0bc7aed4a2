/*
 * Fills and draws a one-page filing receipt, again and again for a run of receipts. SetHeading
 * stores the values, then Prepare builds a fresh set of texts from them, looks up the tax office
 * and replaces the report's page. That page is a stored drawing function with its own copy of the
 * texts, which runs later when the report is shown, printed or exported. The working folder and
 * the decrypted office table are made on first need and shared by the receipts that follow.
 */
#include "reports/receipt_report.h"

#include "checks/page_data_module.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/private_files.h"
#include "reports/form_fonts.h"
#include "reports/tax_offices.h"

#include <QPainter>

namespace kalbrin {

namespace {

const QString kKai = QStringLiteral("標楷體");

// The texts the form carries before anything is filled: a form code other than A01 and K01
// keeps these titles, an office not in the table these (empty) office lines.
TQRP05A4::Band designBand()
{
    TQRP05A4::Band band;
    band.Title = QStringLiteral("年度營利事業投資人明細及分配盈餘表");
    band.SubTitle = QStringLiteral("茲申報營利事業投資人明細及分配盈餘");
    return band;
}

void text(QPainter& p, const QRect& rect, const QString& s, int pixels, int align = Qt::AlignLeft | Qt::AlignVCenter,
          bool bold = false)
{
    // The size is in pixels of the 794 x 1123 page. Without hinting, the glyphs keep their
    // proportions when the page is drawn enlarged. An alignment passed by the caller replaces the
    // default entirely, so it must name the vertical part too.
    QFont font = FormFont(kKai, pixels, bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(font);
    p.drawText(rect, align | Qt::TextWordWrap, s);
}

void drawBand(QPainter& p, const TQRP05A4::Band& b)
{
    // The band leaves equal margins: 38 + 718 + 38 = 794, the page width.
    constexpr int left = 38;
    constexpr int width = 718;
    p.fillRect(QRect(0, 0, 794, 1123), Qt::white);
    p.setPen(QPen(Qt::black, 1));

    // The framed mark at the top right.
    const QRect mark(606, 48, 140, 42);
    p.drawRect(mark);
    text(p, mark, QStringLiteral("網路申報"), 20, Qt::AlignCenter, true);

    text(p, QRect(left, 108, width, 56), b.Title, 20, Qt::AlignCenter, true);
    text(p, QRect(left + 20, 178, width - 40, 30), b.SubTitle, 17);
    text(p, QRect(left + 60, 214, 200, 30), QStringLiteral("此致"), 17);
    text(p, QRect(left + 20, 250, width - 40, 32), b.RecvName, 19, Qt::AlignLeft | Qt::AlignVCenter, true);
    text(p, QRect(left + 20, 284, width - 40, 28), b.Addr, 15);

    // The filing's table: caption and value, row by row.
    const struct {
        // The rows point into the band passed in and copy nothing, so they are valid only during
        // this call.
        const char16_t* caption;
        const QString* value;
    } rows[] = {{u"營利事業名稱", &b.Corp},
                {u"營利事業統一編號 ", &b.Ban},
                {u"結算申報檔案編號", &b.PFN},
                {u"申報件數", &b.DataCnt}};
    constexpr int tableTop = 334;
    constexpr int rowHeight = 46;
    constexpr int captionWidth = 210;
    // Four rows of 46 from 334 leave y at 518, so the block below starts at 548. The dates, the
    // stamp box and the closing note are placed from there, and another row would push them all
    // down by 46.
    int y = tableTop;
    for (const auto& row : rows) {
        const QRect caption(left, y, captionWidth, rowHeight);
        const QRect value(left + captionWidth, y, width - captionWidth, rowHeight);
        p.drawRect(caption);
        p.drawRect(value);
        text(p, caption, QString::fromUtf16(row.caption), 17, Qt::AlignCenter);
        text(p, value.adjusted(10, 0, -10, 0), *row.value, 17);
        y += rowHeight;
    }

    // The filing's date, time and count beside the receipt stamp box.
    const int infoTop = y + 30;
    text(p, QRect(left + 10, infoTop, 340, 32), QStringLiteral("申報日期:") + b.Date, 17);
    text(p, QRect(left + 10, infoTop + 40, 340, 32), QStringLiteral("時    間:") + b.Time, 17);
    text(p, QRect(left + 10, infoTop + 80, 340, 32), QStringLiteral("申報次數: ") + b.Flgtms + QStringLiteral(" 次"),
         17);

    const QRect stamp(416, infoTop, 340, 300);
    const QRect stampHead(stamp.left(), stamp.top(), stamp.width(), 38);
    p.drawRect(stamp);
    p.drawLine(stampHead.bottomLeft(), stampHead.bottomRight());
    text(p, stampHead, QStringLiteral("蓋  收  件  章  處"), 17, Qt::AlignCenter);
    // With the stamp box at (416, 548), the seal is 280 x 210 at (446, 608). Its upper texts are
    // placed from its top edge and the security text from its bottom edge, so a change of height
    // alters the gap between them.
    const QRect seal = stamp.adjusted(30, 60, -30, -30);
    p.drawRoundedRect(seal, 12, 12);
    text(p, QRect(seal.left(), seal.top() + 14, seal.width(), 30), QStringLiteral("營利事業所得稅電子申報收件章"), 16,
         Qt::AlignCenter);
    text(p, QRect(seal.left(), seal.top() + 62, seal.width(), 30), b.StampOffice, 17, Qt::AlignCenter);
    text(p, QRect(seal.left(), seal.top() + 98, seal.width(), 30), b.StampBranch, 17, Qt::AlignCenter);
    text(p, QRect(seal.left() + 10, seal.bottom() - 44, seal.width() - 20, 30), b.Security, 16,
         Qt::AlignRight | Qt::AlignVCenter);

    text(p, QRect(left, stamp.bottom() + 30, width, 52),
         QStringLiteral("(若當年度營所稅結算網路申報之轄區不同，報稅主機將配合更正轄區不另通知)"), 14);
}

} // namespace

QString ReceiptWorkPrefix()
{
    return QStringLiteral("QELP-");
}

TQRP05A4::TQRP05A4() : band_(designBand())
{
    // The drawing uses fixed coordinates for this paper and orientation; another choice here would
    // need a new layout.
    printer_.PaperSize = TQRPaperSize::A4;
    printer_.Orientation = TQROrientation::Portrait;
}

// Defined here because the header only declares LockedFolder, and unique_ptr needs the full type
// to delete it.
TQRP05A4::~TQRP05A4() = default;

const QString& TQRP05A4::WorkFolder()
{
    // If making the folder raises, work_ stays empty and the next call tries again. Later calls
    // return the same path, which must not be used after the report is gone.
    if (!work_)
        work_ = std::make_unique<privatefiles::LockedFolder>(appPaths().programDir + QStringLiteral("Temp"),
                                                             ReceiptWorkPrefix());
    return work_->path();
}

QString TQRP05A4::DateText(const QString& dataDate)
{
    // Cuts by position, three digits for the year and two each for month and day: "1130502"
    // becomes "113年05月02日". A shorter input raises nothing and just leaves the later parts empty.
    return dataDate.mid(0, 3) + u'年' + dataDate.mid(3, 2) + u'月' + dataDate.mid(5, 2) + u'日';
}

QString TQRP05A4::TimeText(const QString& dataTime)
{
    // "093015" becomes "09:30:15"; an empty input leaves only the two colons.
    return dataTime.mid(0, 2) + u':' + dataTime.mid(2, 2) + u':' + dataTime.mid(4, 2);
}

void TQRP05A4::SetHeading(const QString& Security, const QString& DataDate, const QString& DataTime,
                          const QString& DataYr, const QString& Org, const QString& PFN, const QString& Corp,
                          const QString& Ban, const QString& MediaTP, const QString& Flgtms, const QString& dataCnt)
{
    // Only stores the values: Printed() and the page keep the previous receipt until the next
    // Prepare. All eleven parameters are strings, so the compiler will not notice two that are
    // swapped.
    ban_ = Ban;
    corp_ = Corp;
    org_ = Org;
    pfn_ = PFN;
    dataYr_ = DataYr;
    mediaTP_ = MediaTP;
    dateText_ = DateText(DataDate);
    timeText_ = TimeText(DataTime);
    security_ = Security;
    flgtms_ = Flgtms;
    dataCnt_ = dataCnt;
}

// The table is decrypted once for the report, into its own private folder, which goes with it.
QString TQRP05A4::plainTaxAdd()
{
    // The path is remembered only after decryption has succeeded, so a failure is not taken for a
    // finished table on the next receipt.
    if (taxAdd_.isEmpty()) {
        const QString plain = WorkFolder() + QStringLiteral("TmpTaxAdd.dat");
        DecryptTaxOffices(plain);
        taxAdd_ = plain;
    }
    return taxAdd_;
}

void TQRP05A4::qrbMainBeforePrint()
{
    // Every receipt starts from the form's own texts: one whose office is not in the table must
    // not carry the office of the receipt printed before it.
    band_ = designBand();
    // The codes are compared exactly, including case. With the year "113" both titles begin
    // "113年度"; for other codes the title has no year.
    if (mediaTP_ == QStringLiteral("A01")) {
        band_.Title = dataYr_ + QStringLiteral("年度公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報表");
        band_.SubTitle = QStringLiteral("茲申報公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓明細");
    } else if (mediaTP_ == QStringLiteral("K01")) {
        band_.Title = dataYr_ + QStringLiteral("年度營利事業投資人明細及分配盈餘表");
        band_.SubTitle = QStringLiteral("茲申報營利事業投資人明細及分配盈餘");
    }
    band_.Corp = corp_;
    band_.Ban = ban_;
    band_.PFN = pfn_;
    band_.DataCnt = dataCnt_;
    band_.Date = dateText_;
    band_.Time = timeText_;
    band_.Security = security_;
    band_.Flgtms = flgtms_;

    // When no row matches, the addressee, address and stamp lines stay empty and the receipt still
    // prints.
    if (const std::optional<TaxOfficeRow> row = FindTaxOffice(plainTaxAdd(), org_)) {
        // The addressee line joins the office and branch names without a space, while the stamp
        // shows them on separate lines.
        band_.RecvName = row->office + row->branch;
        band_.Addr = row->address;
        band_.StampOffice = row->office;
        band_.StampBranch = row->branch;
    }
}

void TQRP05A4::Prepare()
{
    // Runs before the old page is cleared, so an error from the office table leaves the previous
    // page in place.
    qrbMainBeforePrint();
    printer_.Clear();
    // Captures the band by value, since the page may be drawn after band_ has been filled for
    // another receipt.
    printer_.AddPage([band = band_](QPainter& painter) { drawBand(painter, band); });
}

} // namespace kalbrin
