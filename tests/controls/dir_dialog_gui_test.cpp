/*
 * Runs TDirDialog against a temporary folder holding alpha and beta, built anew for each test.
 * Where a dialog opens, a lambda handed to WhenModal before Execute() works it: it reads or
 * changes the selection, then accepts or rejects, which lets Execute() return. The tests then
 * compare that result and the stored Directory() with the expected path.
 */
#include "support/gui_app.h"

#include "controls/dir_dialog.h"
#include "support/modal_driver.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

using namespace kalbrin;
using namespace kalbrin::test;

namespace {

class DirDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resolves symbolic links in the temporary path. Expected paths are compared as plain
        // strings, and a current folder reported in resolved form would not equal an unresolved
        // one.
        root = QDir::cleanPath(QDir(dir.path()).canonicalPath());
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("alpha")));
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("beta")));
    }
    QString sub(const char* name) const { return root + u'/' + QString::fromLatin1(name); }

    QTemporaryDir dir;
    QString root;
};

// Makes the folder the current item of the chooser's list, as a click would.
void pick(QWidget* w, const QString& path)
{
    // A failed ASSERT leaves only pick(), not the calling lambda, so the dialog is still closed.
    // The lookup relies on Qt's own widget dialog, since a native one has no such child.
    auto* view = w->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    ASSERT_NE(model, nullptr);
    const QModelIndex index = model->index(path);
    ASSERT_TRUE(index.isValid());
    view->setCurrentIndex(index);
}

} // namespace

TEST_F(DirDialogTest, StartFolderIsPreselectedAndStoredWithoutItsTrailingSlash)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(sub("alpha")));
    const struct {
        QString start;
        QString chosen;
    } cases[] = {
        {QString(), sub("alpha")}, // the process's current folder
        {sub("alpha") + u'/', sub("alpha")},
        {sub("beta"), sub("beta")},
    };
    for (const auto& c : cases) {
        TDirDialog chooser;
        chooser.SetTitle(u"選擇存放００１檔目錄名稱"_qs);
        chooser.SetDirectory(c.start);
        QString title;
        bool handleWhileOpen = false;
        WhenModal([&](QWidget* w) {
            title = w->windowTitle();
            handleWhileOpen = chooser.DialogHandle() == w;
            // Accepts without picking anything, so the stored folder can come only from the
            // preselection.
            qobject_cast<QDialog*>(w)->accept();
        });
        EXPECT_TRUE(chooser.Execute()) << c.start.toStdString();
        EXPECT_EQ(chooser.Directory(), c.chosen);
        EXPECT_EQ(title, u"選擇存放００１檔目錄名稱"_qs);
        EXPECT_TRUE(handleWhileOpen);
        EXPECT_EQ(chooser.DialogHandle(), nullptr);
    }
    // The current folder belongs to the whole process, and Windows refuses to delete a folder in
    // use as one.
    QDir::setCurrent(before);
}

TEST_F(DirDialogTest, DirectoryFollowsTheSelectionAndCancelKeepsTheLast)
{
    TDirDialog chooser;
    chooser.SetDirectory(sub("alpha"));
    QString whileOpen;
    WhenModal([&](QWidget* w) {
        pick(w, sub("beta"));
        whileOpen = chooser.Directory();
        qobject_cast<QDialog*>(w)->reject();
    });
    EXPECT_FALSE(chooser.Execute());
    EXPECT_EQ(whileOpen, sub("beta"));
    // Cancelling shows only in the false result; the folder does not go back to alpha.
    EXPECT_EQ(chooser.Directory(), sub("beta"));

    // Confirming after a new selection returns that folder.
    WhenModal([&](QWidget* w) {
        pick(w, sub("alpha"));
        qobject_cast<QDialog*>(w)->accept();
    });
    EXPECT_TRUE(chooser.Execute());
    EXPECT_EQ(chooser.Directory(), sub("alpha"));
}

TEST_F(DirDialogTest, ComputerAndPrinterTypesHaveNothingToOffer)
{
    for (TDirDialogBrowseType type : {dbtComputer, dbtPrinter}) {
        TDirDialog chooser;
        chooser.SetBrowseType(type);
        chooser.SetDirectory(sub("alpha"));
        EXPECT_FALSE(chooser.Execute()); // returns without a dialog: no modal driver is needed
        EXPECT_EQ(chooser.Directory(), sub("alpha"));
    }
    EXPECT_EQ(TDirDialog().BrowseType(), dbtDir);
}
