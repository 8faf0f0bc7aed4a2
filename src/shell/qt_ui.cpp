#include "shell/qt_ui.h"

#include "shell/verify_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QUrl>

namespace kalbrin {

namespace {

// Long enough for the opener to find that nothing takes the target.
constexpr int kOpenerPatienceMs = 2000;

QMessageBox::Icon toQt(Ui::Icon icon)
{
    switch (icon) {
    case Ui::Icon::Information:
        return QMessageBox::Information;
    case Ui::Icon::Warning:
        return QMessageBox::Warning;
    case Ui::Icon::Error:
        return QMessageBox::Critical;
    case Ui::Icon::Question:
        return QMessageBox::Question;
    }
    // Reached only by a value outside the four icons; without a default label the compiler can
    // point out an icon added later.
    return QMessageBox::NoIcon;
}

void prepare(QFileDialog& d, const Ui::FileDialog& wanted)
{
    // A dialog given no title keeps the file dialog's own ("開啟", "另存新檔"), as the system's does.
    if (!wanted.title.isEmpty())
        d.setWindowTitle(wanted.title);
    if (!wanted.directory.isEmpty())
        d.setDirectory(wanted.directory);
    if (!wanted.fileName.isEmpty())
        d.selectFile(wanted.fileName);
    if (!wanted.filters.isEmpty())
        d.setNameFilters(wanted.filters);
    // Windows finds "*.A01" whatever the case of the extension; so do we.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setFilter(d.filter() & ~QDir::CaseSensitive);
}

} // namespace

Ui::Button QtUi::messageBox(Icon icon, const QString& title, const QString& text, int buttons)
{
    QMessageBox box(toQt(icon), title, text, QMessageBox::NoButton, QApplication::activeWindow());
    // The argument is a set of bits, so each button is tested on its own and several can be shown
    // together.
    if (buttons & Yes)
        box.addButton(QMessageBox::Yes);
    if (buttons & No)
        box.addButton(QMessageBox::No);
    if (buttons & Ok)
        box.addButton(QMessageBox::Ok);
    if (buttons & Cancel)
        box.addButton(QMessageBox::Cancel);
    const int r = box.exec();
    switch (r) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    case QMessageBox::Ok:
        return Ok;
    default:
        // Any result but the three above, Cancel included, is returned as No if No was offered and
        // as Cancel if not.
        return (buttons & No) ? No : Cancel;
    }
}

QString QtUi::getOpenFileName(const FileDialog& wanted)
{
    QFileDialog d(QApplication::activeWindow());
    prepare(d, wanted);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a file that exists can be accepted here, whereas the save dialog's AnyFile allows a new
    // name.
    d.setFileMode(QFileDialog::ExistingFile);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().constFirst();
}

QString QtUi::getSaveFileName(const FileDialog& wanted)
{
    QFileDialog d(QApplication::activeWindow());
    prepare(d, wanted);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setOption(QFileDialog::DontConfirmOverwrite, !wanted.confirmOverwrite);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().constFirst();
}

QString QtUi::getExistingDirectory(const FileDialog& wanted)
{
    QFileDialog d(QApplication::activeWindow());
    prepare(d, wanted);
    d.setFileMode(QFileDialog::Directory);
    d.setOption(QFileDialog::ShowDirsOnly, true);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().constFirst();
}

bool QtUi::printDialog(PrintSetup& setup)
{
    QPrinter printer;
    if (!setup.printerName.isEmpty())
        printer.setPrinterName(setup.printerName);
    printer.setCopyCount(setup.copies);
    printer.setCollateCopies(setup.collate);
    QPrintDialog d(&printer, QApplication::activeWindow());
    if (setup.minPage > 0 || setup.maxPage > 0) {
        d.setMinMax(setup.minPage, setup.maxPage);
        d.setOption(QAbstractPrintDialog::PrintPageRange, true);
    } else {
        d.setOption(QAbstractPrintDialog::PrintPageRange, false);
    }
    if (setup.pageRange) {
        d.setPrintRange(QAbstractPrintDialog::PageRange);
        d.setFromTo(setup.fromPage, setup.toPage);
    }
    if (d.exec() != QDialog::Accepted)
        return false;
    setup.printerName = printer.printerName();
    setup.copies = printer.copyCount();
    setup.collate = printer.collateCopies();
    setup.pageRange = d.printRange() == QAbstractPrintDialog::PageRange;
    setup.fromPage = setup.pageRange ? d.fromPage() : 0;
    setup.toPage = setup.pageRange ? d.toPage() : 0;
    return true;
}

bool QtUi::shellOpen(const QString& target)
{
    // Through the desktop's opener where there is one, whose failure (no viewer for the file, no
    // browser) can be seen; Qt starts it detached and takes a start for success.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        return RunDesktopOpener(opener, target, kOpenerPatienceMs);
    const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target);
    return QDesktopServices::openUrl(url);
}

bool QtUi::startProgram(const QString& program, const QStringList& arguments, bool wait)
{
    return StartProgramDirect(program, arguments, wait);
}

void QtUi::processEvents()
{
    // Paints and the like only: a click or key press waiting in the queue must not start a
    // second command inside the one that is running.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QStringList QtUi::printerNames()
{
    return QPrinterInfo::availablePrinterNames();
}

bool QtUi::runWork(const std::function<void(WorkProgress&)>& work)
{
    return RunWithWaitForm(work);
}

} // namespace kalbrin
