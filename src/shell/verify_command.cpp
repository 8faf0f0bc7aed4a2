/*
 * Carries one verify command from the choice of kind to the last message. RunVerifyCommand asks
 * for kind and file, gives the pipeline callbacks for what needs a dialog, and turns the outcome
 * into a box, a list or a window caption. Scope guards clear the working copies, the wait dialog
 * and the typed number on every way out. The text functions stand apart from the flow and build
 * their messages from their arguments and the build settings.
 */
#include "shell/verify_command.h"

#include "checks/error_list.h"
#include "checks/page_data_module.h"
#include "checks/page_rules.h"
#include "checks/verify_pipeline.h"
#include "kalbrin/build_settings.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/ui.h"
#include "records/struct_record.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "shell/error_list_dialog.h"
#include "shell/main_window.h"
#include "shell/shell_support.h"
#include "shell/verify_dialogs.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <optional>

namespace kalbrin {

QString NoErrorsText(const QString& ban, const QString& txtExt)
{
    return QStringLiteral("【 媒申檔案：") + ban + txtExt + QStringLiteral("　審  核  資  料  無  誤 】");
}

QString ConfirmationText(const QString& ban, const QString& txtExt, const QString& verifyType)
{
    const QString first = NoErrorsText(ban, txtExt) + QStringLiteral("\r\n");
    const QString bureau = QString::fromUtf8(settings::RegionalBureauWord);
    // Kind 1 is told that it may upload directly; every other kind gets the wording for delivery
    // by hand.
    if (verifyType == QStringLiteral("1"))
        return first + QStringLiteral("   可直接申報上傳，或於申報期限截止日前，將媒體檔及遞送單交送至所在地") +
               bureau + QStringLiteral("分局或稽徵所");
    return first + QStringLiteral("   申報期限截止日前，將媒體檔及遞送單交送至所在地") + bureau +
           QStringLiteral("分局或稽徵所");
}

QString UploadNotAvailableText()
{
    return QStringLiteral(
               "本版尚未提供申報上傳功能，無法上傳。\r\n請於申報期限截止日前，將媒體檔及遞送單交送至所在地") +
           QString::fromUtf8(settings::RegionalBureauWord) + QStringLiteral("分局或稽徵所。");
}

QString ConverterStartFailedText(const QString& program)
{
    return QStringLiteral("工具程式無法啟動：") + program;
}

QString NoDefinitionsText()
{
    return QStringLiteral("內建之媒體檔案格式定義無法讀取，無法審核！");
}

Ui::FileDialog VerifyOpenDialog()
{
    Ui::FileDialog open;
    open.title = QStringLiteral(" 開 啟 媒 申 檔 案 Open File");
    open.directory = appPaths().parentDir;
    open.filters = {QStringLiteral("*.A01 (*.A01)"), QStringLiteral("*.* (*)")};
    return open;
}

void RunVerifyCommand(TQelVerifyForm& window, TQEL_PAGE120& checker, TError& errors)
{
    if (ShowVerifyTypeChoose() == QStringLiteral("0"))
        return;
    const QString picked = ui().getOpenFileName(VerifyOpenDialog());
    if (picked.isEmpty())
        return;
    const QJsonObject* definitions = ActiveFormatDefinition;
    if (!definitions) {
        ShowError(NoDefinitionsText());
        return;
    }
    VerifyPipeline pipeline(*dmAllPages, checker, errors);
    pipeline.DataYear = DataYear;
    // Whatever ends the command (a return or an exception), the working copies go with it and the
    // wait dialog is closed.
    auto finish = qScopeGuard([&] { pipeline.Finish(); });

    VerifyHooks hooks;
    hooks.askTaxRegistrationNumber = []() -> std::optional<QString> {
        TfrmGetRek& dialog = EnsureGetRek();
        // Clears the number when the callback ends, whether it was accepted or cancelled.
        auto forget = qScopeGuard([&] { dialog.ClearRekNo(); });
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // A plain QString copy would share its characters with RekNo, which the guard wipes as the
        // callback returns. Building from pointer and length gives the caller a buffer of its own.
        return QString(dialog.RekNo.constData(), dialog.RekNo.size());
    };
    hooks.showFindings = [&window](const QString& findings) { window.displayErrorMsg(nullptr, findings); };
    // Lets loadingEnds run twice without harm: a second call, such as the one from the guard
    // below, finds the flag down and closes nothing.
    bool waitShown = false;
    hooks.loadingStarts = [&] {
        NewWaitForm();
        ShowWaitForm(QStringLiteral("申報資料檔案讀取中...請稍候..."));
        waitShown = true;
    };
    hooks.loadingEnds = [&] {
        if (waitShown)
            CloseWaitForm();
        waitShown = false;
    };
    // Declared after hooks, which it uses by reference, and after finish. Guards run in reverse
    // order, so the wait dialog closes before the working copies are cleared.
    auto closeWait = qScopeGuard([&] { hooks.loadingEnds(); });

    const VerifyOutcome outcome = pipeline.Run(picked, definitions, hooks);
    switch (outcome.result) {
    case VerifyResult::Cancelled:
        return;
    case VerifyResult::DecryptFailed:
        ShowError(outcome.text);
        return;
    case VerifyResult::ByteOrderMark:
        // The command ends here whatever the answer; a converted file is verified when the user
        // starts the command again.
        if (AskYesNo(outcome.text)) {
            const QString tool = appPaths().programDir + QStringLiteral("QelTransB5ToU8.exe");
            if (!ui().startProgram(tool, {picked, picked}, false))
                ShowError(ConverterStartFailedText(tool));
        }
        return;
    case VerifyResult::FormatErrors:
        window.displayErrorMsg(nullptr, outcome.text);
        return;
    case VerifyResult::NoData:
    case VerifyResult::WrongYear:
        ShowInfo(outcome.text);
        window.setWindowTitle(NoFileOpenCaption());
        return;
    case VerifyResult::FatalErrors:
    case VerifyResult::RuleErrors:
        // The list is filled with the business number and the findings before the box announces
        // them; "1" marks fatal errors and "2" rule errors.
        frmErrorDialog->MainBAN = outcome.ban;
        frmErrorDialog->ShowErrorList(
            outcome.text, outcome.result == VerifyResult::FatalErrors ? QStringLiteral("1") : QStringLiteral("2"),
            outcome.count);
        ShowError(outcome.boxText);
        return;
    case VerifyResult::Clean:
        break;
    }
    // Reached for a clean outcome alone, since every other case above returns.
    window.QelSfCount = outcome.recordCount;
    const QString kind = VerifyType;
    // An answer of 1 is the upload button. For A01 the notice button stays hidden, so 2 cannot
    // come back, and closing ends the command without a message.
    if (ShowConfMsg(ConfirmationText(outcome.ban, outcome.txtExt, kind), QStringLiteral("A01"), kind) == 1)
        ShowInfo(UploadNotAvailableText());
}

} // namespace kalbrin
