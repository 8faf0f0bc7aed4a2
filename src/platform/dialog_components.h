#pragma once

#include "platform/ui.h"

#include <QString>

namespace kalbrin {

// The dialog components a data module carries. Each keeps its settings and the user's last choice
// and shows its dialog through the Ui seam when Execute runs, so logic below the window layer can
// hold one and tests answer it with the scripted Ui.

enum TOpenOption : unsigned {
    ofOverwritePrompt = 0x1, // a save dialog asks before an existing file is chosen
    ofHideReadOnly = 0x2,    // no "open read-only" box: the toolkit's dialogs have none anyway
    ofEnableSizing = 0x4,    // a dialog the user can resize: the toolkit's always are
};

class TOpenDialog {
public:
    virtual ~TOpenDialog() = default;

    QString DefaultExt; // added to a chosen name without extension; a leading "." is allowed
    QString FileName;   // proposed before Execute, the user's choice after it
    QString Filter;     // "description|patterns|description|patterns"
    QString InitialDir;
    QString Title;
    unsigned Options = ofHideReadOnly | ofEnableSizing;

    // True, with FileName set, when the user chose a file; FileName is kept when they cancelled.
    bool Execute();

protected:
    virtual QString ask(const Ui::FileDialog& dialog) const;
    // Whether DefaultExt goes onto a picked name that has no extension.
    virtual bool addsDefaultExt(const QString& picked) const;
};

class TSaveDialog : public TOpenDialog {
protected:
    QString ask(const Ui::FileDialog& dialog) const override;
    bool addsDefaultExt(const QString& picked) const override;
};

class TSelectDirectory {
public:
    QString Title;
    QString InitialDir; // where the dialog starts when Directory is empty
    QString Directory;  // the user's choice after Execute

    bool Execute();
};

// The toolkit's print dialog offers all pages or a page range; there is no selection to print.
enum class TPrintRange { prAllPages, prPageNums };

class TPrintDialog {
public:
    QString PrinterName; // the printer the user chose; empty: the system's default
    int Copies = 0;      // 0 counts as 1
    bool Collate = false;
    TPrintRange PrintRange = TPrintRange::prAllPages;
    int FromPage = 0;
    int ToPage = 0;
    int MinPage = 0;
    int MaxPage = 0;

    // True, with the choice in the properties, when the user confirmed the dialog.
    bool Execute();
};

} // namespace kalbrin
