#include "services/message_boxes.h"

#include "platform/exception.h"
#include "platform/ui.h"
#include "services/message_catalogue.h"
#include "services/startup_settings.h"
#include "services/trace.h"

namespace kalbrin {

namespace {

const QString CRLF = QStringLiteral("\r\n");

Ui::Icon iconOf(int flags)
{
    // The icon is a value in the high four bits, not a set of separate bits: 0x34 masks to 0x30, a
    // warning, and its low part 0x04 gives Yes and No in buttonsOf. Without a known icon the box
    // is informational.
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        return Ui::Icon::Error;
    case MB_ICONQUESTION:
        return Ui::Icon::Question;
    case MB_ICONWARNING:
        return Ui::Icon::Warning;
    default:
        return Ui::Icon::Information;
    }
}

int buttonsOf(int flags)
{
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        return Ui::Ok | Ui::Cancel;
    case MB_YESNOCANCEL:
        return Ui::Yes | Ui::No | Ui::Cancel;
    case MB_YESNO:
        return Ui::Yes | Ui::No;
    default:
        return Ui::Ok;
    }
}

int resultOf(Ui::Button b)
{
    switch (b) {
    case Ui::Ok:
        return IDOK;
    case Ui::Yes:
        return IDYES;
    case Ui::No:
        return IDNO;
    case Ui::Cancel:
        break;
    }
    // Cancel shares the fallback, so a value outside the four cases also reads as IDCANCEL.
    return IDCANCEL;
}

Ui::Button box(Ui::Icon icon, const char16_t* title, const QString& text, int buttons)
{
    return ui().messageBox(icon, QString::fromUtf16(title), text, buttons);
}

} // namespace

void ShowInfo(const QString& text)
{
    box(Ui::Icon::Information, InfoTitle, text, Ui::Ok);
}

void ShowError(const QString& text)
{
    box(Ui::Icon::Error, ErrorTitle, text, Ui::Ok);
}

bool AskOkCancel(const QString& text)
{
    return box(Ui::Icon::Question, InfoTitle, text, Ui::Ok | Ui::Cancel) == Ui::Ok;
}

bool AskYesNo(const QString& text)
{
    return box(Ui::Icon::Question, InfoTitle, text, Ui::Yes | Ui::No) == Ui::Yes;
}

int ShowMessageBox(const QString& text, const QString& title, int flags)
{
    if (DebugMode)
        TraceText(QStringLiteral("isMsgText  := ") + text + CRLF + QStringLiteral("isMsgTitle := ") + title + CRLF +
                  QStringLiteral("iiFlags    := ") + QString::number(flags));
    return resultOf(ui().messageBox(iconOf(flags), title, text, buttonsOf(flags)));
}

int ShowMessageByCode(const QString& msgCode, const QList<FormatArg>& args, int flags)
{
    // Before start-up has set the catalogue, a code has no text.
    QString text = SysMsgManager ? SysMsgManager->GetMsg(msgCode, args) : QString();
    // Added before ShowMessageBox is called, so the trace carries the code too.
    if (DebugMode)
        text = QStringLiteral("【") + msgCode + QStringLiteral("】") + CRLF + text;
    // TAXE0101 takes its title from the entry TAXE01. The lookup follows the same forwarding and
    // not-found rules as the text.
    const QString title = SysMsgManager ? SysMsgManager->GetMsg(msgCode.left(6)) : QString();
    return ShowMessageBox(text, title, flags);
}

void ShowDirAccessError(const QString& folder, const QString& itemName, int code)
{
    const QString failed = CRLF + itemName + QStringLiteral("存取失敗");
    QString text;
    switch (code) {
    case -4:
        text = folder + QStringLiteral(" 資料夾不存在") + failed;
        break;
    case -3:
        text = folder + QStringLiteral(" 資料夾存取失敗") + failed;
        break;
    case -2:
        text = folder + QStringLiteral(" 資料夾以下僅可存取子資料夾") + failed;
        break;
    case -1:
        text = folder + QStringLiteral(" 資料夾內僅可以存取檔案,但無法存取子資料夾") + failed;
        break;
    case -99:
        text = folder + QStringLiteral(" 資料夾無法建立子資料夾") + failed;
        break;
    default:
        break;
    }
    // A code without a case, 0 included, arrives here with an empty text, so callers test for
    // failure first.
    ShowError(text);
}

void OpenWithViewer(const QString& fileName)
{
    if (!ui().shellOpen(fileName))
        ShowError(QStringLiteral("無法開啟檔案：") + fileName);
}

void RaiseError(const QString& text)
{
    throw Exception(text);
}

} // namespace kalbrin
