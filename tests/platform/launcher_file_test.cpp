/*
 * Gives ReadLauncherTarget launcher files held in memory and checks its two outcomes. A
 * well-formed file yields the folder and the program name; a refused one raises an Exception whose
 * message starts with the expected reason.
 */
#include "platform/launcher_file.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

using namespace kalbrin;

// The launcher file as the program writes it names the program; any other file gives the reason
// the launcher reports.
TEST(LauncherFile, NamesTheProgramOrTellsWhyNot)
{
    const QByteArray written = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TAXLeading>\n    <SysInfo>\n"
                               "        <ID>a01</ID>\n        <ExePath>/home/使用者/Kalbrin/Qel/A01/</ExePath>\n"
                               "        <ExeName>Kalbrin.exe</ExeName>\n    </SysInfo>\n</TAXLeading>\n";
    const LauncherTarget target = ReadLauncherTarget(written);
    EXPECT_EQ(target.folder, QStringLiteral("/home/使用者/Kalbrin/Qel/A01/"));
    EXPECT_EQ(target.name, QStringLiteral("Kalbrin.exe"));

    // The third row holds both elements, but directly under the root instead of inside SysInfo,
    // and is refused just like the second, where ExeName is absent.
    const struct {
        QByteArray file;
        const char* reason;
    } refused[] = {
        {"<TAX><SysInfo><ExePath>/p/</ExePath><ExeName>K</ExeName></SysInfo></TAX>", "根元素不是 TAXLeading"},
        {"<TAXLeading><SysInfo><ExePath>/p/</ExePath></SysInfo></TAXLeading>", "未指定 ExePath 或 ExeName"},
        {"<TAXLeading><ExePath>/p/</ExePath><ExeName>K</ExeName></TAXLeading>", "未指定 ExePath 或 ExeName"},
        {"<TAXLeading><SysInfo>", "XML 格式錯誤"},
        {"", "XML 文件內容空白"},
    };
    for (const auto& c : refused) {
        try {
            ReadLauncherTarget(c.file);
            // Reached only when nothing was thrown, so a wrongly accepted file is reported by its
            // text.
            ADD_FAILURE() << c.file.constData();
        } catch (const Exception& e) {
            // Only the beginning is compared; whatever follows the reason is left open.
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
    }
}
