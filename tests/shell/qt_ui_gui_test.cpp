#include "support/gui_app.h"
#include "support/test_support.h"

#include "shell/application.h"
#include "shell/qt_ui.h"
#include "shell/verify_command.h"
#include "support/modal_driver.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

// The names a file dialog lists in its folder, once it has read the folder.
QStringList listedNames(QFileDialog* dialog)
{
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QStringList names;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        const QModelIndex root = view->rootIndex();
        const int rows = view->model()->rowCount(root);
        names.clear();
        for (int r = 0; r < rows; ++r)
            names << view->model()->index(r, 0, root).data().toString();
        if (names.size() >= 2)
            break;
    }
    names.sort();
    return names;
}

TEST(OpenDialog, ListsDeclarationsWhateverTheCaseOfTheirExtension)
{
    QTemporaryDir dir;
    for (const char* name : {"10000004.A01", "22099131.a01", "12345678.A01.txt", "notes.txt"})
        test::writeFile(dir.filePath(QString::fromLatin1(name)), "x");
    Ui::FileDialog wanted = VerifyOpenDialog();
    wanted.directory = dir.path();
    QStringList names;
    test::ModalWatcher watcher([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral(" 開 啟 媒 申 檔 案 Open File"));
        names = listedNames(dialog);
        dialog->reject();
    });
    QtUi qt;
    EXPECT_TRUE(qt.getOpenFileName(wanted).isEmpty());
    EXPECT_EQ(names, (QStringList{QStringLiteral("10000004.A01"), QStringLiteral("22099131.a01")}));
}

// Qt's own texts come in Traditional Chinese, as the program's do.
TEST(QtUi, StandardButtonsSpeakChinese)
{
    ASSERT_TRUE(InstallQtTranslations());
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                    QMessageBox::Yes | QMessageBox::No);
    const QString yes = box.button(QMessageBox::Yes)->text();
    EXPECT_FALSE(yes.contains(QStringLiteral("Yes"))) << yes.toStdString();
    EXPECT_TRUE(yes.contains(QStringLiteral("是"))) << yes.toStdString();
}

} // namespace
} // namespace kalbrin
