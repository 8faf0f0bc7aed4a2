#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "platform/private_files.h"
#include "platform/xml_document.h"
#include "services/version_control.h"

#include <memory>

namespace kalbrin {

class TStructFile;
class TStructRecord;
class TMemoryParsing;

// The page data module: the declaration's record file with the layouts of the share-transfer page,
// the collectors of records no layout takes, the error-code table, and the fatal-error state of the
// last load. One lives for the whole run, reached through dmAllPages.
class TdmAllPages {
public:
    TdmAllPages();
    ~TdmAllPages();
    TdmAllPages(const TdmAllPages&) = delete;
    TdmAllPages& operator=(const TdmAllPages&) = delete;

    QString ExecVersion;
    QString ServerVersion;
    bool FatalError = false;
    QString FatalErrorMessage;
    int FatalErrorCount = 0;
    QString FMainBAN;
    QString TxtExt;
    QString AllowError;

    TStructFile* sfA01() const { return sfA01_.get(); }
    TStructRecord* srPage12C0() const { return srPage12C0_.get(); }
    TStructRecord* srPage12C1() const { return srPage12C1_.get(); }
    TStructRecord* srPage12C2() const { return srPage12C2_.get(); }
    TStructRecord* srGarbage() const { return srGarbage_.get(); }
    TStructRecord* srErrorLoading() const { return srErrorLoading_.get(); }
    TStructRecord* srError() const { return srError_.get(); }
    // The tax-office table; the delivery-form and receipt reports fill and read it.
    TMemoryParsing* mpTaxAdd() const { return mpTaxAdd_.get(); }
    // The program's version information (the main window's background and version texts read it).
    TVersionControl VersionControl1;
    // The document through which the launcher file is written.
    TXMLDocument XMLDoc;

    // Empties every layout bound to the record file and both collectors.
    void Clear();
    // Decrypts an encrypted declaration (either file format) with the tax registration number and
    // writes the plain text to FTmpSource, created with mode 0600. Raises the cipher's errors.
    // progress, when given, lets readers follow FTmpSource as it is written.
    void Decrypt001(const QString& FTmpSource, const QString& FSource, const QString& PWRek,
                    privatefiles::FileProgress* progress = nullptr);

    // Record file events.
    void srPage12C0RecordFetchBytes(TStructRecord* Sender, int LineNo, const QByteArray& bytes, bool& AcceptData);
    void srPage12C1RecordFetchBytes(TStructRecord* Sender, int LineNo, const QByteArray& bytes, bool& AcceptData);
    void srPage12C2RecordFetchBytes(TStructRecord* Sender, int LineNo, const QByteArray& bytes, bool& AcceptData);
    void sfA01LoadingRecordWithBytes(TStructFile* Sender, int LineNo, const QByteArray& bytes, bool& AcceptRecord,
                                     bool& ForceTerminate);

    // The layout texts of the module, as built into the program.
    static QStringList LayoutText(const QString& name);

private:
    void dmAllPagesCreate();

    struct ErrorRow {
        bool fatal = false;
        QString text;
    };
    friend bool IsFatalErrorCode(const QString& code);
    friend QString GetErrorText(const QString& code);

    std::unique_ptr<TStructFile> sfA01_;
    std::unique_ptr<TStructRecord> srPage12C0_;
    std::unique_ptr<TStructRecord> srPage12C1_;
    std::unique_ptr<TStructRecord> srPage12C2_;
    std::unique_ptr<TStructRecord> srGarbage_;
    std::unique_ptr<TStructRecord> srErrorLoading_;
    std::unique_ptr<TStructRecord> srError_;
    std::unique_ptr<TMemoryParsing> mpTaxAdd_;
    // The error-code table never changes after creation; lookups go through this index of its
    // rows (the first row of a code wins).
    QHash<QString, ErrorRow> errorRows_;
    // FMainBAN as UTF-8, for the loading check of every record.
    QString mainBanFor_;
    QByteArray mainBanUtf8_;
    // The card of the record last offered: the three card layouts are offered each record in turn.
    struct CardSeen {
        const char* data = nullptr;
        qsizetype size = -1;
        int line = -1;
        int card = 0;
    };
    CardSeen cardSeen_;
    int cardOfOffered(int LineNo, const QByteArray& bytes);
};

// The module of this run (the first one made registers itself; null before).
extern TdmAllPages* dmAllPages;

// Error-code table lookups (first row whose code matches).
bool IsFatalErrorCode(const QString& code);
// ":" and the code's text, padded with blanks to 900 characters; an error box and an empty text
// when the code is not in the table.
QString GetErrorText(const QString& code);

} // namespace kalbrin
