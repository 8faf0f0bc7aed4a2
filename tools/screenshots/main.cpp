// Saves screenshots of the main window and two dialogs as they appear on the display:
//   kalbrin_screenshots <output folder>
#include "platform/app_paths.h"
#include "shell/error_list_dialog.h"
#include "shell/main_window.h"
#include "shell/pdf_password_dialog.h"
#include "shell/verify_command.h"
#include "shell/verify_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace kalbrin;

namespace {

QString outDir;

bool save(const QString& name)
{
    QApplication::processEvents();
    QScreen* screen = QApplication::primaryScreen();
    const QString path = outDir + QLatin1Char('/') + name;
    const bool ok = screen->grabWindow(0).save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

// Once the next modal dialog is up and painted: save the screen, then close the dialog.
void grabModal(const QString& name, bool& ok)
{
    QTimer::singleShot(400, [name, &ok] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            ok = false;
            return;
        }
        w->raise();
        w->activateWindow();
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

        grabModal(QStringLiteral("pdf_password.png"), ok);
        AskPdfPassword(QString());

        FreeVerifyDialogs();
        frmErrorDialog = nullptr;
        QelVerifyForm = nullptr;
        app.exit(ok ? 0 : 1);
    });
    return app.exec();
}
