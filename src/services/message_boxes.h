#pragma once

#include "platform/delphi_text.h"

#include <QList>
#include <QString>

namespace kalbrin {

// Message-box style bits, as callers pass them to ShowMessageBox and ShowMessageByCode:
// one button set plus one icon.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_OKCANCEL = 0x01;
inline constexpr int MB_YESNOCANCEL = 0x03;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;

// The pressed button.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Titles of the fixed boxes.
inline constexpr char16_t InfoTitle[] = u"系統提示訊息";
inline constexpr char16_t ErrorTitle[] = u"系統異常例外";

void ShowInfo(const QString& text);
void ShowError(const QString& text);
bool AskOkCancel(const QString& text);
bool AskYesNo(const QString& text);
// A box as the style bits say; the pressed button's code.
int ShowMessageBox(const QString& text, const QString& title, int flags);
// Text and title from the catalogue SysMsgManager: the code's text formatted with the
// arguments, under the title of the code's first six characters.
int ShowMessageByCode(const QString& msgCode, const QList<FormatArg>& args, int flags);
// The error box for a failed folder-access test (codes of FolderAccessTest and CheckDirWritable).
void ShowDirAccessError(const QString& folder, const QString& itemName, int code);
// Opens the file with the desktop's viewer; when that fails (no viewer is installed), an error box
// names the file with its folder.
void OpenWithViewer(const QString& fileName);
// Raises a plain kalbrin::Exception with the text.
[[noreturn]] void RaiseError(const QString& text);

} // namespace kalbrin
