/*
 * Runs the file, folder and print dialogs by copying a component's properties into a Ui structure,
 * showing it, and copying the answer back only when the user confirmed. TOpenDialog::Execute
 * serves saving too: TSaveDialog overrides just ask, which picks the dialog, and addsDefaultExt,
 * which decides on the extension.
 */
#include "platform/dialog_components.h"

#include <QFileInfo>

namespace kalbrin {

bool TOpenDialog::Execute()
{
    Ui::FileDialog dialog;
    dialog.title = Title;
    dialog.directory = InitialDir;
    dialog.fileName = FileName;
    dialog.filters = FileDialogFilters(Filter);
    dialog.confirmOverwrite = (Options & ofOverwritePrompt) != 0;
    QString picked = ask(dialog);
    if (picked.isEmpty())
        return false;
    QString ext = DefaultExt;
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    // With DefaultExt ".txt", "report" becomes "report.txt" and "report.doc" stays; opening also
    // keeps "report" when a file of that name exists.
    if (!ext.isEmpty() && QFileInfo(picked).suffix().isEmpty() && addsDefaultExt(picked))
        picked += QLatin1Char('.') + ext;
    FileName = picked;
    return true;
}

QString TOpenDialog::ask(const Ui::FileDialog& dialog) const
{
    return ui().getOpenFileName(dialog);
}

bool TOpenDialog::addsDefaultExt(const QString& picked) const
{
    // A file that exists as it was picked is opened as it is.
    return !QFileInfo::exists(picked);
}

QString TSaveDialog::ask(const Ui::FileDialog& dialog) const
{
    return ui().getSaveFileName(dialog);
}

bool TSaveDialog::addsDefaultExt(const QString&) const
{
    return true;
}

bool TSelectDirectory::Execute()
{
    Ui::FileDialog dialog;
    dialog.title = Title;
    dialog.directory = Directory.isEmpty() ? InitialDir : Directory;
    const QString picked = ui().getExistingDirectory(dialog);
    if (picked.isEmpty())
        return false;
    Directory = picked;
    return true;
}

bool TPrintDialog::Execute()
{
    Ui::PrintSetup setup;
    setup.printerName = PrinterName;
    // Copies of 0 or below go in as 1; after confirmation the dialog's number replaces the
    // property.
    setup.copies = Copies < 1 ? 1 : Copies;
    setup.collate = Collate;
    setup.pageRange = PrintRange == TPrintRange::prPageNums;
    setup.fromPage = FromPage;
    setup.toPage = ToPage;
    setup.minPage = MinPage;
    setup.maxPage = MaxPage;
    if (!ui().printDialog(setup))
        return false;
    PrinterName = setup.printerName;
    Copies = setup.copies;
    Collate = setup.collate;
    // FromPage and ToPage are copied back for all pages too, so look at PrintRange before using
    // them.
    PrintRange = setup.pageRange ? TPrintRange::prPageNums : TPrintRange::prAllPages;
    FromPage = setup.fromPage;
    ToPage = setup.toPage;
    return true;
}

} // namespace kalbrin
