/*
 * Builds two one-page A4 forms and hands each to its printer object as a drawing function. A
 * form's constructor records the fixed texts, the ruling and the named labels, all in coordinates
 * of the band. SetHeading then copies fields of a record into the label captions, and Prepare runs
 * the print handlers, fixes fonts and texts in a copy and adds the page. Fill before Prepare: a
 * caption changed later shows up only after another Prepare. The handlers trim a text and pick a
 * smaller point size by its length or by measuring it.
 */
#include "reports/media_forms.h"

#include "checks/page_data_module.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "records/struct_field.h"
#include "records/struct_record.h"
#include "reports/form_fonts.h"
#include "reports/tax_offices.h"
#include "services/startup_settings.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

// Resources of a static library must be registered by hand; outside any namespace.
static void initFormPictureResources()
{
    Q_INIT_RESOURCE(form_pictures);
}

namespace kalbrin {

namespace {

const QString kKai = QStringLiteral("標楷體");
const QString kMing = QStringLiteral("細明體");
const QString kReportFont = QStringLiteral("Arial");

// A point size as the report's 96-pixel inch draws it, rounded to whole pixels as the printed
// forms always were; pixel-sized faces keep their size on every device the page is drawn to.
QFont faceAt(const QString& face, int points, bool bold)
{
    // Adding 36, half of 72, makes the integer division round to nearest: 10 points give 996 / 72
    // = 13 pixels, 8 give 804 / 72 = 11 and 14 give 1380 / 72 = 19.
    const int pixels = (points * 96 + 36) / 72;
    QFont font;
    if (face == kReportFont) {
        font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        font.setPixelSize(pixels);
        font.setBold(bold);
    } else {
        font = FormFont(face, pixels, bold);
    }
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Filled texts are drawn within their element, broken anywhere when they do not fit on one line,
// and never clipped (a stretching element grows downwards). Fixed texts keep to one line unless
// their design breaks them.
constexpr int kWrapFlags = Qt::TextWrapAnywhere | Qt::TextDontClip;
// With TextSingleLine a text too wide for its rectangle runs on past the edge instead of breaking,
// and TextDontClip keeps the overhang visible.
constexpr int kLineFlags = Qt::TextSingleLine | Qt::TextDontClip;

// One text ready to draw, with its font already built and its wrap flags already chosen. It holds
// values and no pointer to a label, so the page does not depend on the form.
struct DrawnText {
    QRect rect;
    QFont font;
    QString text;
    int flags;
};

// Hands the field's text on without trimming it; callers that compare or measure the text apply
// DelphiTrim themselves.
QString text(TStructRecord& layout, const char16_t* field)
{
    return layout.FieldByName(field).AsString();
}

} // namespace

// The limit for 6 points must be the higher one and is tested first, otherwise the 8-point test
// would catch the long texts too. With limits 53 and 34, length 33 gives 10, 34 to 52 give 8, and
// 53 gives 6.
int SizeByLength(qsizetype length, qsizetype sixFrom, qsizetype eightFrom)
{
    if (length >= sixFrom)
        return 6;
    if (length >= eightFrom)
        return 8;
    return 10;
}

namespace {

// The trimmed text is what prints, sized by its length.
void trimAndSize(TQRFormLabel& label, QString& value, qsizetype sixFrom, qsizetype eightFrom)
{
    // Both results go back through the references: Prepare prints the changed value and reads the
    // label's size after the handler returns. The length counts UTF-16 units after trimming, so
    // padding does not shrink the text.
    value = DelphiTrim(value);
    label.Size = SizeByLength(value.size(), sixFrom, eightFrom);
}

// The largest of 10, 8 and 6 points, no larger than the size given, at which the text, broken as
// the page breaks it, stays within its element; 6 points when none does.
int largestSizeThatFits(const TQRFormLabel& label, const QString& text, int largest)
{
    // Sizes above the given limit are skipped: a limit of 8 leaves 8 to be measured, and a limit
    // of 6 skips both and returns 6 unmeasured.
    for (int size : {10, 8}) {
        if (size > largest)
            continue;
        const QFontMetrics metrics(faceAt(label.Face, size, label.Bold));
        // Measured with the same font function, rectangle, alignment and wrap flags that Prepare
        // uses for labels, so the lines counted here are the lines drawn. Change one side and the
        // other must follow.
        const QRect needed = metrics.boundingRect(label.Rect, label.Alignment | kWrapFlags, text);
        if (needed.height() <= label.Rect.height() && needed.width() <= label.Rect.width())
            return size;
    }
    return 6;
}

} // namespace

TQRMediaForm::TQRMediaForm()
{
    printer_.PaperSize = TQRPaperSize::A4;
    printer_.Orientation = TQROrientation::Portrait;
}

// Only records the text; the font is built in Prepare. The rectangle is relative to the band, not
// to the page.
void TQRMediaForm::addText(const QRect& rect, const QString& text, int alignment, int size, bool bold, bool wrap)
{
    texts_.append({rect, text, size, bold, alignment, wrap});
}

// The border is the full rectangle, while the text keeps 3 pixels off the sides and 1 off top and
// bottom: a cell at (13, 36) of 90 x 54 gets its text in (16, 37) of 84 x 52. An empty text adds
// the border alone.
void TQRMediaForm::addCell(const QRect& rect, const QString& text, int alignment, bool wrap)
{
    cells_.append(rect);
    if (!text.isEmpty())
        addText(rect.adjusted(3, 1, -3, -1), text, alignment, 10, false, wrap);
}

// The forms keep the returned reference as a member, so each label is allocated on its own:
// growing labels_ moves the pointers but not the labels. The order of the calls is also the order
// of printing.
TQRFormLabel& TQRMediaForm::addLabel(const QString& name, const QRect& rect, const QString& face, int size,
                                     int alignment)
{
    auto label = std::make_unique<TQRFormLabel>();
    label->Name = name;
    label->Rect = rect;
    label->Face = face;
    label->Size = size;
    label->Alignment = alignment;
    labels_.push_back(std::move(label));
    return *labels_.back();
}

// Searches the result of the last Prepare, so it finds nothing before the first one. A null text
// does not prove that the label was disabled: a caption emptied with clear() is null as well and
// prints as such.
QString TQRMediaForm::PrintedText(const QString& name) const
{
    for (const TQRPrintedLabel& p : printed_)
        if (p.Name == name)
            return p.Text;
    return QString();
}

void TQRMediaForm::Prepare()
{
    // Must come before the stamp is loaded below, because the ":/forms/" path can be resolved only
    // once the resource is registered.
    initFormPictureResources();
    // Runs before the labels are looked at, so an override can still change captions or switch a
    // label off for this print.
    BeforePrint();
    // The page draws from this copy, so a later fill of the report leaves prepared pages as they are.
    auto drawn = std::make_shared<std::vector<DrawnText>>();
    // Fixed texts go in first and are therefore drawn beneath the filled labels.
    for (const FixedText& t : texts_)
        drawn->push_back(
            {t.rect, faceAt(kKai, t.size, t.bold), t.text, t.alignment | (t.wrap ? kWrapFlags : kLineFlags)});
    printed_.clear();
    for (const auto& label : labels_) {
        // A disabled label is skipped before its handler is called, so it neither prints nor
        // appears in printed_.
        if (!label->Enabled)
            continue;
        // The handler gets a copy of the caption, so trimming never alters the caption itself and
        // a second Prepare starts from the full text. The size, however, is written into the label
        // and stays there, which is why the handlers set it anew on each call.
        QString value = label->Caption;
        if (label->OnPrint)
            label->OnPrint(*label, value);
        // Recorded after the handler, so Size and Text are those actually drawn.
        printed_.append({label->Name, value, label->Size});
        drawn->push_back(
            {label->Rect, faceAt(label->Face, label->Size, label->Bold), value, label->Alignment | kWrapFlags});
    }
    const QImage stamp(QStringLiteral(":/forms/form_stamp.png"));
    // Drops the page of an earlier Prepare; without this a form prepared twice would hold two
    // pages.
    printer_.Clear();
    // Everything is captured by value or through the shared list, and this is not captured, so the
    // drawing function can run after the form has been refilled or destroyed.
    printer_.AddPage([drawn, stamp, at = stampAt_, cells = cells_, frame = frame_, framePen = framePen_,
                      lines = lines_](QPainter& painter) {
        // Moves the origin to the band's corner, so stored coordinates can be used unchanged: a
        // frame at (13, 8) lands at (51, 46) on the page.
        painter.translate(BandLeft, BandTop);
        painter.drawImage(at, stamp);
        // Cells are outlines only; a brush would paint over the stamp drawn just before. Since an
        // outline's right edge falls at x plus width, adjoining cells share one line.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 1));
        for (const QRect& cell : cells)
            painter.drawRect(cell);
        for (const QLine& line : lines)
            painter.drawLine(line);
        // The frame comes after the cells, so a thicker pen covers the thin cell borders along the
        // edge. A form that sets no frame_ has a null rectangle and gets none.
        if (!frame.isNull()) {
            painter.setPen(QPen(Qt::black, framePen));
            painter.drawRect(frame);
        }
        painter.setPen(Qt::black);
        for (const DrawnText& t : *drawn) {
            painter.setFont(t.font);
            painter.drawText(t.rect, t.flags, t.text);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Media label

TQRP03A4::TQRP03A4()
    : qrlBAN(addLabel(QStringLiteral("qrlBAN"), QRect(321, 341, 145, 14), kMing, 10)),
      qrlBusinessName(addLabel(QStringLiteral("qrlBusinessName"), QRect(337, 357, 134, 28), kKai, 8)),
      qrl1(addLabel(QStringLiteral("qrl1"), QRect(255, 231, 14, 17), kReportFont, 10, Qt::AlignCenter)),
      qrl2(addLabel(QStringLiteral("qrl2"), QRect(255, 245, 14, 17), kReportFont, 10, Qt::AlignCenter)),
      QRLabYR(addLabel(QStringLiteral("QRLabYR"), QRect(256, 214, 30, 14), kKai, 10))
{
    ReportTitle = QStringLiteral("媒體外標籤");
    stampAt_ = QPoint(451, 95);
    frame_ = QRect(245, 211, 227, 219);
    // These marks lie over the boxes of the first two lines in the left column: the labels start
    // at x 255 and y 231 and 245, the texts at x 255 and y 232 and 246. SetHeading decides which
    // of them prints.
    qrl1.Caption = QStringLiteral("v");
    qrl2.Caption = QStringLiteral("v");
    const int left = Qt::AlignLeft | Qt::AlignTop;
    addText(QRect(290, 214, 60, 16), QStringLiteral("年度"), left);
    const QString first[] = {QStringLiteral("□結算申報書"), QStringLiteral("□決算申報書"),
                             QStringLiteral("□集團主檔報告"), QStringLiteral("□附件檔")};
    const QString second[] = {QStringLiteral("□投資人資料"), QStringLiteral("□清算申報書"), QStringLiteral("□國別報告"),
                              QStringLiteral("□ ")};
    // Two columns of four lines, 14 pixels apart, at y 232, 246, 260 and 274. A changed step must
    // be carried over to the rectangles of qrl1 and qrl2.
    for (int i = 0; i < 4; ++i) {
        addText(QRect(255, 232 + 14 * i, 105, 14), first[i], left);
        addText(QRect(365, 232 + 14 * i, 105, 14), second[i], left);
    }
    addText(QRect(365, 290, 100, 14), QStringLiteral("共計  個檔案"), left);
    // Underlines the blank left for the number of files between the words of the text above.
    lines_.append(QLine(392, 304, 404, 304));
    lines_.append(QLine(245, 312, 471, 312));
    addText(QRect(255, 320, 210, 14), QStringLiteral("收件/檔案編號:"), left);
    addText(QRect(255, 341, 210, 14), QStringLiteral("統一編號:"), left);
    addText(QRect(255, 357, 210, 14), QStringLiteral("媒體遞送單位:"), left);
    addText(QRect(255, 387, 210, 14), QStringLiteral("序號:第　  片，總計:　  片"), left);
    addText(QRect(255, 401, 210, 14), QStringLiteral("產生日期:  年  月  日"), left);
    addText(QRect(255, 415, 210, 14), QStringLiteral("聯絡人:　　　  電話:"), left);
}

void TQRP03A4::SetHeading(TStructRecord& layout, int caseType)
{
    // The name is cleared and not filled here, so the label prints with nothing after 媒體遞送單位.
    qrlBusinessName.Caption.clear();
    qrlBAN.Caption = text(layout, u"R_01");
    // Both flags are assigned on each call, so a refill also takes away the earlier mark. A
    // caseType other than 0 or 1 prints neither.
    qrl1.Enabled = caseType == 0;
    qrl2.Enabled = caseType == 1;
}

void TQRP03A4::qrbMainBeforePrint()
{
    // The year stands in the design but never prints: the label carries only the fixed "年度".
    QRLabYR.Caption = DataYear;
    // Prepare calls this through BeforePrint each time, so enabling the label from outside does
    // not make it print.
    QRLabYR.Enabled = false;
}

// ---------------------------------------------------------------------------------------------
// Delivery form

TQRP04A4::TQRP04A4()
    : qrlBusinessName(addLabel(QStringLiteral("qrlBusinessName"), QRect(107, 45, 157, 45), kKai, 10)),
      qrlBAN(addLabel(QStringLiteral("qrlBAN"), QRect(340, 61, 70, 15), kMing, 10, Qt::AlignCenter)),
      qlLOSN(addLabel(QStringLiteral("qlLOSN"), QRect(340, 104, 70, 15), kMing, 10, Qt::AlignCenter)),
      qrlTaxArea(addLabel(QStringLiteral("qrlTaxArea"), QRect(108, 96, 156, 32), kKai, 10)),
      qulDataTP1(addLabel(QStringLiteral("qulDataTP1"), QRect(129, 141, 104, 15), kKai, 10)),
      qulDataTP2(addLabel(QStringLiteral("qulDataTP2"), QRect(273, 141, 117, 15), kKai, 10)),
      qrlRpTitle(addLabel(QStringLiteral("qrlRpTitle"), QRect(109, 247, 142, 54), kKai, 10)),
      qrlYR(addLabel(QStringLiteral("qrlYR"), QRect(268, 268, 67, 15), kMing, 10, Qt::AlignCenter)),
      qrlDataCnt(addLabel(QStringLiteral("qrlDataCnt"), QRect(478, 268, 118, 15), kMing, 10, Qt::AlignCenter)),
      qrlLableMK1(addLabel(QStringLiteral("qrlLableMK1"), QRect(21, 300, 20, 22), kKai, 10)),
      qrlLableMK2(addLabel(QStringLiteral("qrlLableMK2"), QRect(21, 392, 20, 22), kKai, 10)),
      QRLabel38(addLabel(QStringLiteral("QRLabel38"), QRect(424, 637, 171, 20), kKai, 10, Qt::AlignCenter)),
      qrlRoom(addLabel(QStringLiteral("qrlRoom"), QRect(108, 688, 67, 67), kKai, 10)),
      qrlRecvName(addLabel(QStringLiteral("qrlRecvName"), QRect(183, 688, 67, 68), kKai, 10)),
      qrlOP(addLabel(QStringLiteral("qrlOP"), QRect(258, 689, 91, 67), kKai, 10)),
      qrlTel(addLabel(QStringLiteral("qrlTel"), QRect(353, 688, 67, 64), kKai, 10)),
      qrlAddr(addLabel(QStringLiteral("qrlAddr"), QRect(109, 784, 140, 58), kKai, 10)),
      qrlFax(addLabel(QStringLiteral("qrlFax"), QRect(255, 784, 164, 58), kKai, 10))
{
    ReportTitle = QStringLiteral("媒體檔案遞送單");
    stampAt_ = QPoint(281, 249);
    frame_ = QRect(13, 8, 690, 837);
    framePen_ = 3;
    qulDataTP1.Caption = QStringLiteral("○原始資料");
    qulDataTP2.Caption = QStringLiteral("○更正後資料");
    qrlLableMK1.Caption = QStringLiteral("□");
    qrlLableMK2.Caption = QStringLiteral("□");
    QRLabel38.Caption = QStringLiteral("共計　片　　　　　件");
    // The handlers capture this, and the labels that hold them belong to the same object, so they
    // cannot outlive it. Labels without a handler print their caption untrimmed at the size given
    // above.
    qrlBusinessName.OnPrint = [this](TQRFormLabel& l, QString& v) { qrlBusinessNamePrint(l, v); };
    qrlOP.OnPrint = [this](TQRFormLabel& l, QString& v) { qrlOPPrint(l, v); };
    qrlRecvName.OnPrint = [this](TQRFormLabel& l, QString& v) { qrlRecvNamePrint(l, v); };
    qrlRoom.OnPrint = [this](TQRFormLabel& l, QString& v) { qrlRoomPrint(l, v); };
    qrlAddr.OnPrint = [this](TQRFormLabel& l, QString& v) { qrlAddrPrint(l, v); };
    qrlTel.OnPrint = [this](TQRFormLabel& l, QString& v) { qrlTelPrint(l, v); };

    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    // Columns of the upper part; rows from the top of the frame.
    constexpr int a = 13, b = 103, c = 265, d = 335, e = 415, f = 505, g = 703;
    // Widths are differences of the column edges, so g - a = 690 matches the frame's width and
    // moving an edge adjusts the cells on both sides of it.
    addText(QRect(a, 8, g - a, 28), QStringLiteral("媒 體 檔 案 遞 送 單"), Qt::AlignCenter, 14, true);
    addCell(QRect(a, 36, b - a, 54), QStringLiteral("營利事業"));
    // Cells without text are the blanks in which labels print. The labels have rectangles of their
    // own, here (107, 45) within the cell at (103, 36), and do not follow when an edge or row is
    // moved.
    addCell(QRect(b, 36, c - b, 54));
    addCell(QRect(c, 36, d - c, 54), QStringLiteral("統一編號"));
    addCell(QRect(d, 36, e - d, 54));
    addCell(QRect(e, 36, f - e, 27), QStringLiteral("系 統 代 號"));
    addCell(QRect(f, 36, g - f, 27));
    addCell(QRect(e, 63, f - e, 27), QStringLiteral("遞送單編號"));
    addCell(QRect(f, 63, g - f, 27));

    addCell(QRect(a, 90, b - a, 42), QStringLiteral("媒體收件單位"));
    addCell(QRect(b, 90, c - b, 42));
    addCell(QRect(c, 90, d - c, 42), QStringLiteral("稅籍編號"));
    addCell(QRect(d, 90, e - d, 42));
    addCell(QRect(e, 90, f - e, 42), QStringLiteral("送件     日期"));
    addCell(QRect(f, 90, g - f, 42));
    addText(QRect(f, 90, g - f - 24, 42), QStringLiteral("年 月 日"), Qt::AlignRight | Qt::AlignVCenter);

    addCell(QRect(a, 132, b - a, 28), QStringLiteral("資 料 區 分"));
    addCell(QRect(b, 132, e - b, 28));
    addCell(QRect(e, 132, f - e, 28), QStringLiteral("原遞送單編號"));
    addCell(QRect(f, 132, g - f, 28));

    // Wrapping is switched on so that a heading too wide for the 84 pixels inside the cell breaks
    // instead of running out on both sides.
    addCell(QRect(a, 160, b - a, 32), QStringLiteral("送 貨 單 種 類"), Qt::AlignCenter, true);
    addCell(QRect(b, 160, c - b, 32), QStringLiteral("○A○B○C○D"));
    addCell(QRect(c, 160, d - c, 32), QStringLiteral("年 度"));
    addCell(QRect(d, 160, e - d, 32));
    addCell(QRect(e, 160, f - e, 32), QStringLiteral("流 水 號"));
    addCell(QRect(f, 160, g - f, 32));

    addCell(QRect(a, 192, b - a, 32), QStringLiteral("媒體內容結構"));
    const struct {
        int x1, x2;
        const char16_t* head;
        const char16_t* value;
    } content[] = {{b, c, u"形式", u"○光碟片"}, {c, e, u"資料碼", u"○ASCII"}, {e, g, u"容 量", u"○ MB/KB"}};
    // Each pair stacks two cells of 16 pixels, which together match the 32 pixels of the heading
    // cell on the left.
    for (const auto& part : content) {
        addCell(QRect(part.x1, 192, part.x2 - part.x1, 16), QString::fromUtf16(part.head));
        addCell(QRect(part.x1, 208, part.x2 - part.x1, 16), QString::fromUtf16(part.value));
    }

    // The table of what the medium holds.
    constexpr int cols[] = {13, 103, 260, 340, 470, 703};
    const char16_t* heads[] = {u"媒體外標籤", u"資 料 名 稱", u"資料年月", u"光碟編號", u"件  數"};
    // Five columns need the six edges in cols. The first column gets no tall cell here, as it is
    // split below into two boxes of 105 and 90 pixels that add up to the same 195.
    for (int i = 0; i < 5; ++i) {
        addCell(QRect(cols[i], 224, cols[i + 1] - cols[i], 21), QString::fromUtf16(heads[i]));
        if (i > 0)
            addCell(QRect(cols[i], 245, cols[i + 1] - cols[i], 195));
    }
    addCell(QRect(a, 245, b - a, 105));
    addCell(QRect(a, 350, b - a, 90));
    // Starts at x 42, just right of the box marks qrlLableMK1 and qrlLableMK2, which take x 21 to
    // 40.
    addText(QRect(42, 290, 60, 40), QStringLiteral("中英文合併檔"), left, 10, false, true);
    addText(QRect(42, 372, 60, 60), QStringLiteral("中英文合併檔及申報書檔"), left, 10, false, true);

    addCell(QRect(a, 440, b - a, 60), QStringLiteral("退  件  原  因"), Qt::AlignCenter, true);
    addCell(QRect(b, 440, g - b, 60));
    // The runs of spaces and the 588-pixel width together decide where this text breaks and how
    // the choices line up, so a change of size, width or spacing shifts them.
    addText(QRect(b + 6, 446, g - b - 12, 48),
            QStringLiteral("○形式不符              ○資料碼不符                    ○總件數不符           "
                           "○檔案內容不符      ○作業已完成              ○其他原因"),
            left, 9, false, true);
    addCell(QRect(a, 500, b - a, 80), QStringLiteral("附         註"), Qt::AlignCenter, true);
    addCell(QRect(b, 500, g - b, 80));
    addCell(QRect(a, 580, b - a, 50), QStringLiteral("中文內碼種類"));
    addCell(QRect(b, 580, g - b, 50), QStringLiteral("UTF-8碼 "), left);

    // The sender's people and the receiving office's part.
    constexpr int r1 = 103, r2 = 180, r3 = 255, r4 = 350, r5 = 420;
    // Reaches from 630 to 845, the bottom of the frame (8 + 837). The cells to the right must add
    // up to the same height.
    addCell(QRect(a, 630, b - a, 215));
    addText(QRect(a + 4, 636, b - a - 8, 20), QStringLiteral("注意事項："), Qt::AlignLeft | Qt::AlignTop);
    addText(QRect(a + 4, 658, b - a - 8, 180),
            QStringLiteral("凡因檔案無法處理退回媒體 者，請重新錄製檔案，於期 限屆滿前更正移送。"),
            Qt::AlignLeft | Qt::AlignTop, 10, false, true);
    addCell(QRect(r1, 630, r5 - r1, 30), QStringLiteral("送  件  單  位  業  務  負  責  人"));
    addCell(QRect(r1, 660, r2 - r1, 25), QStringLiteral("組   室"));
    addCell(QRect(r2, 660, r3 - r2, 25), QStringLiteral("姓    名"));
    addCell(QRect(r3, 660, r4 - r3, 25), QStringLiteral("資訊室操作人"));
    addCell(QRect(r4, 660, r5 - r4, 25), QStringLiteral("電話"));
    // From left to right these four blanks take qrlRoom, qrlRecvName, qrlOP and qrlTel; the two
    // blanks at y 782 take qrlAddr and qrlFax.
    addCell(QRect(r1, 685, r2 - r1, 72));
    addCell(QRect(r2, 685, r3 - r2, 72));
    addCell(QRect(r3, 685, r4 - r3, 72));
    addCell(QRect(r4, 685, r5 - r4, 72));
    addCell(QRect(r1, 757, r3 - r1, 25), QStringLiteral("地          址"));
    addCell(QRect(r3, 757, r5 - r3, 25), QStringLiteral("傳  真  電  話"));
    addCell(QRect(r1, 782, r3 - r1, 63));
    addCell(QRect(r3, 782, r5 - r3, 63));
    // QRLabel38 prints its totals in this cell.
    addCell(QRect(r5, 630, g - r5, 30));
    addCell(QRect(r5, 660, g - r5, 97));
    addText(QRect(r5 + 20, 668, 240, 20), QStringLiteral("給付總額　　　　　　　元"), left);
    addText(QRect(r5 + 20, 698, 240, 20), QStringLiteral("扣繳稅額　　　　　　　元"), left);
    addText(QRect(r5 + 20, 728, 240, 20), QStringLiteral("股利金額　　　　　　　元"), left);
    addCell(QRect(r5, 757, g - r5, 88));
    addText(QRect(r5 + 6, 762, 200, 20), QStringLiteral("收件單位核章"), Qt::AlignLeft | Qt::AlignTop);

    // Stands below the frame, which ends at 845.
    addText(
        QRect(a, 852, g - a, 18),
        QStringLiteral("第一聯：送件聯（收件單位留存）       第二聯：回執聯                         第三聯：存根聯"),
        Qt::AlignLeft | Qt::AlignTop);
}

void TQRP04A4::SetHeading(TStructRecord& srPageInput, bool flgInupt, const QString& YR, const QString& DataCnt,
                          const QString& RPTitle)
{
    // Emptied first because the company's details are refilled only when flgInupt is set; without
    // this a fill with the flag off would still show the previous company's.
    for (TQRFormLabel* label : {&qrlBusinessName, &qlLOSN, &qrlTaxArea, &qrlRpTitle, &qrlYR, &qrlDataCnt, &qrlRoom,
                                &qrlRecvName, &qrlOP, &qrlTel, &qrlAddr, &qrlFax})
        label->Caption.clear();
    // The marks start from their design state on every fill, so one company's marks never stay
    // on the next company's form.
    qulDataTP1.Caption = QStringLiteral("○原始資料");
    qulDataTP2.Caption = QStringLiteral("○更正後資料");
    qrlLableMK1.Caption = QStringLiteral("□");
    qrlLableMK2.Caption = QStringLiteral("□");
    qrlBAN.Caption = text(srPageInput, u"R_01");
    if (flgInupt) {
        qrlBusinessName.Caption = text(srPageInput, u"A_01");
        qlLOSN.Caption.clear();
        // Trimmed so that a padded "1" still matches. A value other than "1" or "2" leaves both
        // circles open.
        const QString kind = DelphiTrim(text(srPageInput, u"A_04"));
        if (kind == u"1") {
            qulDataTP1.Caption = QStringLiteral("●原始資料");
        } else if (kind == u"2") {
            qulDataTP2.Caption = QStringLiteral("●更正後資料");
        }
        const QString labelKind = DelphiTrim(text(srPageInput, u"A_05"));
        if (labelKind == u"1") {
            qrlLableMK1.Caption = QStringLiteral("■");
        } else if (labelKind == u"2") {
            qrlLableMK2.Caption = QStringLiteral("■");
        }
        // The key is A_02 followed by the first two characters of A_03; a shorter A_03 is taken
        // whole.
        const QString key = text(srPageInput, u"A_02") + text(srPageInput, u"A_03").left(2);
        qrlTaxArea.Caption = taxOffice(key, srPageInput);
        qrlRoom.Caption = text(srPageInput, u"A_06");
        qrlRecvName.Caption = text(srPageInput, u"A_07");
        qrlOP.Caption = text(srPageInput, u"A_08");
        qrlTel.Caption = text(srPageInput, u"A_09");
        qrlAddr.Caption = text(srPageInput, u"A_10");
        qrlFax.Caption = text(srPageInput, u"A_11");
    }
    qrlRpTitle.Caption = RPTitle;
    qrlYR.Caption = YR;
    qrlDataCnt.Caption = DataCnt;
    // The disc count is fixed at 1, and DataCnt goes in as given: "5" gives "共計 1 片 5 件".
    QRLabel38.Caption = QStringLiteral("共計 1 片 ") + DataCnt + QStringLiteral(" 件");
}

QString TQRP04A4::taxOffice(const QString& key, const TStructRecord& header)
{
    const QString plain = appPaths().programDir + QStringLiteral("TmpTaxAdd.dat");
    // Must run before the lookup, which reads the table from this same path.
    DecryptTaxOffices(plain);
    const std::optional<TaxOfficeRow> row = FindTaxOffice(plain, key);
    // An unknown key gives an empty text rather than an error, and so does a header record
    // standing at its end, even when a row was found.
    if (row && !header.Eof())
        return row->office + row->branch;
    return QString();
}

void TQRP04A4::qrlBusinessNamePrint(TQRFormLabel& label, QString& value)
{
    // Up to 33 characters print at 10 points, 34 to 52 at 8, and longer names at 6.
    trimAndSize(label, value, 53, 34);
}

void TQRP04A4::qrlOPPrint(TQRFormLabel& label, QString& value)
{
    // Up to 30 characters stay at 10 points, and from 43 on the size is 6.
    trimAndSize(label, value, 43, 31);
}

void TQRP04A4::qrlRecvNamePrint(TQRFormLabel& label, QString& value)
{
    // The limits are lower than for qrlOP because this element is narrower, 67 pixels against 91.
    trimAndSize(label, value, 31, 21);
}

void TQRP04A4::qrlRoomPrint(TQRFormLabel& label, QString& value)
{
    trimAndSize(label, value, 31, 21);
}

void TQRP04A4::qrlAddrPrint(TQRFormLabel& label, QString& value)
{
    // Sized by the text without the field's padding (padded, every address printed at 8 point and
    // a long one ran over the frame), and smaller where the text would not stay in its cell.
    value = DelphiTrim(value);
    // The length sets the upper limit and the measurement can only lower it: 40 characters start
    // at 8 points and drop to 6 if the broken lines overflow the rectangle.
    label.Size = largestSizeThatFits(label, value, SizeByLength(value.size(), 56, 37));
}

void TQRP04A4::qrlTelPrint(TQRFormLabel& label, QString& value)
{
    // At 10 point unless the text without its padding would leave its cell.
    value = DelphiTrim(value);
    // No length rule applies here; 10 and then 8 points are measured, and 6 is the fallback even
    // if the text still does not fit.
    label.Size = largestSizeThatFits(label, value, 10);
}

} // namespace kalbrin
