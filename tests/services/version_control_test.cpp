/*
 * Checks that a version object holds eight numbers for the file it was last pointed at, and eight
 * zeros whenever that file yields none. The first two tests read real files through the default
 * source; the others hand in a shared fake whose fields are changed between calls to steer the
 * next read. A read starts when a new file name is set or a reset is called, so a test that alters
 * the fake must do one of these before it looks at the numbers.
 */
#include "services/version_control.h"

#include "kalbrin/build_settings.h"
#include "platform/exception.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

// Answers with fixed information and counts how often it is asked.
class FakeSource : public VersionInfoSource {
public:
    quint32 size = sizeof(FixedFileInfo);
    // Empty at first, so a read yields nothing even though the size above is not zero.
    std::optional<FixedFileInfo> info;
    bool throwOnSize = false;
    bool throwOnRead = false;
    int sizeQueries = 0;

    quint32 InfoSize(const QString&) override
    {
        ++sizeQueries;
        if (throwOnSize)
            throw Exception(QStringLiteral("size"));
        return size;
    }
    std::optional<FixedFileInfo> ReadInfo(const QString&) override
    {
        if (throwOnRead)
            throw Exception(QStringLiteral("read"));
        return info;
    }
};

// Puts the four file parts before the four product parts, so one comparison checks all eight
// values and their order.
std::array<int, 8> parts(const TVersionControl& v)
{
    return {v.FileVersionMajor(),    v.FileVersionMinor(),    v.FileVersionRelease(),    v.FileVersionBuild(),
            v.ProductVersionMajor(), v.ProductVersionMinor(), v.ProductVersionRelease(), v.ProductVersionBuild()};
}

const std::array<int, 8> noParts{};

} // namespace

TEST(TVersionControl, RunningProgramReportsTheBuildVersion)
{
    TVersionControl version;
    EXPECT_EQ(parts(version), noParts); // nothing read before it is loaded
    version.Loaded();
    EXPECT_EQ(version.FileName(), QCoreApplication::applicationFilePath());
    // The program's file and product version are both 115.0.115.415.
    EXPECT_EQ(parts(version), (std::array<int, 8>{115, 0, 115, 415, 115, 0, 115, 415}));
}

TEST(TVersionControl, OtherFilesCarryNoVersion)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    TVersionControl version;
    // Loading the program first puts nonzero numbers in place; the zeros expected further down
    // then prove that a new name clears the old version.
    version.Loaded();
    version.SetFileName(plain);
    EXPECT_EQ(parts(version), noParts);
    version.SetFileName(dir.filePath(QStringLiteral("missing.exe")));
    EXPECT_EQ(parts(version), noParts);
    // A link to the program is the program.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), link));
    version.SetFileName(link);
    // The two names before the link gave zeros, so 415 can only come from a fresh read through the
    // link.
    EXPECT_EQ(version.ProductVersionBuild(), 415);
}

TEST(TVersionControl, PartsComeFromTheFixedInformation)
{
    auto source = std::make_shared<FakeSource>();
    // Each word packs two parts, the high half first: 0x0073019F splits into 0x0073 = 115 and
    // 0x019F = 415. The first two words give the file version, the last two the product version.
    source->info = FixedFileInfo{0x00730000, 0x0073019F, 0x00010002, 0x00030004};
    TVersionControl version(source);
    version.SetFileName(QStringLiteral("a.exe"));
    EXPECT_EQ(parts(version), (std::array<int, 8>{115, 0, 115, 415, 1, 2, 3, 4}));
    EXPECT_FALSE(version.DebugBuild() || version.SpecialBuild() || version.PreRelease() || version.PrivateBuild() ||
                 version.Patched() || version.InfoInferred());
}

TEST(TVersionControl, SameNameIsNotReadAgain)
{
    auto source = std::make_shared<FakeSource>();
    TVersionControl version(source);
    version.SetFileName(QStringLiteral("a.exe"));
    version.SetFileName(QStringLiteral("a.exe"));
    // The counter stands for the number of reads. The fake has no information here, so a name is
    // remembered even when its read yielded nothing.
    EXPECT_EQ(source->sizeQueries, 1);
    version.SetFileName(QStringLiteral("b.exe"));
    EXPECT_EQ(source->sizeQueries, 2);
    version.ResetVersionInfo();
    EXPECT_EQ(source->sizeQueries, 3);
}

TEST(TVersionControl, FailuresHoldNoVersion)
{
    auto source = std::make_shared<FakeSource>();
    source->info = FixedFileInfo{0x00010002, 0x00030004, 0x00010002, 0x00030004};
    TVersionControl version(source);
    version.SetFileName(QStringLiteral("a.exe"));
    // A nonzero version must be in place before each failure, or the zeros checked afterwards
    // would prove nothing.
    ASSERT_EQ(version.FileVersionMajor(), 1);

    // Size 0: no version information, no error.
    source->size = 0;
    EXPECT_NO_THROW(version.ResetVersionInfo());
    EXPECT_EQ(parts(version), noParts);

    // Reading fails quietly.
    source->size = sizeof(FixedFileInfo);
    version.ResetVersionInfo();
    ASSERT_EQ(version.FileVersionMajor(), 1);
    // The size stays nonzero here, so this takes the path where the read itself comes back empty.
    source->info.reset();
    EXPECT_NO_THROW(version.ResetVersionInfo());
    EXPECT_EQ(parts(version), noParts);

    source->info = FixedFileInfo{0x00010002, 0x00030004, 0x00010002, 0x00030004};
    version.ResetVersionInfo();
    source->throwOnRead = true;
    try {
        version.ResetVersionInfo();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The text names the file and replaces the "read" message thrown by the source.
        EXPECT_EQ(e.message(), QStringLiteral("讀取檔案\"a.exe\"的版本資訊失敗."));
    }
    EXPECT_EQ(parts(version), noParts);

    source->throwOnRead = false;
    version.ResetVersionInfo();
    source->throwOnSize = true;
    try {
        // The message below names b.exe, so the new name is already in force when the size query
        // fails.
        version.SetFileName(QStringLiteral("b.exe"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("無法讀取檔案\"b.exe\"的版本資訊."));
    }
    EXPECT_EQ(parts(version), noParts);
}
