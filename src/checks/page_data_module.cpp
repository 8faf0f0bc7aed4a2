#include "checks/page_data_module.h"

#include "crypto/aes_encrypt.h"
#include "crypto/crypto_errors.h"
#include "kalbrin/build_settings.h"
#include "platform/ansi_codec.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/secure_wipe.h"
#include "platform/text_files.h"
#include "records/data_parsing.h"
#include "records/struct_file.h"
#include "records/struct_record.h"
#include "services/message_boxes.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>

// Resources of a static library must be registered by hand; outside any namespace.
static void initPageLayoutResources()
{
    Q_INIT_RESOURCE(page_layouts);
}

namespace kalbrin {

TdmAllPages* dmAllPages = nullptr;

namespace {

constexpr int kFatalLineLimit = 70;

// The tax-office table: six left-aligned, blank-filled string fields.
void createTaxAddTable(TMemoryParsing& table)
{
    table.Name = QStringLiteral("mpTaxAdd");
    table.SetRecordFormatName(QStringLiteral("TaxAdd.Dat"));
    table.SetWideCharFormat(true);
    table.pureTxtFile = false;
    const QString office = QStringLiteral("各區稽徵所");
    const struct {
        const char* name;
        int size;
        QString label;
    } fields[] = {{"R_01", 3, QStringLiteral("稽徵所代碼")},
                  {"R_02", 24, office},
                  {"R_03", 44, office},
                  {"R_04", 20, office},
                  {"R_05", 5, QString()},
                  {"NL", 2, QString()}};
    for (const auto& f : fields)
        table.FieldDefs().Add(paLeft, ftString, u' ', true, QString::fromLatin1(f.name), f.size, f.label);
}

} // namespace

QStringList TdmAllPages::LayoutText(const QString& name)
{
    initPageLayoutResources();
    QFile file(QStringLiteral(":/layouts/") + name + QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("找不到版面定義:") + name);
    return TextToLines(QString::fromUtf8(file.readAll()));
}

TdmAllPages::TdmAllPages()
{
    sfA01_ = std::make_unique<TStructFile>();
    srPage12C0_ = std::make_unique<TStructRecord>();
    srPage12C1_ = std::make_unique<TStructRecord>();
    srPage12C2_ = std::make_unique<TStructRecord>();
    srGarbage_ = std::make_unique<TStructRecord>();
    srErrorLoading_ = std::make_unique<TStructRecord>();
    srError_ = std::make_unique<TStructRecord>();
    mpTaxAdd_ = std::make_unique<TMemoryParsing>();
    createTaxAddTable(*mpTaxAdd_);

    TStructFile& file = *sfA01_;
    file.Loading();
    file.SetFileRecordLength(310);
    file.SetMinRecordLength(15);
    file.SetBiDirection(false);
    file.SetCacheUpdate(false);

    const auto setUp = [](TStructRecord& layout, const QString& name) {
        layout.Loading();
        layout.SetCheckFieldValue(false);
        layout.SetFetchUniqueError(false);
        layout.SetFieldDefineText(LayoutText(name));
    };
    setUp(*srPage12C0_, QStringLiteral("srPage12C0"));
    setUp(*srPage12C1_, QStringLiteral("srPage12C1"));
    setUp(*srPage12C2_, QStringLiteral("srPage12C2"));
    setUp(*srGarbage_, QStringLiteral("srGarbage"));
    setUp(*srErrorLoading_, QStringLiteral("srErrorLoading"));
    for (TStructRecord* page : {srPage12C0_.get(), srPage12C1_.get(), srPage12C2_.get()}) {
        page->SetUnique(QStringLiteral("R_01;R_02;R_03"));
        page->SetStructFile(&file);
    }
    srPage12C0_->OnRecordFetchBytes = [this](TStructRecord* s, int n, const QByteArray& b, bool& a) {
        srPage12C0RecordFetchBytes(s, n, b, a);
    };
    srPage12C1_->OnRecordFetchBytes = [this](TStructRecord* s, int n, const QByteArray& b, bool& a) {
        srPage12C1RecordFetchBytes(s, n, b, a);
    };
    srPage12C2_->OnRecordFetchBytes = [this](TStructRecord* s, int n, const QByteArray& b, bool& a) {
        srPage12C2RecordFetchBytes(s, n, b, a);
    };
    for (TStructRecord* layout :
         {srPage12C0_.get(), srPage12C1_.get(), srPage12C2_.get(), srGarbage_.get(), srErrorLoading_.get()})
        layout->Loaded();
    file.SetLeakedRecord(srGarbage_.get());
    file.SetLoadingErrorRecord(srErrorLoading_.get());
    file.OnLoadingRecordWithBytes = [this](TStructFile* s, int n, const QByteArray& b, bool& a, bool& t) {
        sfA01LoadingRecordWithBytes(s, n, b, a, t);
    };
    file.Loaded();

    // The table's rows are fixed-width text: let its first row decide that, as at start-up,
    // whatever an earlier load decided.
    StructFileDetectDelimiter = true;
    setUp(*srError_, QStringLiteral("srError"));
    srError_->Loaded();

    TXField& flag = srError_->FieldByName(u"FATAL_ERROR");
    TXField& code = srError_->FieldByName(u"R_01");
    TXField& text = srError_->FieldByName(u"R_02");
    srError_->First();
    while (!srError_->Eof()) {
        const QString c = code.AsString();
        if (!errorRows_.contains(c))
            errorRows_.insert(c, ErrorRow{AsciiUpper(flag.AsString()) == QStringLiteral("Y"), text.AsString()});
        srError_->Next();
    }

    VersionControl1.Loaded();
    dmAllPagesCreate();
    if (!dmAllPages)
        dmAllPages = this;
}

TdmAllPages::~TdmAllPages()
{
    if (dmAllPages == this)
        dmAllPages = nullptr;
    // The record file refers to its layouts: let it go first.
    sfA01_.reset();
}

void TdmAllPages::dmAllPagesCreate()
{
    ExecVersion.clear();
    ServerVersion.clear();
    ExecVersion =
        QString::number(settings::VersionMajor) + QString::number(settings::VersionMinor).rightJustified(2, u'0');
}

void TdmAllPages::Clear()
{
    cardSeen_ = CardSeen{};
    for (TStructRecord* layout :
         {srPage12C0_.get(), srPage12C1_.get(), srPage12C2_.get(), srGarbage_.get(), srErrorLoading_.get()})
        layout->Clear();
}

namespace {

enum class Card { Header, Summary, Detail };

// Which layout takes a record: the text before the first "|" is the business number, the text up
// to the second the card, up to the third the serial. "|" is never part of a multi-byte UTF-8
// sequence, so the record is cut as bytes. bars: where its first three "|" are (-1: missing).
Card cardOf(const QByteArray& bytes, const std::array<qint32, RecordSplit::kLeadBars>& bars)
{
    if (bars[0] < 0 || bars[1] < 0)
        return Card::Detail;
    const char* const p1 = bytes.constData() + bars[0];
    const char* const p2 = bytes.constData() + bars[1];
    const char* const p3 = bars[2] < 0 ? bytes.constEnd() : bytes.constData() + bars[2];
    // Compared in place: these run for every record of a load.
    const auto is = [](const char* from, const char* to, const char* text, std::ptrdiff_t size) {
        return to - from == size && std::memcmp(from, text, size_t(size)) == 0;
    };
    if (!is(p2 + 1, p3, "0000", 4))
        return Card::Detail;
    if (is(p1 + 1, p2, "A00", 3))
        return Card::Header;
    if (is(p1 + 1, p2, "000", 3))
        return Card::Summary;
    return Card::Detail;
}

// Where a record's first "|" are: as the load's source found them, when it looked.
std::array<qint32, RecordSplit::kLeadBars> leadBarsOf(const QByteArray& bytes, const RecordSplit* split)
{
    return split && split->barsKnown ? split->bars : LeadBars(bytes);
}

} // namespace

int TdmAllPages::cardOfOffered(int LineNo, const QByteArray& bytes)
{
    CardSeen& seen = cardSeen_;
    if (seen.line != LineNo || seen.data != bytes.constData() || seen.size != bytes.size())
        seen = CardSeen{bytes.constData(), bytes.size(), LineNo,
                        int(cardOf(bytes, leadBarsOf(bytes, sfA01_->SplitOf(bytes))))};
    return seen.card;
}

void TdmAllPages::srPage12C0RecordFetchBytes(TStructRecord*, int LineNo, const QByteArray& bytes, bool& AcceptData)
{
    AcceptData = cardOfOffered(LineNo, bytes) == int(Card::Header);
}

void TdmAllPages::srPage12C1RecordFetchBytes(TStructRecord*, int LineNo, const QByteArray& bytes, bool& AcceptData)
{
    AcceptData = cardOfOffered(LineNo, bytes) == int(Card::Summary);
}

void TdmAllPages::srPage12C2RecordFetchBytes(TStructRecord*, int LineNo, const QByteArray& bytes, bool& AcceptData)
{
    AcceptData = cardOfOffered(LineNo, bytes) == int(Card::Detail);
}

void TdmAllPages::sfA01LoadingRecordWithBytes(TStructFile* file, int LineNo, const QByteArray& bytes, bool&,
                                              bool& ForceTerminate)
{
    // A new record: its card is found once here, for the layouts it is offered to next.
    const auto bars = leadBarsOf(bytes, file ? file->SplitOf(bytes) : nullptr);
    cardSeen_ = CardSeen{bytes.constData(), bytes.size(), LineNo, int(cardOf(bytes, bars))};
    if (FatalErrorCount >= kFatalLineLimit) {
        ForceTerminate = true;
        FatalErrorMessage += QStringLiteral("\r\n　　格式錯誤資料超過７０筆，以下資料行數不詳列！\r\n");
        return;
    }
    bool differs;
    if (bars[1] >= 0) {
        // Compared as bytes: a valid UTF-8 text has one spelling, and a text that does not decode
        // matches no business number.
        if (mainBanFor_ != FMainBAN) {
            mainBanFor_ = FMainBAN;
            mainBanUtf8_ = FMainBAN.toUtf8();
        }
        differs = bars[0] != mainBanUtf8_.size() ||
                  std::memcmp(bytes.constData(), mainBanUtf8_.constData(), size_t(bars[0])) != 0;
    } else {
        differs = QString::fromUtf8(bytes).left(8) != FMainBAN;
    }
    if (differs) {
        FatalErrorMessage += QStringLiteral("　第　") + QString::number(LineNo).rightJustified(4, u' ') +
                             QStringLiteral("　行") + QStringLiteral("【") + FMainBAN + TxtExt +
                             QStringLiteral("】檔案：「統一編號」資料與檔名不符，無法審核！\r\n");
        FatalError = true;
        ++FatalErrorCount;
    }
}

void TdmAllPages::Decrypt001(const QString& FTmpSource, const QString& FSource, const QString& PWRek,
                             privatefiles::FileProgress* progress)
{
    // A cipher of its own for each call, so neither the number nor the plain text stays behind.
    TAESEncrypt cipher;
    cipher.PW = AnsiCodec::encode(PWRek);
    auto forget = qScopeGuard([&cipher] { WipeBytes(cipher.PW); });
    // Decrypted a block at a time straight into the working copy, which gets owner-only access and
    // is not synced to the disk (it lives no longer than the run); neither the file nor its plain
    // text is ever held whole. A failed write is no decryption failure: it is reported as the file
    // that cannot be written, with the system's reason.
    cipher.DecryptFileToFile(FSource, FTmpSource, TAESEncrypt::kStreamBlockSize, progress);
}

bool IsFatalErrorCode(const QString& code)
{
    if (!dmAllPages)
        return false;
    const auto it = dmAllPages->errorRows_.constFind(code);
    return it != dmAllPages->errorRows_.constEnd() && it->fatal;
}

QString GetErrorText(const QString& code)
{
    if (dmAllPages) {
        const auto it = dmAllPages->errorRows_.constFind(code);
        if (it != dmAllPages->errorRows_.constEnd())
            return it->text;
    }
    ShowError(QStringLiteral("找不錯誤代碼"));
    return QString();
}

} // namespace kalbrin
