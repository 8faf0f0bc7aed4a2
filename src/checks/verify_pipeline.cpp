#include "checks/verify_pipeline.h"

#include "checks/definition_check.h"
#include "checks/error_list.h"
#include "checks/field_separator.h"
#include "checks/page_data_module.h"
#include "checks/page_helpers.h"
#include "checks/page_rules.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/free_memory.h"
#include "platform/private_files.h"
#include "platform/processors.h"
#include "platform/secure_wipe.h"
#include "records/struct_file.h"
#include "records/struct_record.h"
#include "services/file_services.h"
#include "services/identity_numbers.h"
#include "services/startup_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kalbrin {

using namespace privatefiles;

namespace {

QString wrongYearOrNoDataText(const TdmAllPages& m, const QString& tail)
{
    return QStringLiteral("媒申檔案：") + m.FMainBAN + m.TxtExt + tail;
}

} // namespace

// The load of the working copy into the page's layouts, in a thread of its own. cancel() ends it
// early (its records are then of no use); finish() waits for it and passes on what it raised. The
// layouts belong to the thread until it has ended. The lines are split ahead into the fields of
// the layout most of them go to (shape), and the threads that split them probe them for the page
// rules as they go; the probe of the probed layout's records is gathered as they are stored.
//
// A working copy whose first bytes are written last (the CBC-style format's first block waits for
// the digest of all the others) is loaded from its second line on as it comes, the first line's
// place kept by a record that no layout sees; the first line is loaded once it is final. That
// gives the load of the file in order whenever the first line goes to a layout that no other
// record went to, as the header and the summary card do, and leaves the fatal-error state as it
// was; otherwise the file, whole by then, is loaded again in order.
class LoadAhead {
public:
    LoadAhead(TdmAllPages& pages, const QString& path, SplitShape shape, const GrowingFile* growing,
              TStructRecord* probed)
        : pages_(pages), file_(*pages.sfA01()), path_(path), shape_(shape), growing_(growing), probed_(probed),
          startMessage_(pages.FatalErrorMessage), startCount_(pages.FatalErrorCount), startFatal_(pages.FatalError)
    {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            run(); // no thread to be had: the load is done before the check
        }
    }
    ~LoadAhead()
    {
        cancel();
        join();
        file_.SetRecordSource({});
    }
    LoadAhead(const LoadAhead&) = delete;
    LoadAhead& operator=(const LoadAhead&) = delete;

    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    void finish()
    {
        join();
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    // The records the record file read, once finished.
    int records() const { return records_; }
    // The probe of the probed layout's records (as ProbeDetailRecords gives it): empty, or not one entry
    // per record, when it could not be made.
    std::vector<char> takeProbe() { return std::move(probeEntries_); }

private:
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    void run()
    {
        try {
            if (!copy_.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("無法讀取檔案:") + path_);
            if (probed_)
                splitProbe_ = std::make_unique<DetailSplitProbe>(*probed_);
            lines_ = makeSource(growing_);
            const bool firstHeld = lines_->holdsFirstLine();
            loadLines(firstHeld);
            if (firstHeld && !cancelled()) {
                QByteArray first;
                ByteLineReader::FirstLine got = ByteLineReader::FirstLine::Unfinished;
                if (linesEnded_)
                    got = lines_->firstLine(first);
                else if (growing_->waitWhole())
                    got = ByteLineReader::FirstLine::ReadAgain; // the load stopped before its end
                lines_.reset();
                // A file that was never finished leaves nothing to load: its decryption failed.
                if (got == ByteLineReader::FirstLine::ReadAgain ||
                    (got == ByteLineReader::FirstLine::Read && !cancelled() && !loadFirst(first)))
                    loadAgain();
            }
            // Its threads and batches are not wanted once the lines are in.
            lines_.reset();
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    // The source of the lines; the probe is asked of each line as it is split.
    std::unique_ptr<SeparatedLineSource> makeSource(const GrowingFile* growing)
    {
        SeparatedLineSource::LineProbe probe;
        if (splitProbe_)
            probe = [p = splitProbe_.get()](const RecordSplit& split) { return p->Passes(split); };
        return std::make_unique<SeparatedLineSource>(copy_, path_, shape_, true, growing, std::move(probe));
    }

    // Loads the lines from the source; with the first line held back, its place is the first
    // record, which the loading check does not see and no layout is offered. As the first record
    // stored (by the collector of rejected records) it decides that the records are
    // "|"-delimited, as a first line of a declaration does.
    void loadLines(bool firstHeld)
    {
        placeToGive_ = firstHeld;
        linesEnded_ = false;
        // The source stays set, as the layouts' state after a load is kept until the run ends.
        file_.SetRecordSource(
            [this](QByteArray& record, RecordSplit& split) {
                if (std::exchange(placeToGive_, false)) {
                    record = QByteArrayLiteral("|||");
                    return true;
                }
                if (cancelled() || !lines_)
                    return false;
                if (lines_->next(record, &split))
                    return true;
                linesEnded_ = true;
                return false;
            },
            true);
        const TLoadingRecordWithBytesEvent check = file_.OnLoadingRecordWithBytes;
        const TRecordChangeBytesNotifyEvent fetch = probed_ ? probed_->OnRecordFetchBytes : nullptr;
        auto restore = qScopeGuard([&] {
            file_.OnLoadingRecordWithBytes = check;
            if (probed_)
                probed_->OnRecordFetchBytes = fetch;
        });
        // Each record the probed layout takes brings the probe of its line: 0 when the line was
        // split ahead and passed, 1 (tested in full) otherwise.
        probeEntries_.clear();
        if (probed_)
            probed_->OnRecordFetchBytes = [this, &fetch](TStructRecord* sender, int lineNo, const QByteArray& record,
                                                         bool& accept) {
                if (fetch)
                    fetch(sender, lineNo, record, accept);
                if (!accept)
                    return;
                const RecordSplit* split = file_.SplitOf(record);
                probeEntries_.push_back(split && lines_ && lines_->passedProbe(*split) ? 0 : 1);
            };
        if (firstHeld)
            file_.OnLoadingRecordWithBytes = [&check](TStructFile* sender, int lineNo, const QByteArray& record,
                                                      bool& accept, bool& terminate) {
                if (lineNo == 1) {
                    accept = false; // the first line's place
                    return;
                }
                if (check)
                    check(sender, lineNo, record, accept, terminate);
            };
        file_.Execute();
        records_ = file_.Count();
        // A record stored other than compact is tested in full, as a probe of the store would have it.
        if (probed_ && probeEntries_.size() == size_t(probed_->Count()))
            for (size_t i = 0; i < probeEntries_.size(); ++i)
                if (probeEntries_[i] == 0 && !probed_->StoredValues(int(i)))
                    probeEntries_[i] = 1;
        if (!firstHeld)
            return;
        // The place went to the collector of rejected records, which was empty: it is again.
        if (TStructRecord* rejected = file_.LoadingErrorRecord(); rejected && rejected->Count() == 1)
            rejected->Clear();
        else if (rejected)
            placeKept_ = true;
    }

    // Loads the first line after the others; false when that is not the load in order.
    bool loadFirst(const QByteArray& first)
    {
        // At the limit of fatal lines the first line would have been examined before it was reached;
        // the first line decides whether the records are "|"-delimited, as its place did.
        if (placeKept_ || pages_.FatalErrorCount >= 70 || !IsPipeDelimitedRecord(first, true))
            return false;
        const QString message = pages_.FatalErrorMessage;
        const int count = pages_.FatalErrorCount;
        const bool fatal = pages_.FatalError;
        const std::vector<TStructRecord*> layouts = file_.LinkRecord();
        std::vector<int> before;
        for (const TStructRecord* layout : layouts)
            before.push_back(layout->Count());
        TStructRecord* const leaked = file_.LeakedRecord();
        const int leakedBefore = leaked ? leaked->Count() : 0;
        first_ = first;
        file_.SetRecordSource(
            [this](QByteArray& record, RecordSplit&) {
                if (first_.isNull())
                    return false;
                record = std::exchange(first_, QByteArray());
                return true;
            },
            true);
        file_.Execute();
        records_ += file_.Count();
        if (pages_.FatalErrorCount != count || pages_.FatalError != fatal || pages_.FatalErrorMessage != message ||
            (leaked ? leaked->Count() : 0) != leakedBefore)
            return false;
        int took = 0;
        for (size_t i = 0; i < layouts.size(); ++i) {
            if (layouts[i]->Count() == before[i])
                continue;
            if (before[i] != 0 || layouts[i]->Count() != 1)
                return false;
            ++took;
        }
        return took == 1;
    }

    // Loads the whole file again in order, from the state before the load.
    void loadAgain()
    {
        pages_.FatalErrorMessage = startMessage_;
        pages_.FatalErrorCount = startCount_;
        pages_.FatalError = startFatal_;
        pages_.Clear();
        placeKept_ = false;
        if (!copy_.seek(0))
            throw Exception(QStringLiteral("無法讀取檔案:") + path_);
        lines_ = makeSource(nullptr);
        loadLines(false);
    }

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    TdmAllPages& pages_;
    TStructFile& file_;
    const QString path_;
    const SplitShape shape_;
    const GrowingFile* const growing_;
    TStructRecord* const probed_;
    const QString startMessage_;
    const int startCount_;
    const bool startFatal_;
    int records_ = 0;
    bool linesEnded_ = false;  // the source gave its last line
    bool placeToGive_ = false; // the first line's place is the next record
    QByteArray first_;         // the first line, loaded after the others
    bool placeKept_ = false;   // the first line's place could not be taken out again
    std::unique_ptr<DetailSplitProbe> splitProbe_;
    std::vector<char> probeEntries_;
    QFile copy_{path_};
    std::unique_ptr<SeparatedLineSource> lines_;
    std::atomic<bool> cancelled_{false};
    std::exception_ptr failure_;
    std::thread thread_; // last: it starts once everything above is made
};

// The decryption of an encrypted declaration into the working copy, in a thread of its own, so
// that the check and the load can follow the plain text as it comes (progress). finish() waits for
// it: false when the file could not be decrypted; a working copy that cannot be written is raised.
// The number is wiped once the decryption has ended.
class DecryptAhead {
public:
    DecryptAhead(TdmAllPages& pages, const QString& target, const QString& source, QString number)
        : pages_(pages), target_(target), source_(source), number_(std::move(number)),
          progress_(QFileInfo(source).size())
    {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            run(); // no thread to be had: the file is decrypted before it is checked
        }
    }
    ~DecryptAhead() { join(); }
    DecryptAhead(const DecryptAhead&) = delete;
    DecryptAhead& operator=(const DecryptAhead&) = delete;

    // How far the plain text has come.
    const FileProgress& progress() const { return progress_; }
    bool finish()
    {
        join();
        if (failure_) {
            try {
                std::rethrow_exception(failure_);
            } catch (const FileWriteError&) {
                throw; // not the content's fault: the box names the file that cannot be written
            } catch (const std::exception&) {
                return false;
            }
        }
        return true;
    }

private:
    void run()
    {
        try {
            pages_.Decrypt001(target_, source_, number_, &progress_);
        } catch (...) {
            failure_ = std::current_exception();
        }
        WipeText(number_);
        progress_.ended();
    }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    TdmAllPages& pages_;
    const QString target_, source_;
    QString number_;
    std::exception_ptr failure_;
    FileProgress progress_;
    std::thread thread_; // last: it starts once everything above is made
};

// The private folder of one run's working copies, below the program folder's Temp folder. It is
// locked while the run lives; the folders of runs that were killed are swept before each new one.
class VerifyPipeline::WorkFolder {
public:
    WorkFolder() : folder(WorkFolderParent(), WorkFolderPrefix()), dir(folder.path())
    {
        const QString number = QString::number(QRandomGenerator::global()->bounded(100000));
        workingCopy = dir + QStringLiteral("QELA") + number;
        uploadCopy = dir + QStringLiteral("A01") + number + QStringLiteral(".a01");
    }

    LockedFolder folder;
    QString dir;
    QString workingCopy; // the copy that is checked and loaded
    QString uploadCopy;  // the plain declaration as it came, which the upload sends
};

QString WorkFolderParent()
{
    return appPaths().programDir + QStringLiteral("Temp");
}

QString WorkFolderPrefix()
{
    return QStringLiteral("QEL-");
}

void SweepLeftWorkFolders()
{
    SweepUnlockedFolders(WorkFolderParent(), WorkFolderPrefix());
}

VerifyPipeline::VerifyPipeline(TdmAllPages& pages, TQEL_PAGE120& checker, TError& errors)
    : DataYear(kalbrin::DataYear), pages_(pages), checker_(checker), errors_(errors)
{
}

VerifyPipeline::~VerifyPipeline() = default;

QString VerifyPipeline::UploadCopy() const
{
    return work_ ? work_->uploadCopy : QString();
}

void VerifyPipeline::Finish()
{
    work_.reset();
}

VerifyOutcome VerifyPipeline::Run(const QString& pickedFile, const QJsonObject* definitions, const VerifyHooks& hooks)
{
    if (!definitions)
        throw Exception(QStringLiteral("申報檔案格式定義無法載入，無法審核！"));
    Finish();
    // The memory of the run before is back before this one takes more.
    WaitForFreedMemory();
    MapLargeBlocks();
    // Plain copies a killed run left behind go before this run makes its own.
    SweepLeftWorkFolders();

    TdmAllPages& m = pages_;
    bool keepCopies = false;
    auto cleanUp = qScopeGuard([&] {
        m.Clear();
        m.sfA01()->Close();
        m.sfA01()->SetDataFileName(QString());
        if (!keepCopies)
            work_.reset();
        ReturnFreeMemory();
    });

    // Whether the declaration is plain depends on whether the whole file reads as UTF-8 only when
    // its first line's business number is right as text and wrong as fixed-width ANSI, the usual
    // plain declaration. The file is then taken for plain without reading it whole first: the
    // definition check reads every line of its copy as UTF-8, and only a line that is not has the
    // declaration taken for an encrypted one after all (or, when the check stops before its end,
    // the whole file read to tell).
    const QString ban = CutAtFirstDot(QFileInfo(pickedFile).fileName());
    const MediaFileBanAnswers answers = CheckMediaFileBANFromStart(pickedFile, ban);
    bool plain = answers.notText ? answers.asAnsi : answers.asText;
    const bool taken = answers.asText && !answers.asAnsi && !answers.notText;
    if (!answers.notText && answers.asText != answers.asAnsi && !taken)
        plain = CheckMediaFileBAN(pickedFile, ban);
    if (std::optional<VerifyOutcome> out = runRoad(pickedFile, definitions, hooks, plain, taken, keepCopies))
        return *out;
    return *runRoad(pickedFile, definitions, hooks, false, false, keepCopies);
}

std::optional<VerifyOutcome> VerifyPipeline::runRoad(const QString& pickedFile, const QJsonObject* definitions,
                                                     const VerifyHooks& hooks, bool plain, bool taken, bool& keepCopies)
{
    TdmAllPages& m = pages_;
    VerifyOutcome out;
    // A road taken again starts from a new folder: the old one goes with what was copied into it.
    work_ = std::make_unique<WorkFolder>();
    m.Clear();
    m.FatalErrorMessage.clear();
    m.FatalErrorCount = 0;
    m.FMainBAN = CutAtFirstDot(QFileInfo(pickedFile).fileName());
    m.FatalError = false;
    out.ban = m.FMainBAN;

    // A plain declaration is copied while it is checked and loaded: both follow the copy as it
    // grows. The copy's end is waited for before anything that was found counts, and what it
    // raised comes first, as it would had the copy been made before.
    // An encrypted one is decrypted while both follow the plain text in the same way. A
    // decryption that fails counts before anything that was found in it.
    std::optional<GrowingCopy> copying;
    std::optional<DecryptAhead> decrypting;
    const auto decryptFailed = [&] {
        out.result = VerifyResult::DecryptFailed;
        out.text = QStringLiteral("A01檔讀檔失敗！");
        return out;
    };
    if (plain) {
        copying.emplace(pickedFile, work_->workingCopy);
    } else {
        std::optional<QString> asked =
            hooks.askTaxRegistrationNumber ? hooks.askTaxRegistrationNumber() : std::optional<QString>();
        if (!asked.has_value()) {
            out.result = VerifyResult::Cancelled;
            return out;
        }
        QString number = std::move(asked.value());
        asked.reset();
        auto forget = qScopeGuard([&] { WipeText(number); });
        decrypting.emplace(m, work_->workingCopy, pickedFile, std::move(number));
        // The check and the load open the working copy: it must be there first.
        if (!decrypting->progress().waitMade() && !decrypting->finish())
            return decryptFailed();
    }

    // The checked copy is read and never changed, so the upload copy can share its bytes once it
    // is whole. False when the decryption failed.
    const auto shareCopy = [&] {
        if (copying) {
            copying->finish();
            copying.reset();
        }
        if (decrypting) {
            const bool decrypted = decrypting->finish();
            decrypting.reset();
            if (!decrypted)
                return false;
        }
        linkOrCopyPrivateFile(work_->workingCopy, work_->uploadCopy);
        return true;
    };
    m.TxtExt = QStringLiteral(".A01");
    out.txtExt = m.TxtExt;

    if (HasUtf8Bom(pickedFile)) {
        if (!shareCopy())
            return decryptFailed();
        out.result = VerifyResult::ByteOrderMark;
        out.text = QStringLiteral("所選的檔案當中有 UTF-8 的 BOM 符號, 請移除 BOM 符號之後, 再進行審核作業.") +
                   QStringLiteral("\r\n\r\n") +
                   QStringLiteral("本系統提供有工具程式可以移除 BOM 符號, 請問是否要啟動工具程式?");
        return out;
    }

    // The copy is loaded while the definition check reads it: the load runs in a thread of its own
    // and its result counts only once the check has passed. The load reads the copy's lines with
    // their "|" as they are made, so no rewritten file is read again; the check has found every
    // line of the copy to be UTF-8 by the time the load's records are used.
    m.Clear();
    m.sfA01()->SetDataFileName(work_->workingCopy);
    if (!IsValidBAN(m.FMainBAN)) {
        m.FatalErrorMessage += QStringLiteral("　媒體申報檔案【") + m.FMainBAN + m.TxtExt +
                               QStringLiteral("】檔名之統一編號邏輯檢查有誤，無法審核！\r\n");
        ++m.FatalErrorCount;
        m.FatalError = true;
    }
    const GrowingFile* const growing = copying      ? static_cast<const GrowingFile*>(&*copying)
                                       : decrypting ? &decrypting->progress()
                                                    : nullptr;
    LoadAhead load(m, work_->workingCopy, m.srPage12C2()->CompactShape(), growing, m.srPage12C2());

    QString board;
    int format = 0;
    try {
        format = CheckMediaFileFormat(
            work_->workingCopy, definitions, true, QStringLiteral("A01"),
            [&board](QObject*, const QString& msg) { board += msg; }, growing);
    } catch (const InvalidUtf8Error&) {
        load.cancel();
        // A declaration taken for plain that is not UTF-8 text is an encrypted one.
        if (taken)
            return std::nullopt;
        if (!shareCopy())
            return decryptFailed();
        throw;
    } catch (const FormatDefinitionError&) {
        load.cancel();
        if (taken && !CheckMediaFileBAN(pickedFile, m.FMainBAN))
            return std::nullopt;
        if (!shareCopy())
            return decryptFailed();
        // The findings made before a definition could not be read are shown all the same, then the
        // error goes on to its box.
        if (!board.isEmpty() && hooks.showFindings)
            hooks.showFindings(board);
        throw;
    } catch (...) {
        load.cancel();
        if (taken && !CheckMediaFileBAN(pickedFile, m.FMainBAN))
            return std::nullopt;
        if (!shareCopy())
            return decryptFailed();
        throw;
    }
    if (!shareCopy()) {
        load.cancel();
        return decryptFailed();
    }
    if (format != 0) {
        out.result = VerifyResult::FormatErrors;
        out.text = board;
        return out;
    }

    if (hooks.loadingStarts)
        hooks.loadingStarts();
    auto closeWait = qScopeGuard([&] {
        if (hooks.loadingEnds)
            hooks.loadingEnds();
    });
    try {
        load.finish();
    } catch (const Exception& e) {
        throw Exception(e.message() + QStringLiteral("\r") + DelphiFormat(u"批次載入資料檔:%s有誤", {pickedFile}));
    }

    TStructRecord* summary = m.srPage12C1();
    if (load.records() == 0 && m.FatalErrorCount == 0) {
        out.result = VerifyResult::NoData;
        out.text = wrongYearOrNoDataText(m, QStringLiteral("  無任何資料，無法審核！"));
        return out;
    }
    const QString year = summary->FieldByName(u"A_8").AsString();
    out.dataYear = year;
    if (year != DataYear) {
        out.result = VerifyResult::WrongYear;
        out.text = wrongYearOrNoDataText(m, QStringLiteral("  資料年度為(") + year +
                                                QStringLiteral(")，非本年度資料，無法審核！"));
        return out;
    }
    if (summary->Count() == 0) {
        m.FatalErrorMessage += QStringLiteral("　第　   1　行") + QStringLiteral("【") + m.FMainBAN +
                               QStringLiteral(".A01】檔案：") +
                               QStringLiteral(" 01卡資料錯誤或缺漏, 請檢查流水號是否為[0000000]！\r\n");
        m.FatalError = true;
        ++m.FatalErrorCount;
    }
    TStructRecord* garbage = m.srGarbage();
    if (garbage->Count() > 0) {
        TXField* lineNo = &garbage->FieldByName(u"FromLineNo");
        garbage->First();
        while (!garbage->Eof()) {
            m.FatalErrorMessage += QStringLiteral("　第　") + DelphiTrim(lineNo->AsString()).rightJustified(4, u' ') +
                                   QStringLiteral("　行") + QStringLiteral("【") + m.FMainBAN +
                                   QStringLiteral(".A01】檔案：") +
                                   QStringLiteral(" 資料內容無法對應到正確媒申格式\r\n");
            m.FatalError = true;
            ++m.FatalErrorCount;
            garbage->Next();
        }
    }
    if (m.FatalError) {
        out.result = VerifyResult::FatalErrors;
        out.text = m.FatalErrorMessage;
        out.count = m.FatalErrorCount;
        out.boxText = QStringLiteral("申報檔案﹝資料格式﹞有錯誤");
        return out;
    }
    out.recordCount = load.records();
    out.detailCountText = QString::number(m.srPage12C2()->Count());
    closeWait.dismiss();
    if (hooks.loadingEnds)
        hooks.loadingEnds();

    checker_.Clear();
    checker_.SetData(summary, m.srPage12C2());
    checker_.SetProbed(load.takeProbe());
    checker_.Verify();
    errors_.Clear();
    errors_.InportError(checker_.ClassError());
    if (errors_.Count() > 0) {
        out.result = VerifyResult::RuleErrors;
        out.text = errors_.ComposeErrorStr();
        out.count = errors_.Count();
        out.boxText = QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞發 現 錯 誤】");
        return out;
    }
    out.result = VerifyResult::Clean;
    keepCopies = true;
    return out;
}

} // namespace kalbrin
