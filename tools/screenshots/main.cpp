// Saves screenshots of the main window, the dialogs and a page of the own controls as they appear
// on the display:
//   kalbrin_screenshots <output folder>
#include "controls/vyx_bit_btn.h"
#include "controls_page.h"
#include "kalbrin/build_settings.h"
#include "platform/app_paths.h"
#include "services/startup_settings.h"
#include "shell/error_list_dialog.h"
#include "shell/login_dialogs.h"
#include "shell/main_window.h"
#include "shell/pdf_password_dialog.h"
#include "shell/receipt_select.h"
#include "shell/startup.h"
#include "shell/verify_command.h"
#include "shell/verify_dialogs.h"
#include "shell/verify_printer.h"
#include "shell/version_dialog.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace kalbrin;

namespace {

QString outDir;

// The screen as the display shows it now, without handling any pending event first.
bool saveNow(const QString& name)
{
    const QString path = outDir + QLatin1Char('/') + name;
    const bool ok = QApplication::primaryScreen()->grabWindow(0).save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

bool save(const QString& name)
{
    QApplication::processEvents();
    QScreen* screen = QApplication::primaryScreen();
    const QString path = outDir + QLatin1Char('/') + name;
    const bool ok = screen->grabWindow(0).save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

// Once the next modal dialog is up and painted: save the screen, then close the dialog. prepare
// runs on the dialog first (typing, moving the focus).
void grabModal(const QString& name, bool& ok, std::function<void(QWidget*)> prepare = {})
{
    QTimer::singleShot(400, [name, &ok, prepare] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            ok = false;
            return;
        }
        w->raise();
        w->activateWindow();
        if (prepare) {
            prepare(w);
            QTest::qWait(200);
        }
        ok = save(name) && ok;
        // The dialog alone, at its own size, for a closer look.
        const QString alone =
            outDir + QLatin1Char('/') + QString(name).replace(QStringLiteral(".png"), QStringLiteral("_alone.png"));
        ok = w->grab().save(alone, "PNG") && ok;
        w->close();
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kalbrin_screenshots <output folder>\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    setAppPaths(AppPaths::fromExecutable(QApplication::applicationFilePath()));

    TQelVerifyForm window;
    QelVerifyForm = &window;
    TfrmErrorDialog errors(&window);
    frmErrorDialog = &errors;
    CreateVerifyDialogs(&window);
    window.setGeometry(QApplication::primaryScreen()->availableGeometry());
    window.show();

    bool ok = true;
    QTimer::singleShot(500, [&] {
        ok = save(QStringLiteral("main_window.png")) && ok;

        errors.MainBAN = QStringLiteral("12345678");
        grabModal(QStringLiteral("error_list.png"), ok);
        errors.ShowErrorList(
            QStringLiteral(
                "  《1201》   "
                "第Ｃ４頁公司股東(獨資資本主、合夥人)股份(股票、出資額)"
                "轉讓通報表出讓人統一編號或身分證統一編號邏輯檢查。\r"
                "第　   3　行\r"
                " 《1205》   第Ｃ４頁公司股東(獨資資本主、合夥人)股份(股票、出資額)轉讓通報表轉讓股數不可為零。\r"
                "第　   4　行\r"),
            QStringLiteral("2"), 2);

        grabModal(QStringLiteral("confirmation.png"), ok);
        ShowConfMsg(ConfirmationText(QStringLiteral("12345678"), QStringLiteral(".A01"), QStringLiteral("1")),
                    QStringLiteral("A01"), QStringLiteral("1"));

        grabModal(QStringLiteral("confirmation_final.png"), ok);
        ShowConfMsg(ConfirmationText(QStringLiteral("12345678"), QStringLiteral(".A01"), QStringLiteral("2")),
                    QStringLiteral("A01"), QStringLiteral("2"));

        grabModal(QStringLiteral("kind.png"), ok);
        ShowVerifyTypeChoose();

        // The number typed, then Tab twice: the focused button must show where the focus is.
        grabModal(QStringLiteral("tax_number.png"), ok, [](QWidget* w) {
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("A12345678"));
            QTest::keyClick(w, Qt::Key_Tab);
            QTest::keyClick(w, Qt::Key_Tab);
        });
        EnsureGetRek().exec();
        frmGetRek->ClearRekNo();

        grabModal(QStringLiteral("message_board.png"), ok);
        ShowMsgBoard(QStringLiteral("第 1 行: 欄位數不符\r\n第 2 行: 日期格式錯誤"));

        FilingPeriodEnd = QString::fromUtf8(settings::FilingPeriodEndSetting);
        SetApplicationTitle(QString::fromUtf8(settings::ProgramFullTitle));
        auto* version = new TfrmVeriVersion(&window);
        grabModal(QStringLiteral("version.png"), ok);
        version->exec();
        delete version;

        // As during a load: once ShowWaitForm returns the thread is busy and handles no event, so
        // the screen is taken then, without letting the event loop run.
        NewWaitForm();
        ShowWaitForm(QStringLiteral("申報資料檔案讀取中...請稍候..."));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ok = saveNow(QStringLiteral("wait_during_load.png")) && ok;
        QTest::qWait(300);
        ok = save(QStringLiteral("wait.png")) && ok;
        ok = frmWait->grab().save(outDir + QStringLiteral("/wait_alone.png"), "PNG") && ok;
        CloseWaitForm();

        ControlsPage page;
        page.move(0, 0);
        page.show();
        page.activateWindow();
        QTest::qWait(300);
        page.showStates();
        QTest::qWait(300);
        ok = save(QStringLiteral("controls.png")) && ok;
        ok = page.grab().save(outDir + QStringLiteral("/controls_alone.png"), "PNG") && ok;
        CloseControlWarning();

        // Eight characters typed in the first edit, masked.
        grabModal(QStringLiteral("pdf_password.png"), ok,
                  [](QWidget*) { QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abcd1234")); });
        AskPdfPassword(QString());

        // The print command as it opens, then with direct printing chosen (the copies shown).
        auto* printDialog = new TVerifyPrinter(&window);
        grabModal(QStringLiteral("print.png"), ok);
        printDialog->exec();
        grabModal(QStringLiteral("print_direct.png"), ok,
                  [printDialog](QWidget*) { printDialog->rgPrnType->Item(2)->click(); });
        printDialog->exec();
        delete printDialog;
        // The login dialogs: the method, the account password (typed, masked), the agent firm.
        grabModal(QStringLiteral("login_method.png"), ok);
        {
            TfrmCertSelect select(&window);
            select.exec();
        }
        grabModal(QStringLiteral("account_login.png"), ok, [](QWidget* w) {
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Abcd1234"));
            // Lets the screenshot close it.
            static_cast<TfrmCertLogin*>(w)->CanClose = true;
        });
        {
            TfrmCertLogin login(&window);
            login.edtAccount->setText(QStringLiteral("12345678"));
            login.exec();
        }
        grabModal(QStringLiteral("agent_login.png"), ok, [](QWidget*) {
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("04595252"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Abcd1234"));
        });
        AccLogin(QStringLiteral("9"));

        // The receipt selection with two receipts, one of them ticked.
        grabModal(QStringLiteral("receipt_select.png"), ok);
        {
            TfrmRptSelect receipts(&window);
            receipts.AddUniqueItem(QStringLiteral("10000004測試股份有限公司"));
            receipts.AddUniqueItem(QStringLiteral("04595252Kalbrin Co., Ltd."));
            receipts.clbReceipts->item(1)->setCheckState(Qt::Checked);
            receipts.exec();
        }

        FreeVerifyDialogs();
        frmErrorDialog = nullptr;
        QelVerifyForm = nullptr;
        app.exit(ok ? 0 : 1);
    });
    return app.exec();
}
