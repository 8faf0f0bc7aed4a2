/*
 * Composes the list of findings of a failed check between a heading and a closing block, shows it
 * modally and lets the user print or save it. ShowErrorList passes its arguments to
 * ComposeErrorList, which stores the kind and count that the two block builders read, then puts
 * the whole text in the box. From there the box is the only holder of the text: printing and
 * saving both read it back. They therefore work only while the dialog is open, because the box is
 * emptied when it closes. MainBAN has to be set before the list is shown, since the heading and
 * the suggested file name use it.
 */
#include "shell/error_list_dialog.h"

#include "controls/plain_text_view.h"
#include "kalbrin/build_settings.h"
#include "platform/ansi_codec.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/replacing_file.h"
#include "platform/text_files.h"
#include "platform/ui.h"
#include "reports/error_list_report.h"
#include "reports/form_fonts.h"
#include "services/message_boxes.h"
#include "services/roc_dates.h"
#include "services/startup_settings.h"
#include "services/text_helpers.h"
#include "shell/shell_support.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>

namespace kalbrin {

// A QPointer turns null by itself when the dialog is destroyed, so test it before use; it does not
// own the dialog.
QPointer<TfrmErrorDialog> frmErrorDialog;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

QString ideographic(int n)
{
    return QString(n, QChar(u'\u3000'));
}

// A DataYear of "115" gives "１１５"; a text that is not a number counts as 0 and gives "０".
QString dataYearFullWidth()
{
    return ToFullWidthDigits(QString::number(DelphiStrToIntDef(DataYear, 0)));
}

} // namespace

// 95 characters, but 96 bytes in code page 950, where the closing ideographic blank takes two.
QString ErrListSeparator()
{
    return blanks(2) + QString(92, QLatin1Char('=')) + ideographic(1);
}

