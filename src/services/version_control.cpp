/*
 * Gets a file's version words from a replaceable source and hands them out as 16-bit parts. Loaded
 * and SetFileName lead to ResetVersionInfo, which asks the source for the size and reads only when
 * it is not 0. The constructor reads nothing, so the parts are 0 until then.
 */
#include "services/version_control.h"

#include "kalbrin/build_settings.h"
#include "platform/exception.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kalbrin {

namespace {

// word(1, 2) gives 0x00010002. Each half keeps its low 16 bits only, so 65537 would be stored as
// 1.
constexpr quint32 word(int high, int low)
{
    return (quint32(quint16(high)) << 16) | quint16(low);
}

QString quoted(const QString& fileName)
{
    return u'"' + fileName + u'"';
}

bool isRunningProgram(const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    // Canonical paths resolve links and relative names, so a link to the program matches as well.
    // A missing file gives an empty path, which must not match an empty self.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return !self.isEmpty() && QFileInfo(fileName).canonicalFilePath() == self;
}

} // namespace

FixedFileInfo ProgramFixedFileInfo()
{
    const quint32 ms = word(settings::VersionMajor, settings::VersionMinor);
    const quint32 ls = word(settings::VersionRelease, settings::VersionBuild);
    return FixedFileInfo{ms, ls, ms, ls};
}

quint32 ProgramVersionInfoSource::InfoSize(const QString& fileName)
{
    return isRunningProgram(fileName) ? quint32(sizeof(FixedFileInfo)) : 0;
}

std::optional<FixedFileInfo> ProgramVersionInfoSource::ReadInfo(const QString& fileName)
{
    if (!isRunningProgram(fileName))
        return std::nullopt;
    return ProgramFixedFileInfo();
}

TVersionControl::TVersionControl(std::shared_ptr<VersionInfoSource> source)
    : source_(source ? std::move(source) : std::make_shared<ProgramVersionInfoSource>())
{
}

void TVersionControl::Loaded()
{
    if (fileName_.isEmpty())
        fileName_ = QCoreApplication::applicationFilePath();
    ResetVersionInfo();
}

void TVersionControl::SetFileName(const QString& fileName)
{
    // The same name reads nothing again; ResetVersionInfo does that.
    if (fileName == fileName_)
        return;
    fileName_ = fileName;
    ResetVersionInfo();
}

void TVersionControl::ResetVersionInfo()
{
    // Cleared first, so a failure or a size of 0 cannot leave the previous file's version behind.
    info_.reset();
    quint32 size = 0;
    try {
        size = source_->InfoSize(fileName_);
    } catch (...) {
        throw Exception(QStringLiteral("無法讀取檔案") + quoted(fileName_) + QStringLiteral("的版本資訊."));
    }
    if (size == 0)
        return;
    try {
        info_ = source_->ReadInfo(fileName_);
    } catch (...) {
        info_.reset();
        throw Exception(QStringLiteral("讀取檔案") + quoted(fileName_) + QStringLiteral("的版本資訊失敗."));
    }
}

int TVersionControl::part(int index, bool fileVersion) const
{
    if (!info_)
        return 0;
    const quint32 ms = fileVersion ? info_->fileVersionMS : info_->productVersionMS;
    const quint32 ls = fileVersion ? info_->fileVersionLS : info_->productVersionLS;
    switch (index) {
    case 0:
        // A word of 0x00020005 gives 2 for index 0 and 5 for index 1.
        return int(ms >> 16);
    case 1:
        return int(ms & 0xFFFF);
    case 2:
        return int(ls >> 16);
    case 3:
        return int(ls & 0xFFFF);
    default:
        return 0;
    }
}

} // namespace kalbrin
