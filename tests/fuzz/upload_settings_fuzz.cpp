// Arbitrary bytes as the upload settings file UpLoad.Ini: the upload data module reads every key,
// each section the program reads is listed and every key in it read in each way, and a key written
// back reads as written while every other key keeps its value; never a crash.
#include "platform/app_paths.h"
#include "platform/exception.h"
#include "platform/profile_ini.h"
#include "upload/upload_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kalbrin;

namespace {

const QStringList kSections = {QStringLiteral("SSL"),
                               QStringLiteral("DEBUG"),
                               QStringLiteral("SSLFirstUpload"),
                               QStringLiteral("SSLFirstUploadB"),
                               QStringLiteral("SSLFirstUploadC"),
                               QStringLiteral("SSLSecondUpload"),
                               QStringLiteral("RegTaxUpLoad"),
                               QStringLiteral("BHUpLoad")};

// Every key of the sections as ReadString gives it, by "section/key" (the first of a repeated key).
QMap<QString, QString> values(const TProfileIni& ini)
{
    QMap<QString, QString> out;
    for (const QString& section : kSections) {
        for (const QString& key : ini.ReadSection(section)) {
            const QString name = section + u'/' + key.toUpper();
            if (!out.contains(name))
                out.insert(name, ini.ReadString(section, key, QStringLiteral("\x01")));
            (void)ini.ReadQuotedString(section, key, QString());
            (void)ini.ReadInteger(section, key, -1);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In memory where the system offers it: every run writes files, and a disk is slow.
    static QTemporaryDir dir(
        (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/kalbrin_fuzz_XXXXXX"));
    static const QString folder = [] {
        setAppPaths(AppPaths::fromProgramDir(dir.path() + QStringLiteral("/R/Q/P/")));
        QDir().mkpath(appPaths().programDir);
        return appPaths().grandparentDir;
    }();
    const QString file = folder + QString::fromUtf16(UploadIniName);
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        out.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    LoadUploadSettings();
    if (UploadIniDir != folder)
        std::abort();

    TProfileIni ini(folder, QString::fromUtf16(UploadIniName));
    QMap<QString, QString> before = values(ini);
    try {
        ini.WriteString(QStringLiteral("SSL"), QStringLiteral("PROXY_IP"), QStringLiteral("10.9.8.7"));
    } catch (const Exception&) {
        return 0;
    }
    if (ini.ReadString(QStringLiteral("SSL"), QStringLiteral("PROXY_IP"), QString()) != QStringLiteral("10.9.8.7"))
        std::abort();
    QMap<QString, QString> after = values(ini);
    before.remove(QStringLiteral("SSL/PROXY_IP"));
    after.remove(QStringLiteral("SSL/PROXY_IP"));
    if (before != after)
        std::abort();
    return 0;
}
