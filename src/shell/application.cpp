#include "shell/application.h"

#include "platform/app_paths.h"
#include "platform/exception.h"
#include "shell/qt_ui.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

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
        } catch (const Exception& e) {
            QMessageBox::critical(activeWindow(), applicationName(), e.message());
        } catch (const std::exception& e) {
            QMessageBox::critical(activeWindow(), applicationName(), QString::fromUtf8(e.what()));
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

int RunApplication(int argc, char** argv)
{
    if (!haveDisplay()) {
        std::fprintf(stderr, "Kalbrin needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set.\n"
                             "Run it from a desktop session (or set QT_QPA_PLATFORM=offscreen for a headless run).\n");
        return 2;
    }
    Application app(argc, argv);
    setAppPaths(AppPaths::fromExecutable(QApplication::applicationFilePath()));
    QtUi qtUi;
    setUi(&qtUi);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kalbrin"));
    window.resize(800, 600);
    window.show();
    const int rc = app.exec();
    setUi(nullptr);
    return rc;
}

} // namespace kalbrin
