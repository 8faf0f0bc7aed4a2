#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace kalbrin {

// The fixed part of a file's version information: file and product version, each as a most and a
// least significant word. A most significant word holds parts 1 (high 16 bits) and 2 (low 16 bits),
// a least significant word parts 3 and 4.
struct FixedFileInfo {
    quint32 fileVersionMS = 0;
    quint32 fileVersionLS = 0;
    quint32 productVersionMS = 0;
    quint32 productVersionLS = 0;
};

// Where the version information of a file comes from.
class VersionInfoSource {
public:
    virtual ~VersionInfoSource() = default;
    // Size of the file's version information; 0 when it carries none or does not exist.
    // Throws when the size cannot be asked for.
    virtual quint32 InfoSize(const QString& fileName) = 0;
    // The fixed information of the file's version information; none when reading or looking it up
    // fails quietly. May throw.
    virtual std::optional<FixedFileInfo> ReadInfo(const QString& fileName) = 0;
};

// The build's version as the fixed information of the running program (the project version).
FixedFileInfo ProgramFixedFileInfo();

// On Linux only the running program carries version information, which is the build's version;
// every other file carries none.
class ProgramVersionInfoSource : public VersionInfoSource {
public:
    quint32 InfoSize(const QString& fileName) override;
    std::optional<FixedFileInfo> ReadInfo(const QString& fileName) override;
};

// Reads the version information of a file, by default of the running program, and offers its file
// and product version as four parts each; every part is 0 when the file carries none.
class TVersionControl {
public:
    // Without a source, the platform's: ProgramVersionInfoSource.
    explicit TVersionControl(std::shared_ptr<VersionInfoSource> source = nullptr);

    // Run once the component is set up: an empty file name becomes the running program's file.
    void Loaded();

    const QString& FileName() const { return fileName_; }
    // Reads the version information again when the name differs from the current one.
    void SetFileName(const QString& fileName);

    // Reads the version information of FileName again. Raises Exception with
    // "無法讀取檔案"<name>"的版本資訊." when its size cannot be asked for and
    // "讀取檔案"<name>"的版本資訊失敗." when reading it fails; the component then holds none.
    void ResetVersionInfo();

    int FileVersionMajor() const { return part(0, true); }
    int FileVersionMinor() const { return part(1, true); }
    int FileVersionRelease() const { return part(2, true); }
    int FileVersionBuild() const { return part(3, true); }
    int ProductVersionMajor() const { return part(0, false); }
    int ProductVersionMinor() const { return part(1, false); }
    int ProductVersionRelease() const { return part(2, false); }
    int ProductVersionBuild() const { return part(3, false); }

    // Nothing in the program reads the file flags; they always answer false.
    bool DebugBuild() const { return false; }
    bool SpecialBuild() const { return false; }
    bool PreRelease() const { return false; }
    bool PrivateBuild() const { return false; }
    bool Patched() const { return false; }
    bool InfoInferred() const { return false; }

private:
    int part(int index, bool fileVersion) const;

    std::shared_ptr<VersionInfoSource> source_;
    QString fileName_;
    std::optional<FixedFileInfo> info_;
};

} // namespace kalbrin
