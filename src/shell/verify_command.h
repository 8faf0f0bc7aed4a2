#pragma once

#include "platform/ui.h"

#include <QString>

namespace kalbrin {

class TError;
class TQEL_PAGE120;
class TQelVerifyForm;

// The verify command, started from the main window's menu: asks for the kind and the file, runs
// the verify road and shows its outcome. The checker and the error list are the window's.
void RunVerifyCommand(TQelVerifyForm& window, TQEL_PAGE120& checker, TError& errors);

// "【 媒申檔案：" business number, extension, "　審  核  資  料  無  誤 】".
QString NoErrorsText(const QString& ban, const QString& txtExt);
// The confirmation dialog's text for a declaration without errors, by kind ("1" settlement).
QString ConfirmationText(const QString& ban, const QString& txtExt, const QString& verifyType);
// Shown when the converter tool cannot be started.
QString ConverterStartFailedText(const QString& program);
// Shown when the built-in format definitions did not parse.
QString NoDefinitionsText();
// The open dialog: its title, the folder above the program folder, "*.A01" first.
Ui::FileDialog VerifyOpenDialog();

} // namespace kalbrin
