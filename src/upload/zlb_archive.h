#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QFile;
class QIODevice;

namespace kalbrin {

enum class TFileStatus : std::uint8_t { fsCompressed = 0, fsStored = 1 };
enum class TFileCompressionLevel : std::uint8_t { fcNone = 0, fcFastest = 1, fcDefault = 2, fcMaximum = 3 };
enum class TInternalFlags { ifOpening, ifExtracting, ifAdding, ifUpdating, ifWritingRegistry, ifClear };

// One registry record as it is stored: name and path are the code page 950 bytes without their
// length byte; the path keeps the archive's "\" separators.
struct TZLBFileRec {
    static constexpr int kSize = 532;

    QByteArray name;
    QByteArray path;
    std::int32_t osize = 0;
    std::int32_t csize = 0;
    std::int32_t start = 0;
    std::uint32_t CRC = 0;
    std::uint8_t Status = 0;
    std::uint8_t CompressionLevel = 0;

    QString Name() const;
    // The stored folder with "/" separators ("" when none was stored).
    QString Path() const;

    QByteArray toBytes() const;
    static TZLBFileRec fromBytes(const char* bytes);
};

// The 36-byte trailer at the end of every archive.
struct TZLBArchiveRec {
    static constexpr int kSize = 36;

    std::uint32_t CRC = 0;
    std::int32_t FileCount = 0;
    std::int32_t Version = 0;
    std::int32_t RegistrySize = 0;
    std::int32_t ArchiveSize = 0;
    std::uint8_t CompressedRegistry = 0;

    QByteArray toBytes() const;
    static TZLBArchiveRec fromBytes(const char* bytes);
};

class ArchiveWriter;

// A multi-file archive: zlib blocks (or stored bytes where deflate does not shrink a file), a file
// registry and a trailer whose CRC-32 covers everything before it. Every write rebuilds the archive
// in a private temporary file beside it and renames that over the archive, so a failed write leaves
// the archive as it was. Failures are kalbrin::Exception with the component's English texts.
class TZLBArchive {
public:
    TZLBArchive() = default;
    virtual ~TZLBArchive();
    TZLBArchive(const TZLBArchive&) = delete;
    TZLBArchive& operator=(const TZLBArchive&) = delete;

    TFileCompressionLevel CompressionLevel = TFileCompressionLevel::fcDefault;
    bool ExtractWithPath = false;
    bool CheckCRC = false;
    bool SavePaths = false;
    bool RecursePaths = false;
    bool ShowProgress = false;

    std::function<void(const QString& Filename, bool& Replace)> OnReplaceFile;
    std::function<void(const QString& Filename)> OnFileExtracted;
    std::function<void(TZLBArchive& Sender)> OnArchiveOpened;
    std::function<void(const QString& Filename)> OnStreamExtracted;
    std::function<void(const QString& Msg)> OnErrorLogged;
    std::function<void(const QString& Msg, int Percentage)> OnProgress;

    const QString& ArchiveName() const { return archiveName_; }
    int FileCount() const { return GetFileCount(); }
    TZLBFileRec files(int index) const { return GetFileItem(index); }
    const TZLBArchiveRec& Trailer() const { return trailer_; }

    void CreateArchive(const QString& Filename);
    bool OpenArchive(const QString& Filename);
    void CloseArchive();

    void AddFile(const QString& Filename);
    void AddFiles(QStringList& FileList);
    void AddStream(const QString& Filename, QIODevice& InStream);
    void UpdateFile(const QString& Filename, int FileIndex);
    void UpdateFiles(QStringList& FileList);
    void UpdateStream(const QString& Filename, QIODevice& InStream);
    void DeleteFiles(QStringList& FileList);

    void ExtractAll(const QString& Destination);
    void ExtractFileByIndex(const QString& Destination, int index);
    void ExtractFileByName(const QString& Destination, const QString& Filename);
    void ExtractStreamByIndex(QIODevice& OutFile, int index);
    void ExtractStreamByName(QIODevice& OutFile, const QString& Filename);

    int FileInArchive(const QString& Filename) const;
    int GetFileCount() const { return static_cast<int>(registry_.size()); }
    TZLBFileRec GetFileItem(int index) const;

protected:
    // A new private file beside the archive (mode 0600, made without following a link there), open
    // for writing as fd.
    virtual void GetTempArchiveName(QString& name, int& fd);
    // Appends a folder's files (and, when RecursePaths is on, those of its sub-folders) to list.
    virtual void AddFolderToList(const QString& folder, QStringList& list);

private:
    struct Block;
    struct Source;

    bool isOpen() const { return !archiveName_.isEmpty(); }
    void requireOpen() const;
    // The record fields a file of that name gets: name, and path when SavePaths is on.
    TZLBFileRec recordFor(const QString& Filename) const;
    int findRecord(const TZLBFileRec& wanted) const;

    Block pack(const Source& source, TInternalFlags flag, const QString& progressText);
    void writeBlock(ArchiveWriter& out, const Block& block, TZLBFileRec& rec);
    void copyBlock(ArchiveWriter& out, QFile& archive, TZLBFileRec& rec, int index);
    void writeRegistry(ArchiveWriter& out, const std::vector<TZLBFileRec>& records, bool progress);
    // Builds the new archive through fill (old: the archive on disk, when there is one), then
    // replaces the archive with it and opens it again.
    void rebuild(const std::function<void(ArchiveWriter&, QFile* old, std::vector<TZLBFileRec>&)>& fill, bool needsOld,
                 bool progress = true);
    void addSources(const std::vector<Source>& sources, bool logErrors);
    // New content for the records at the keys; every other block is copied.
    void updateSources(const std::map<int, Source>& sources);
    void expandFolders(QStringList& FileList);

    // Streams a record's bytes to sink; returns their CRC-32. A bad block raises "File (%d) is corrupt".
    std::uint32_t readBlock(QFile& archive, int index, const std::function<void(const char*, qsizetype)>& sink);
    void openForReading(QFile& archive) const;
    void extractToFolder(QFile& archive, const QString& Destination, int index, bool withFolder, bool createFolder,
                         bool crcIsCorrupt);
    void extractToStream(int index, QIODevice& stream);

    void DoProgress(TInternalFlags flag, const QString& text, std::int64_t index, std::int64_t total);

    bool newArchive_ = false;
    QString archiveName_;
    TZLBArchiveRec trailer_;
    std::vector<TZLBFileRec> registry_;
};

} // namespace kalbrin
