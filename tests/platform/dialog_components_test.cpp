// The dialog components a data module carries, answered through the scripted Ui.

#include "platform/dialog_components.h"

#include "support/scripted_ui.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

using namespace kalbrin;

// What a file dialog is shown with and what it keeps of the user's answer.
TEST(DialogComponents, FileDialogsAskThroughTheUiAndKeepTheChoice)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("plain"));
    // This file must really exist on disk: the open case with ".cer" as default extension expects
    // the name back unchanged, while a name with no file behind it gets the extension added.
    test::writeFile(existing, "x");
    struct Case {
        const char* name;
        bool save;
        // Given with or without its dot: ".cer" turns "cert" into "cert.cer", and "txt" turns
        // "plain" into "plain.txt".
        QString defaultExt;
        // Captions and patterns alternate between "|" signs, and ";" separates the patterns of one
        // caption: "全部|*.*;*" reaches the Ui as the single entry "全部 (*.* *)". An empty filter
        // gives an empty list.
        QString filter;
        unsigned options;
        QString answer; // empty: cancelled
        bool executed;
        QString fileName; // after Execute; proposed before it: "proposed"
        QStringList filters;
        bool confirmOverwrite;
    };
    // Only a name, never created, so the open dialog finds no file and falls back on the default
    // extension.
    const QString missing = dir.filePath(QStringLiteral("cert"));
    const unsigned defaults = ofHideReadOnly | ofEnableSizing;
    const std::vector<Case> cases = {
        {"a certificate without its extension gets it",
         false,
         u".cer"_qs,
         u"*.cer|*.cer"_qs,
         defaults,
         missing,
         true,
         missing + u".cer"_qs,
         {u"*.cer (*.cer)"_qs},
         false},
        {"an existing file is opened as it is",
         false,
         u".cer"_qs,
         u"*.cer|*.cer"_qs,
         defaults,
         existing,
         true,
         existing,
         {u"*.cer (*.cer)"_qs},
         false},
        {"a name with an extension keeps it",
         false,
         u"pvk"_qs,
         u"*.pvk|*.pvk"_qs,
         defaults,
         u"/k/a.key"_qs,
         true,
         u"/k/a.key"_qs,
         {u"*.pvk (*.pvk)"_qs},
         false},
        {"cancelled: the proposed name stays",
         false,
         u".cer"_qs,
         QString(),
         defaults,
         QString(),
         false,
         u"proposed"_qs,
         {},
         false},
        {"a save dialog adds the extension to an existing name too",
         true,
         u"txt"_qs,
         u"錯誤清單 *.TXT|*.TXT|全部|*.*;*"_qs,
         defaults,
         existing,
         true,
         existing + u".txt"_qs,
         {u"錯誤清單 *.TXT (*.TXT)"_qs, u"全部 (*.* *)"_qs},
         false},
        {"a save dialog with the overwrite prompt asks",
         true,
         QString(),
         QString(),
         defaults | ofOverwritePrompt,
         existing,
         true,
         existing,
         {},
         true},
        {"an open dialog with the overwrite prompt does not",
         false,
         QString(),
         QString(),
         defaults | ofOverwritePrompt,
         existing,
         true,
         existing,
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new one for each case, so that the recorded lists hold this case's dialog alone. The
        // dialogs are not handed it, so it must be in place before Execute.
        ScriptedUi ui;
        TOpenDialog open;
        TSaveDialog save;
        // Save cases also run through the base reference; the check on ui.saveDialogs below shows
        // that Execute still acts as a save dialog.
        TOpenDialog& d = c.save ? save : open;
        d.DefaultExt = c.defaultExt;
        d.Filter = c.filter;
        d.Options = c.options;
        d.FileName = u"proposed"_qs;
        d.InitialDir = dir.path();
        d.Title = u"選擇"_qs;
        // With no answer queued, Execute counts as cancelled and returns false.
        if (!c.answer.isEmpty())
            (c.save ? ui.saveAnswers : ui.openAnswers).push_back(c.answer);
        EXPECT_EQ(d.Execute(), c.executed);
        EXPECT_EQ(d.FileName, c.fileName);
        const QList<Ui::FileDialog>& shown = c.save ? ui.saveDialogs : ui.openDialogs;
        // Stops the test here when nothing was recorded, as shown[0] is read next.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE((c.save ? ui.openDialogs : ui.saveDialogs).isEmpty());
        EXPECT_EQ(shown[0].title, u"選擇"_qs);
        EXPECT_EQ(shown[0].directory, dir.path());
        // The Ui saw the name from before Execute, even where d.FileName has since been replaced
        // by the answer.
        EXPECT_EQ(shown[0].fileName, u"proposed"_qs);
        EXPECT_EQ(shown[0].filters, c.filters);
        EXPECT_EQ(shown[0].confirmOverwrite, c.confirmOverwrite);
    }
}