// The child widgets belong to the dialog and get no layout here; resizeEvent places them.
TfrmErrorDialog::TfrmErrorDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmErrorDialog"));
    setWindowTitle(QStringLiteral("【 錯   誤   清   單 】ErrorList "));
    setFont(FormFont(QStringLiteral("細明體"), 14));
    setMinimumSize(669, 459);
    resize(680, 502);
    setSizeGripEnabled(true);
    Memo1 = new PlainTextView(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(FormFont(QStringLiteral("細明體"), 13));
    const QFont buttonFont = FormFont(QStringLiteral("標楷體"), 16, true);
    BitBtn1 = new QPushButton(QStringLiteral("列印錯誤清單 &Print"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn3 = new QPushButton(QStringLiteral("存       檔  &Save"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn2 = new QPushButton(QStringLiteral("結       束  &Close"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton* b : {BitBtn1, BitBtn3, BitBtn2})
        b->setFont(buttonFont);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmErrorDialog::printClick);
    connect(BitBtn3, &QPushButton::clicked, this, &TfrmErrorDialog::saveClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
}

// Stacks the box above a 30 pixel button row: at height 502 the box ends at 468 and the buttons
// run from 470 to 500.
void TfrmErrorDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    constexpr int kButtonHeight = 30;
    const int w = width();
    Memo1->setGeometry(0, 0, w, height() - kButtonHeight - 4);
    const QScreen* screen = this->screen();
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    const int top = height() - kButtonHeight - 2;
    // Narrow windows get fixed button places ending at x = 661, which the minimum width of 669
    // still holds. Wider ones share the width: at 1001 the buttons start at 1, 334 and 667, each
    // 334 wide.
    if ((screenWidth == 800 && w < 670) || (screenWidth != 800 && w < 1001)) {
        BitBtn1->setGeometry(1, top, 222, kButtonHeight);
        BitBtn3->setGeometry(223, top, 222, kButtonHeight);
        BitBtn2->setGeometry(439, top, 222, kButtonHeight);
    } else {
        const int third = qRound(w / 3.0);
        BitBtn1->setGeometry(1, top, third, kButtonHeight);
        BitBtn3->setGeometry(qRound(w / 3.0), top, third, kButtonHeight);
        BitBtn2->setGeometry(qRound(2 * w / 3.0), top, third, kButtonHeight);
    }
}

// Appends to S without clearing it, and relies on kind_ being set already; a kind other than "1",
// even an empty one, gets the content heading.
void TfrmErrorDialog::BuildErrListHeader(QString& S) const
{
    const QString y = dataYearFullWidth();
    S += kCrLf;
    S += ideographic(1) + blanks(42) + y +
         QStringLiteral("年度公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報媒體申報審核異常清單") + kCrLf;
    S += ideographic(1) + blanks(36) +
         (kind_ == QStringLiteral("1") ? QStringLiteral("【﹝一﹞資料格式錯誤】")
                                       : QStringLiteral("【﹝二﹞資料內容錯誤】")) +
         kCrLf;
    S += QStringLiteral("　媒申檔案：") + MainBAN + QStringLiteral(".A01") + blanks(89) + QStringLiteral("版本：") +
         ProgramVersionText() + QLatin1Char(' ') + ProgramVersionDate() + kCrLf;
    S += ideographic(6) + blanks(63) + QStringLiteral("列印日期：") + FormatRocDate(TodayRocDate(), u"YYY/MM/DD") +
         kCrLf;
    S += QStringLiteral("  統一編號： ") + MainBAN + kCrLf;
    S += ErrListSeparator() + kCrLf;
    S += QStringLiteral("　錯誤代號　　錯誤原因") + kCrLf;
    S += ideographic(7) + QStringLiteral("檔案資料內容") + kCrLf;
    S += ErrListSeparator() + kCrLf;
}

void TfrmErrorDialog::BuildErrListFooter(QString& S) const
{
    S += ErrListSeparator() + kCrLf;
    // The total is the caller's number, not derived from the lines of the text.
    S += QStringLiteral("              合計錯誤項目： ") + QString::number(count_) + kCrLf;
    S += ErrListSeparator() + kCrLf;
    S += QStringLiteral("          貴公司所申報之") + dataYearFullWidth() +
         QStringLiteral("年度公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報媒體申報檔案，"
                        "經審核結果發現上述錯誤，請釐正之後，再重新執行本項審核系統。") +
         kCrLf;
}

QString TfrmErrorDialog::ComposeErrorList(const QString& text, const QString& kind, int count)
{
    // Stored first because both block builders read these members.
    kind_ = kind;
    count_ = count;
    QString s;
    BuildErrListHeader(s);
    // The box breaks lines at every CR, LF or CR LF; the list is read back from it line by line.
    // One pass over the text, without a list of its lines: a list may hold a million findings.
    const qsizetype n = text.size();
    // Start of the line not yet copied. "a\r\n\nb" gives the lines "a", an empty one and "b".
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        s += QStringView(text).sliced(start, i - start);
        s += kCrLf;
        // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Takes a last line without a line break; a text that ends with one gets no extra empty line,
    // and an empty text adds nothing.
    if (start < n) {
        s += QStringView(text).sliced(start);
        s += kCrLf;
    }
    BuildErrListFooter(s);
    return s;
}

void TfrmErrorDialog::ShowErrorList(const QString& text, const QString& kind, int count)
{
    const QString all = ComposeErrorList(text, kind, count);
    Memo1->setPlainText(all);
    // Centres by the current size, before the dialog is visible; without a screen it stays where
    // it is.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // Blocks until the dialog closes; the print and save handlers run inside this call.
    exec();
    Memo1->clear(); // a list of a million findings is not kept once it is closed
}

// Encodes the complete list in memory before the single write. Only a FileWriteError becomes
// false; other exceptions pass to the caller.
bool TfrmErrorDialog::SaveLines(const QString& path) const
{
    QByteArray bytes;
    for (const QString& line : TextToLines(Memo1->toPlainText()))
        bytes += AnsiCodec::encode(line) + "\r\n";
    try {
        WriteReplacingFile(path, bytes);
    } catch (const FileWriteError&) {
        return false;
    }
    return true;
}

void TfrmErrorDialog::printClick()
{
    // The cursor comes back on every path; a failure goes on to the toolkit's error box.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    // Hands over the full box text, heading and closing blocks included.
    TQRVeriErrLst::printErrLst(Memo1->toPlainText());
}

void TfrmErrorDialog::saveClick()
{
    Ui::FileDialog dialog;
    dialog.title = QStringLiteral("存檔");
    dialog.directory = appPaths().programDir;
    // The folder and the name are joined as they are, so programDir must end with its separator.
    dialog.fileName = appPaths().programDir + MainBAN + QStringLiteral("_Error.TXT");
    dialog.filters = {QStringLiteral("錯誤清單 (*.TXT)")};
    const QString path = ui().getSaveFileName(dialog);
    if (path.isEmpty())
        return;
    // An empty path has already returned above without a message, so the error box appears only
    // for a failed write.
    if (!SaveLines(path))
        ShowError(QStringLiteral("錯誤清單無法寫入檔案：") + path);
}

} // namespace kalbrin
