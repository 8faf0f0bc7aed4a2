/*
 * Runs a modal Qt file dialog and keeps one path, FDirectory, in step with it. Execute seeds the
 * dialog from FDirectory, lets the dialog's two change signals overwrite it while the dialog is
 * open, and writes the confirmed item last. Cancelling does not bring the earlier value back.
 */
#include "controls/dir_dialog.h"

#include "platform/exception.h"
#include "platform/ui.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kalbrin {

namespace {

// A failure inside the dialog's handlers is shown and the dialog stays open.
template <typename F> void guarded(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        ui().messageBox(Ui::Icon::Error, QString(), e.message(), Ui::Ok);
    } catch (const std::exception& e) {
        ui().messageBox(Ui::Icon::Error, QString(), QString::fromUtf8(e.what()), Ui::Ok);
    }
}

} // namespace

TDirDialog::TDirDialog(QObject* owner) : QObject(owner) {}

void TDirDialog::dialogInitialised(QFileDialog& dialog)
{
    if (FDirectory.isEmpty())
        FDirectory = QDir::currentPath();
    // The trailing separator is dropped; the root folder is nothing but its separator and stays.
    if (FDirectory.size() > 1 && (FDirectory.endsWith(u'/') || FDirectory.endsWith(u'\\')))
        FDirectory.chop(1);
    if (FDirectory.isEmpty())
        return;
    const QFileInfo start(FDirectory);
    // For /home/a/docs the dialog opens in /home/a with docs selected, so confirming at once
    // returns the start folder itself. A root has no parent to open.
    if (start.isDir() && !start.isRoot()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    } else {
        dialog.setDirectory(FDirectory);
    }
}

void TDirDialog::selectionChanged(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo item(path);
    // A file that becomes current leaves FDirectory alone unless the chooser lists everything.
    if (item.exists() && (item.isDir() || FBrowseType == dbtEverything))
        FDirectory = QDir::cleanPath(item.absoluteFilePath());
}

bool TDirDialog::Execute()
{
    if (FBrowseType == dbtComputer || FBrowseType == dbtPrinter)
        return false;
    QFileDialog dialog(QApplication::activeWindow(), FTitle);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(FBrowseType == dbtEverything ? QFileDialog::AnyFile : QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, FBrowseType == dbtDir);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    FDialogHandle = &dialog;
    // Seeding comes before the signals are connected, so changes it makes in the dialog are not
    // taken for selections by the user.
    guarded([&] { dialogInitialised(dialog); });
    connect(&dialog, &QFileDialog::currentChanged, this,
            [this](const QString& path) { guarded([&] { selectionChanged(path); }); });
    connect(&dialog, &QFileDialog::directoryEntered, this,
            [this](const QString& path) { guarded([&] { selectionChanged(path); }); });
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    FDialogHandle = nullptr;
    if (!confirmed)
        return false;
    const QString chosen = dialog.selectedFiles().value(0);
    // With AnyFile the user can type a name that does not exist; that counts as not confirmed.
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return false;
    FDirectory = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    return true;
}

} // namespace kalbrin
