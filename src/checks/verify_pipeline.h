#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kalbrin {

class TdmAllPages;
class TError;
class TQEL_PAGE120;

// How a verify run ended. The window shows the texts as they are.
enum class VerifyResult {
    Cancelled,     // no tax registration number was given for an encrypted file
    DecryptFailed, // text: the error box
    ByteOrderMark, // text: the question offering the converter tool
    FormatErrors,  // text: the definition check's findings for the message board
    NoData,        // text: the information box
    WrongYear,     // text: the information box
    FatalErrors,   // text: the error list of kind "1", count its lines; boxText follows the list
    RuleErrors,    // text: the error list of kind "2", count its entries; boxText follows the list
    Clean,         // the declaration may be confirmed (and, for a settlement, uploaded)
};

struct VerifyOutcome {
    VerifyResult result = VerifyResult::Cancelled;
    QString text;
    int count = 0;
    QString boxText;
    QString ban;             // the business number taken from the file name
    QString txtExt;          // ".A01"
    QString dataYear;        // the summary card's A_8 as read (three characters)
    QString detailCountText; // the number of detail records in decimal
    int recordCount = 0;     // records the record file read
};

// What the run asks of the window.
struct VerifyHooks {
    // The tax registration number of an encrypted file; nullopt when the user cancels.
    std::function<std::optional<QString>()> askTaxRegistrationNumber;
    // Around the load (the wait dialog); loadingEnds runs on every exit once loadingStarts ran.
    std::function<void()> loadingStarts;
    std::function<void()> loadingEnds;
    // The definition check's findings when a definition error ends the check after them: they go
    // to the message board before the error passes on.
    std::function<void(const QString& findings)> showFindings;
};

// The verify road without dialogs: working copies of the picked declaration (decrypted when it is
// not plain) in a private folder (mode 0700, files 0600), the definition check, the "|" after the
// twelfth character, the load with its fatal-error checks, and the share-transfer page rules.
// The layouts are cleared when Run returns or raises; the working copies are deleted then too,
// except after a clean run, when the upload copy stays until Finish or destruction.
class VerifyPipeline {
public:
    // The checker and the blocking-error list are the window's.
    VerifyPipeline(TdmAllPages& pages, TQEL_PAGE120& checker, TError& errors);
    ~VerifyPipeline();
    VerifyPipeline(const VerifyPipeline&) = delete;
    VerifyPipeline& operator=(const VerifyPipeline&) = delete;

    // The data year the declaration must carry (the start-up setting DataYear).
    QString DataYear;

    // A null definitions object is refused with kalbrin::Exception. An error while loading raises
    // kalbrin::Exception with the load's message, CR and "批次載入資料檔:<picked file>有誤"; the
    // definition check's own errors (InvalidUtf8Error, FormatDefinitionError) pass as they are.
    // Whatever ends the run, the layouts are cleared and the copies removed first.
    VerifyOutcome Run(const QString& pickedFile, const QJsonObject* definitions, const VerifyHooks& hooks);
    // The unchanged plain copy that the upload sends (empty unless the last run was clean).
    QString UploadCopy() const;
    // Deletes the working copies and their folder now.
    void Finish();

private:
    class WorkFolder;
    // The road of a plain (or an encrypted) declaration; nullopt when the declaration was taken
    // for plain and is not (its copy is not UTF-8 text).
    std::optional<VerifyOutcome> runRoad(const QString& pickedFile, const QJsonObject* definitions,
                                         const VerifyHooks& hooks, bool plain, bool taken, bool& keepCopies);
    TdmAllPages& pages_;
    TQEL_PAGE120& checker_;
    TError& errors_;
    std::unique_ptr<WorkFolder> work_;
};

// The folder below which each run makes its locked work folder, and the folders' name prefix.
QString WorkFolderParent();
QString WorkFolderPrefix();
// Removes the work folders that no living run holds (start-up and every verify call it).
void SweepLeftWorkFolders();

} // namespace kalbrin
