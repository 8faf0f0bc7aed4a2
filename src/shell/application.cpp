#include "shell/application.h"

#include "platform/app_paths.h"
#include "platform/ui.h"
#include "services/startup_settings.h"
#include "shell/input_pin_dialog.h"
#include "shell/qt_ui.h"
#include "shell/startup.h"
#include "upload/card_client.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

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
        } catch (const std::exception& e) {
            ShowDefaultErrorBox(e);
        }
        return false;
    }
};

// Plugins come from Qt's own folder only, never from the program folder, where a planted library
// would be loaded in place of Qt's. Making the application adds the executable's folder again, so
// the paths are set before it and again as soon as its core exists (before the style is loaded).
void onlyQtPluginFolder()
{
    QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
}
Q_COREAPP_STARTUP_FUNCTION(onlyQtPluginFolder)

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
    onlyQtPluginFolder();
    Application app(argc, argv);
    InstallQtTranslations();
    setAppPaths(AppPaths::fromExecutable(QApplication::applicationFilePath()));
    SetFolderSettings();
    QtUi qtUi;
    setUi(&qtUi);
    InstallInputPinPrompt();
    // The action log is cut and gets its start line; the matching end line is written on every
    // way out below, the early ones included.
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
    return RunStartupSequence(QCoreApplication::arguments(), {.runMessageLoop = [&app] { return app.exec(); }});
}

} // namespace kalbrin
