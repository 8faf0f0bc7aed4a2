#include "shell/application.h"

#include "checks/page_data_module.h"
#include "checks/verify_pipeline.h"
#include "platform/app_paths.h"
#include "platform/exception.h"
#include "platform/ui.h"
#include "reports/error_list_report.h"
#include "services/file_services.h"
#include "services/startup_settings.h"
#include "shell/error_list_dialog.h"
#include "shell/input_pin_dialog.h"
#include "shell/main_window.h"
#include "shell/qt_ui.h"
#include "shell/verify_dialogs.h"
#include "upload/card_client.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <memory>

namespace kalbrin {

namespace {

// Shows the default error box for anything that escapes a handler, as the toolkit would.
class Application final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const Exception& e) {
            ui().messageBox(Ui::Icon::Error, applicationName(), e.message(), Ui::Ok);
        } catch (const std::exception& e) {
            ui().messageBox(Ui::Icon::Error, applicationName(), QString::fromUtf8(e.what()), Ui::Ok);
        }
        return false;
    }
};

bool haveDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

bool InstallQtTranslations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

int RunApplication(int argc, char** argv)
{
    if (!haveDisplay()) {
        std::fprintf(stderr, "Kalbrin needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set.\n"
                             "Run it from a desktop session (or set QT_QPA_PLATFORM=offscreen for a headless run).\n");
        return 2;
    }
    Application app(argc, argv);
    InstallQtTranslations();
    setAppPaths(AppPaths::fromExecutable(QApplication::applicationFilePath()));
    SetFolderSettings();
    SweepLeftWorkFolders();
    QtUi qtUi;
    setUi(&qtUi);
    InstallInputPinPrompt();
    // The action log is cut and gets its start line; the matching end line is written on every
    // way out below, the early one included.
    InitializeStartupSettings();
    struct EndOfRun {
        ~EndOfRun()
        {
            FinalizeStartupSettings();
            FinalizeCardClient();
            SetCardPinPrompt({});
            setUi(nullptr);
        }
    } endOfRun;

    if (argc < 2 || std::strcmp(argv[1], "LeadingSuccess") != 0) {
        std::fprintf(stderr, "Kalbrin opens its main window when started with the argument LeadingSuccess.\n");
        return 1;
    }
    int rc = 0;
    {
        auto pages = std::make_unique<TdmAllPages>();
        QRVeriErrLst = std::make_unique<TQRVeriErrLst>();
        // The shared Temp folder is made and the system code set, until the whole start-up
        // sequence does both.
        CreateDirTree(TempDir);
        SysID = QStringLiteral("a01");
        // The main window first, so it is the application's main form; then the dialogs it uses.
        auto mainWindow = std::make_unique<TQelVerifyForm>();
        QelVerifyForm = mainWindow.get();
        frmErrorDialog = new TfrmErrorDialog(mainWindow.get());
        CreateVerifyDialogs(mainWindow.get());
        mainWindow->showMaximized();
        rc = app.exec();
        FreeVerifyDialogs();
        QelVerifyForm = nullptr;
        QRVeriErrLst.reset();
    }
    return rc;
}

} // namespace kalbrin
