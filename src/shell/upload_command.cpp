/*
 * Runs one upload by handing RunUpload its callbacks: one asks for the login and copies the
 * answers into UploadLogin, the other two open and close the wait dialog. The guard is set before
 * anything else, so the passwords are dropped after an exception as well as after a normal end.
 */
#include "shell/upload_command.h"

#include "platform/secure_wipe.h"
#include "shell/login_dialogs.h"
#include "shell/verify_dialogs.h"
#include "upload/upload_media.h"

#include <QApplication>
#include <QScopeGuard>

#include <memory>

namespace kalbrin {

void UploadMediaFile(const QString& mediaType, const QString& mediaFile, const QString& ban, const QString& dataYear,
                     const QString& recordCount)
{
    // The dialogs keep no password once the upload is over, however it ends.
    auto forget = qScopeGuard([] {
        if (frmCertLogin)
            frmCertLogin->ForgetPassword();
        ClearAccLogin();
    });
    UploadHooks hooks;
    hooks.login = [](const QString& companyBan, UploadLogin& login) {
        auto dialog = std::make_unique<TfrmCertSelect>(QApplication::activeWindow());
        frmCertSelect = dialog.get();
        dialog->myBAN = companyBan;
        dialog->exec();
        login.CertType = dialog->CertType;
        login.doUpLoad = dialog->doUpLoad;
        login.agentBan = dialog->agentBan;
        // The text is moved out and not copied, so the dialog no longer shares it with login when
        // ForgetPassword runs.
        login.BANPasswd = std::exchange(dialog->BANPasswd, QString());
        dialog->ForgetPassword();
    };
    hooks.waitStarts = [](const QString& message) {
        NewWaitForm();
        ShowWaitForm(message);
    };
    hooks.waitEnds = [] { CloseWaitForm(); };
    RunUpload(mediaType, mediaFile, ban, dataYear, recordCount, hooks);
}

} // namespace kalbrin