// One ScriptedUi serves both components. Each queued answer is used up by one Execute, so a call
// with nothing queued is a cancelled dialog, which is still recorded and counts in the indexes
// below.
TEST(DialogComponents, FolderAndPrintDialogsKeepTheChoiceOrWhatTheyHad)
{
    ScriptedUi ui;
    TSelectDirectory folder;
    folder.InitialDir = u"/start"_qs;
    EXPECT_FALSE(folder.Execute());
    EXPECT_EQ(folder.Directory, QString());
    ui.folderAnswers.push_back(u"/chosen"_qs);
    EXPECT_TRUE(folder.Execute());
    EXPECT_EQ(folder.Directory, u"/chosen"_qs);
    // The next time the dialog starts at the folder chosen last.
    EXPECT_FALSE(folder.Execute());
    ASSERT_EQ(ui.folderDialogs.size(), 3);
    EXPECT_EQ(ui.folderDialogs[0].directory, u"/start"_qs);
    // InitialDir is still "/start" here: once Directory holds a choice, it wins as the starting
    // folder.
    EXPECT_EQ(ui.folderDialogs[2].directory, u"/chosen"_qs);
    EXPECT_EQ(folder.Directory, u"/chosen"_qs);

    TPrintDialog print;
    EXPECT_FALSE(print.Execute());
    // The single copy shown to the user is not written back when the dialog is cancelled.
    EXPECT_EQ(print.Copies, 0);
    ASSERT_EQ(ui.printDialogs.size(), 1);
    // No copies set means one; no page bounds means no page range to choose.
    EXPECT_EQ(ui.printDialogs[0].copies, 1);
    EXPECT_FALSE(ui.printDialogs[0].pageRange);
    EXPECT_EQ(ui.printDialogs[0].maxPage, 0);

    Ui::PrintSetup chosen;
    chosen.printerName = u"Office"_qs;
    chosen.copies = 2;
    chosen.collate = true;
    chosen.pageRange = true;
    chosen.fromPage = 2;
    chosen.toPage = 3;
    ui.printAnswers.push_back(chosen);
    // Set only after the first Execute, so that the first dialog is shown without bounds and the
    // second with pages 1 to 5, which contain the chosen 2 to 3.
    print.MinPage = 1;
    print.MaxPage = 5;
    EXPECT_TRUE(print.Execute());
    EXPECT_EQ(ui.printDialogs[1].minPage, 1);
    EXPECT_EQ(ui.printDialogs[1].maxPage, 5);
    EXPECT_EQ(print.PrinterName, u"Office"_qs);
    EXPECT_EQ(print.Copies, 2);
    EXPECT_TRUE(print.Collate);
    EXPECT_EQ(print.PrintRange, TPrintRange::prPageNums);
    EXPECT_EQ(print.FromPage, 2);
    EXPECT_EQ(print.ToPage, 3);
    // The next dialog starts from that choice.
    EXPECT_FALSE(print.Execute());
    // This run was cancelled, so these values can only come from what the component kept of the
    // answer before.
    EXPECT_EQ(ui.printDialogs[2].printerName, u"Office"_qs);
    EXPECT_EQ(ui.printDialogs[2].copies, 2);
    EXPECT_TRUE(ui.printDialogs[2].pageRange);
}
