#include "support/gui_app.h"
#include "support/test_support.h"

#include "shell/application.h"
#include "shell/qt_ui.h"
#include "shell/verify_command.h"
#include "support/modal_driver.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

// The names a file dialog lists in its folder, once it has read the folder (at least atLeast).
QStringList listedNames(QFileDialog* dialog, int atLeast = 2)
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
        if (names.size() >= atLeast)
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
        // getOpenFileName returns once the dialog is closed, and rejecting it gives the empty
        // result checked below.
        dialog->reject();
    });
    QtUi qt;
    EXPECT_TRUE(qt.getOpenFileName(wanted).isEmpty());
    EXPECT_EQ(names, (QStringList{QStringLiteral("10000004.A01"), QStringLiteral("22099131.a01")}));
}

// A file dialog given no title (the print command's) shows the file dialog's own for opening or
// saving, never an empty one that the window system fills with the program's file name.
TEST(QtUi, AFileDialogWithoutATitleShowsItsOwn)
{
    QStringList titles;
    const auto closeIt = [&](QWidget* w) {
        titles << w->windowTitle();
        w->close();
    };
    QtUi qt;
    Ui::FileDialog untitled;
    {
        test::ModalWatcher watcher(closeIt);
        EXPECT_TRUE(qt.getOpenFileName(untitled).isEmpty());
    }
    {
        test::ModalWatcher watcher(closeIt);
        EXPECT_TRUE(qt.getSaveFileName(untitled).isEmpty());
    }
    EXPECT_EQ(titles, (QStringList{QCoreApplication::translate("QFileDialog", "Open"),
                                   QCoreApplication::translate("QFileDialog", "Save As")}));
}

// The user types a name into a file dialog and presses Enter, as at the keyboard.
void typeAndEnter(QFileDialog* dialog, const QString& name)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
}

TEST(QtUi, FolderDialogGivesTheFolderTheUserChose)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    test::writeFile(dir.filePath(QStringLiteral("file.txt")), "x");
    Ui::FileDialog wanted;
    wanted.title = QStringLiteral("選擇資料夾");
    wanted.directory = dir.path();
    QStringList names;
    test::ModalWatcher watcher([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("選擇資料夾"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        names = listedNames(dialog, 1);
        typeAndEnter(dialog, QStringLiteral("sub"));
    });
    QtUi qt;
    EXPECT_EQ(qt.getExistingDirectory(wanted), dir.filePath(QStringLiteral("sub")));
    // Folders only: the file is not offered.
    EXPECT_FALSE(names.contains(QStringLiteral("file.txt"))) << names.join(u' ').toStdString();
}

TEST(QtUi, SaveDialogAsksBeforeReplacingOnlyWhenTold)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("a.txt"));
    test::writeFile(existing, "x");
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        Ui::FileDialog wanted;
        wanted.directory = dir.path();
        wanted.confirmOverwrite = confirm;
        test::ShownScript script;
        script.then([](QWidget* w) {
            QTimer::singleShot(0, w, [w] { typeAndEnter(qobject_cast<QFileDialog*>(w), QStringLiteral("a.txt")); });
        });
        if (confirm)
            script.then([](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                box->button(QMessageBox::Yes)->click();
            });
        QtUi qt;
        EXPECT_EQ(qt.getSaveFileName(wanted), existing);
        EXPECT_EQ(script.seen.size(), confirm ? 2 : 1) << script.seen.join(u' ').toStdString();
    }
}

// Clicks the button of the dialog's button box that has the role, once the show is over.
void clickRole(QWidget* dialog, QDialogButtonBox::ButtonRole role)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == role)
            QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
}

TEST(QtUi, PrintDialogGivesBackTheChoice)
{
    QTemporaryDir dir;
    Ui::PrintSetup setup;
    setup.copies = 2;
    setup.minPage = 1;
    setup.maxPage = 4;
    int shownCopies = 0;
    test::ShownScript script;
    script.then([&](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        auto* copies = dialog->findChild<QSpinBox*>(QStringLiteral("copies"));
        ASSERT_NE(copies, nullptr);
        shownCopies = copies->value();
        copies->setValue(3);
        // Without a print queue the dialog prints to a file: keep it out of the home folder.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
            name->setText(dir.filePath(QStringLiteral("out.pdf")));
        clickRole(dialog, QDialogButtonBox::AcceptRole);
    });
    script.then([](QWidget* w) { clickRole(w, QDialogButtonBox::RejectRole); });
    QtUi qt;
    EXPECT_TRUE(qt.printDialog(setup));
    EXPECT_EQ(shownCopies, 2);
    EXPECT_EQ(setup.copies, 3);
    EXPECT_FALSE(setup.pageRange);

    Ui::PrintSetup untouched = setup;
    EXPECT_FALSE(qt.printDialog(untouched));
    EXPECT_EQ(untouched.copies, 3);
    EXPECT_EQ(script.seen, (QStringList{QStringLiteral("QPrintDialog"), QStringLiteral("QPrintDialog")}));
}

// Qt's own texts come in Traditional Chinese, as the program's do.
TEST(QtUi, StandardButtonsSpeakChinese)
{
    // Installed before the box is built, because the button texts are translated when the buttons
    // are created.
    ASSERT_TRUE(InstallQtTranslations());
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                    QMessageBox::Yes | QMessageBox::No);
    const QString yes = box.button(QMessageBox::Yes)->text();
    EXPECT_FALSE(yes.contains(QStringLiteral("Yes"))) << yes.toStdString();
    EXPECT_TRUE(yes.contains(QStringLiteral("是"))) << yes.toStdString();
}

// Files and addresses open through the desktop's opener, whose answer counts: one that finds
// nothing to open a PDF file with fails the open, so the caller can say so (Qt alone starts the
// opener and takes the start for success).
TEST(QtUi, OpensThroughTheDesktopsOpenerAndAFileNoViewerTakesIsNotOpened)
{
    QTemporaryDir bin;
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    const QString record = bin.filePath(QStringLiteral("record"));
    const QString pdf = bin.filePath(QStringLiteral("list.pdf"));
    test::writeFile(pdf, "%PDF-1.7\n");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    QtUi qt;
    test::writeFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.toUtf8() + "'\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const bool opened = qt.shellOpen(pdf);
    test::writeFile(opener, "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    const bool openedWithoutViewer = qt.shellOpen(pdf);
    qputenv("PATH", path);
    EXPECT_TRUE(opened);
    EXPECT_EQ(QString::fromUtf8(test::readFile(record)), pdf);
    EXPECT_FALSE(openedWithoutViewer);
}

} // namespace
} // namespace kalbrin
