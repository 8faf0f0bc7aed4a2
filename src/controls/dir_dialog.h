#pragma once

// A folder chooser component: the user picks a folder, starting at Directory, which follows the
// selection while the dialog is open.

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>

namespace kalbrin {

// What the chooser lists. Only folders and files have a counterpart here: computers and printers
// have no file-system path, so with those types Execute shows nothing and returns false.
enum TDirDialogBrowseType { dbtDir, dbtComputer, dbtPrinter, dbtEverything };

class TDirDialog : public QObject {
    Q_OBJECT
public:
    explicit TDirDialog(QObject* owner = nullptr);

    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& Value) { FTitle = Value; }
    // The start folder on entry, the chosen path on return; after Cancel, the last folder selected.
    const QString& Directory() const { return FDirectory; }
    void SetDirectory(const QString& Value) { FDirectory = Value; }
    TDirDialogBrowseType BrowseType() const { return FBrowseType; }
    void SetBrowseType(TDirDialogBrowseType Value) { FBrowseType = Value; }

    // Shows the chooser modally over the active window. True when the user confirmed an item that
    // has a file-system path; Directory then holds it.
    bool Execute();
    // The chooser while it is open, else null.
    QFileDialog* DialogHandle() const { return FDialogHandle; }

private:
    void dialogInitialised(QFileDialog& dialog);
    void selectionChanged(const QString& path);

    QPointer<QFileDialog> FDialogHandle;
    QString FTitle;
    QString FDirectory;
    TDirDialogBrowseType FBrowseType = dbtDir;
};

} // namespace kalbrin
