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

namespace kalbrin {

QString NoErrorsText(const QString& ban, const QString& txtExt)
{
    return QStringLiteral("【 媒申檔案：") + ban + txtExt + QStringLiteral("　審  核  資  料  無  誤 】");
}

QString ConfirmationText(const QString& ban, const QString& txtExt, const QString& verifyType)
{
    const QString first = NoErrorsText(ban, txtExt) + QStringLiteral("\r\n");
    const QString bureau = QString::fromUtf8(settings::RegionalBureauWord);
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

} // namespace kalbrin

#include <QScopeGuard>

#include <optional>

namespace kalbrin {

// The page checker and the main window's error list.
struct TQelVerifyForm::CheckState {
    TQEL_PAGE120 QEL_PAGE120;
    TError Errors;
};

TQelVerifyForm::~TQelVerifyForm()
{
    ActiveFormatDefinition = nullptr;
    FormatDefinitionJson.reset();
}

TQelVerifyForm::CheckState* TQelVerifyForm::NewCheckState()
{
    return new CheckState;
}

void TQelVerifyForm::CheckStateDeleter::operator()(CheckState* state) const
{
    delete state;
}

void TQelVerifyForm::Clear()
{
    checks_->QEL_PAGE120.Clear();
}

void TQelVerifyForm::Verify()
{
    checks_->QEL_PAGE120.Verify();
}

QString TQelVerifyForm::GarbageLinesText(const QString& ban, const QStringList& lineNumbers)
{
    if (lineNumbers.isEmpty())
        return {};
    QString text = QStringLiteral("【檔　　案：   ") + ban + QStringLiteral(".A01") + QStringLiteral("】") +
                   QStringLiteral("\r\n") + QStringLiteral("　行　　數： ");
    QStringList rows;
    for (qsizetype at = 0; at < lineNumbers.size(); at += 7) {
        if (rows.size() == 10) {
            text += rows.join(QStringLiteral("\r\n　　　　　　 "));
            rows.clear();
            text += QStringLiteral("\r\n") + QStringLiteral("　　錯誤資料超過７０筆，以下資料行數不詳列！") +
                    QStringLiteral("\r\n");
            break;
        }
        QString row;
        for (const QString& number : lineNumbers.mid(at, 7))
            row += QStringLiteral("  ") + number;
        rows << row;
    }
    text += rows.join(QStringLiteral("\r\n　　　　　　 "));
    return text + QStringLiteral("\r\n") + QStringLiteral("　　　　　　資料格式有誤，無法審核！　　　　　　　　　");
}

void TQelVerifyForm::SetData()
{
    checks_->QEL_PAGE120.SetData(dmAllPages->srPage12C1(), dmAllPages->srPage12C2());
    TStructRecord* garbage = dmAllPages->srGarbage();
    QStringList lines;
    if (garbage->Count() > 0) {
        TXField& lineNo = garbage->FieldByName(u"FromLineNo");
        for (garbage->First(); !garbage->Eof(); garbage->Next())
            lines << DelphiTrim(lineNo.AsString());
    }
    const QString text = GarbageLinesText(dmAllPages->FMainBAN, lines);
    if (!text.isEmpty())
        throw Exception(text);
}

void TQelVerifyForm::InportError()
{
    checks_->Errors.Clear();
    checks_->Errors.InportError(checks_->QEL_PAGE120.ClassError());
    if (checks_->Errors.Count() == 0) {
        ShowInfo(NoErrorsText(dmAllPages->FMainBAN, QStringLiteral(".A01")));
        return;
    }
    frmErrorDialog->MainBAN = dmAllPages->FMainBAN;
    frmErrorDialog->ShowErrorList(checks_->Errors.ComposeErrorStr(), QStringLiteral("2"), checks_->Errors.Count());
    ShowError(QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞發 現 錯 誤】"));
}

void TQelVerifyForm::verifyCommand()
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
    VerifyPipeline pipeline(*dmAllPages, checks_->QEL_PAGE120, checks_->Errors);
    pipeline.DataYear = DataYear;
    // Whatever ends the command (a return or an exception), the working copies go with it and the
    // wait dialog is closed.
    auto finish = qScopeGuard([&] { pipeline.Finish(); });

    VerifyHooks hooks;
    hooks.askTaxRegistrationNumber = []() -> std::optional<QString> {
        TfrmGetRek& dialog = EnsureGetRek();
        auto forget = qScopeGuard([&] { dialog.ClearRekNo(); });
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return QString(dialog.RekNo.constData(), dialog.RekNo.size());
    };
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
    auto closeWait = qScopeGuard([&] { hooks.loadingEnds(); });

    const VerifyOutcome outcome = pipeline.Run(picked, definitions, hooks);
    switch (outcome.result) {
    case VerifyResult::Cancelled:
        return;
    case VerifyResult::DecryptFailed:
        ShowError(outcome.text);
        return;
    case VerifyResult::ByteOrderMark:
        if (AskYesNo(outcome.text)) {
            const QString tool = appPaths().programDir + QStringLiteral("QelTransB5ToU8.exe");
            if (!ui().startProgram(tool, {picked, picked}, false))
                ShowError(ConverterStartFailedText(tool));
        }
        return;
    case VerifyResult::FormatErrors:
        displayErrorMsg(nullptr, outcome.text);
        return;
    case VerifyResult::NoData:
    case VerifyResult::WrongYear:
        ShowInfo(outcome.text);
        setWindowTitle(NoFileOpenCaption());
        return;
    case VerifyResult::FatalErrors:
    case VerifyResult::RuleErrors:
        frmErrorDialog->MainBAN = outcome.ban;
        frmErrorDialog->ShowErrorList(
            outcome.text, outcome.result == VerifyResult::FatalErrors ? QStringLiteral("1") : QStringLiteral("2"),
            outcome.count);
        ShowError(outcome.boxText);
        return;
    case VerifyResult::Clean:
        break;
    }
    QelSfCount = outcome.recordCount;
    const QString kind = VerifyType;
    if (ShowConfMsg(ConfirmationText(outcome.ban, outcome.txtExt, kind), QStringLiteral("A01"), kind) == 1)
        ShowInfo(UploadNotAvailableText());
}

} // namespace kalbrin
