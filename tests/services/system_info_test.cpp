#include "services/system_info.h"

#include "platform/registry.h"
#include "services/startup_settings.h"
#include "support/debug_capture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace kalbrin;

namespace {

struct FakeFacts final : SystemFacts {
    OsVersionFacts version;
    OsManagementFacts management;
    bool wow64 = false;
    QString arch = u"x64"_qs;
    OsVersionFacts versionInterface() const override { return version; }
    OsManagementFacts operatingSystem() const override { return management; }
    bool isWow64() const override { return wow64; }
    QString architecture() const override { return arch; }
};

struct InstalledFacts {
    FakeFacts facts;
    InstalledFacts() { setSystemFacts(&facts); }
    ~InstalledFacts() { setSystemFacts(nullptr); }
};

OsVersionFacts version(QString platform, quint32 major, quint32 minor, quint32 build, QString sp = {},
                       std::optional<quint32> product = {})
{
    OsVersionFacts f;
    f.ok = true;
    f.platformId = std::move(platform);
    f.major = major;
    f.minor = minor;
    f.buildNumber = build;
    f.csdVersion = std::move(sp);
    f.productType = product;
    return f;
}

OsVersionFacts nt(quint32 major, quint32 minor, quint32 build, std::optional<quint32> product, QString sp = {})
{
    return version(u"2"_qs, major, minor, build, std::move(sp), product);
}

OsManagementFacts wmiWith(std::optional<QString> version, std::optional<QString> build, QString osType, QString product,
                          std::optional<QString> sp = {})
{
    OsManagementFacts f;
    f.ok = true;
    f.hasObject = true;
    f.version = std::move(version);
    f.buildNumber = std::move(build);
    f.osType = std::move(osType);
    f.csdVersion = std::move(sp);
    f.productType = std::move(product);
    return f;
}

OsManagementFacts wmi(QString version, QString osType, QString product, std::optional<QString> sp = {})
{
    const QString build = version.section(u'.', 2);
    return wmiWith(std::move(version), build, std::move(osType), std::move(product), std::move(sp));
}

OsManagementFacts emptyResult()
{
    OsManagementFacts f;
    f.ok = true;
    return f;
}

struct TempRegistry {
    QTemporaryDir dir;
    TempRegistry() { Registry::setFileName(dir.path() + u"/Zemtra.ini"_qs); }
    ~TempRegistry() { Registry::setFileName({}); }
};

using kalbrin::test::ProxyEnvironment;

} // namespace

TEST(SystemInfo, ProductTypeCodes)
{
    const std::pair<int, const char*> table[] = {{16, "1"}, {17, "1"}, {18, "2"}, {19, "3"}, {0, "X"}, {36, "X"}};
    for (const auto& [type, code] : table)
        EXPECT_EQ(ProductTypeCode(type), QString::fromLatin1(code)) << type;
}

TEST(SystemInfo, VersionTextFromTheVersionInterface)
{
    struct Row {
        OsVersionFacts facts;
        bool wow64;
        QString arch;
        const char* plain;
        const char* detailed;
    };
    const Row rows[] = {
        {nt(10, 0, 19045, 1), true, u"x64"_qs, "2-10.0.19045_W1", "2-10.0.19045_W1 x64 "},
        {nt(6, 1, 7601, 3, u"Service Pack 1"_qs), false, u"x86"_qs, "2-6.1.7601_S0",
         "2-6.1.7601_S0 x86 Service Pack 1"},
        {nt(10, 0, 20348, 2), false, u"x64"_qs, "2-10.0.20348", "2-10.0.20348 x64 "},
        {version(u"1"_qs, 4, 0, 1), false, u"x86"_qs, "1-4.0.950", "1-4.0.950 x86 "},
        {version(u"1"_qs, 4, 10, 67766222), false, u"x86"_qs, "1-4.10.1998", "1-4.10.1998 x86 "},
        {version(u"1"_qs, 4, 10, 67766446), false, u"x86"_qs, "1-4.10.2222", "1-4.10.2222 x86 "},
        {version(u"1"_qs, 4, 90, 73010104), false, u"x86"_qs, "1-4.90.3000", "1-4.90.3000 x86 "},
        {version(u"1"_qs, 4, 10, 2222), false, u"x86"_qs, "1-4.10.2222", "1-4.10.2222 x86 "},
        // A native 64-bit build on Linux: no 32-on-64 flag, yet the architecture is x64.
        {version(u"Linux"_qs, 6, 1, 0, u"Debian 12"_qs), false, u"x64"_qs, "Linux-6.1.0", "Linux-6.1.0 x64 Debian 12"},
        {{}, false, u"x64"_qs, "Unknow", "Unknow"},
    };
    InstalledFacts installed;
    for (const Row& r : rows) {
        installed.facts.version = r.facts;
        installed.facts.wow64 = r.wow64;
        installed.facts.arch = r.arch;
        EXPECT_EQ(GetOSVersionText(0), QString::fromLatin1(r.plain));
        EXPECT_EQ(GetOSVersionText(1), QString::fromLatin1(r.detailed));
    }
}

TEST(SystemInfo, VersionTextFromTheManagementInterface)
{
    struct Row {
        OsManagementFacts facts;
        bool wow64;
        const char* shortForm;
        const char* longForm;
    };
    const Row rows[] = {
        {wmi(u"10.0.19045"_qs, u"18"_qs, u"1"_qs), true, "2-10.0.19045_W1_x64", "2-10.0.19045_W1_x64"},
        {wmi(u"6.1.7601"_qs, u"18"_qs, u"3"_qs, u"Service Pack 2"_qs), false, "2-6.1.7601_S0_x64_SP2",
         "2-6.1.7601_S0_x64_Service_Pack_2"},
        // Cut to six characters; its blank cannot reach a query text.
        {wmi(u"5.1.2600"_qs, u"18"_qs, u"1"_qs, u"SP3 RC"_qs), false, "2-5.1.2600_W0_x64SP3_RC",
         "2-5.1.2600_W0_x64_SP3_RC"},
        {wmi(u"4.0.950"_qs, u"17"_qs, u"abc"_qs), false, "1-4.0.950_x64", "1-4.0.950_x64"},
        // Outside texts with characters that would split or decode a query parameter.
        {wmi(u"6.1.0-13&x=1"_qs, u"36"_qs, u"1"_qs, u"Debian 12 a+b%41/c"_qs), false, "X-6.1.0-13_x_1_W0_x64Debian",
         "X-6.1.0-13_x_1_W0_x64_Debian_12_a_b_41_c"},
        // An empty result set stores nothing; a missing build number ends after the version.
        {emptyResult(), false, "-_x64", "-_x64"},
        {wmiWith(u"10.0"_qs, std::nullopt, u"18"_qs, u"1"_qs), false, "-10.0_x64", "-10.0_x64"},
    };
    InstalledFacts installed;
    for (const Row& r : rows) {
        installed.facts.management = r.facts;
        installed.facts.wow64 = r.wow64;
        EXPECT_EQ(GetOSVersionTextWmi(0), QString::fromLatin1(r.shortForm));
        EXPECT_EQ(GetOSVersionTextWmi(1), QString::fromLatin1(r.longForm));
    }

    // A failed query falls back to the version interface.
    installed.facts.management = {};
    installed.facts.version = nt(6, 1, 7601, 1, u"Service Pack 1"_qs);
    EXPECT_TRUE(QueryOperatingSystem());
    EXPECT_EQ(PWinOSVersionInfo.cOSVersion, u"6.1");
    EXPECT_EQ(PWinOSVersionInfo.sOSBuildNumber, u"7601");
    EXPECT_EQ(PWinOSVersionInfo.sOSPlatformId, u"2");
    EXPECT_EQ(PWinOSVersionInfo.cProductType, 1u);
    EXPECT_EQ(GetOSVersionTextWmi(0), u"2-6.1_W0_x64_SP1");
}

TEST(SystemInfo, ThisSystemsTextsAreQuerySafe)
{
    const QString wmiText = GetOSVersionTextWmi(1);
    EXPECT_TRUE(QRegularExpression(u"^X-[A-Za-z0-9._-]+_W0_[A-Za-z0-9._-]+$"_qs).match(wmiText).hasMatch())
        << wmiText.toStdString();
    if (QSysInfo::WordSize == 64 && QSysInfo::currentCpuArchitecture() == u"x86_64") {
        EXPECT_TRUE(wmiText.contains(u"_W0_x64"));
    }
    EXPECT_NE(GetOSVersionText(1), u"Unknow");
}

TEST(SystemInfo, RegistryReaders)
{
    TempRegistry reg;
    const QString key = u"\\Software\\Zemtra\\qel"_qs;
    ASSERT_TRUE(Registry::writeString(key, u"Text"_qs, u"abc"_qs));
    ASSERT_TRUE(Registry::writeInteger(key, u"On"_qs, 2));
    ASSERT_TRUE(Registry::writeInteger(key, u"Off"_qs, 0));

    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, u"text"_qs), u"abc");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, u"Missing"_qs), u"");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, u"Software\\Other"_qs, u"Text"_qs), u"");
    EXPECT_EQ(RegReadString(0x80000002u, key, u"Text"_qs), u"");
    EXPECT_TRUE(RegReadBool(HKEY_CURRENT_USER, key, u"On"_qs));
    EXPECT_FALSE(RegReadBool(HKEY_CURRENT_USER, key, u"Off"_qs));
    EXPECT_THROW(RegReadBool(HKEY_CURRENT_USER, key, u"Missing"_qs), ERegistryException);
    EXPECT_THROW(RegReadBool(HKEY_CURRENT_USER, key, u"Text"_qs), ERegistryException);
    // The system's Internet Settings are no key here: false, and no failure.
    EXPECT_FALSE(RegReadBool(HKEY_CURRENT_USER, u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"_qs,
                             u"ProxyEnable"_qs));
}

TEST(SystemInfo, ProxyServerFromRegistryOrEnvironment)
{
    struct Row {
        const char* registry; // nullptr: no value
        const char* variable;
        const char* value;
        const char* expected;
    };
    const Row rows[] = {
        {nullptr, nullptr, nullptr, ""},
        {nullptr, "https_proxy", "http://proxy.example:3128/", "proxy.example:3128"},
        {nullptr, "http_proxy", "proxy.example:8080", "proxy.example:8080"},
        {nullptr, "HTTPS_PROXY", "http://user:p%40ss:w@rd@proxy.example:3128", "proxy.example:3128"},
        {nullptr, "http_proxy", "user:secret@10.0.0.1:80", "10.0.0.1:80"},
        {nullptr, "https_proxy", "proxy.example", "proxy.example"},
        {nullptr, "https_proxy", "http://[::1]:3128", "[::1]:3128"},
        {nullptr, "https_proxy", "not a proxy;rm -rf", ""},
        {nullptr, "https_proxy", "http://host:99999", ""},
        {nullptr, "https_proxy", "   ", ""},
        {"cache.example:8080", "https_proxy", "http://other.example:1", "cache.example:8080"},
        {"http=a.example:80;https=u:pw@b.example:443", nullptr, nullptr, "http=a.example:80;https=b.example:443"},
    };
    for (const Row& r : rows) {
        TempRegistry reg;
        ProxyEnvironment env;
        if (r.registry) {
            ASSERT_TRUE(
                Registry::writeString(u"Software\\Zemtra\\Qel"_qs, u"ProxyServer"_qs, QString::fromLatin1(r.registry)));
        }
        if (r.variable)
            qputenv(r.variable, QByteArray(r.value));
        EXPECT_EQ(GetProxyServer(u"qel"_qs), QString::fromLatin1(r.expected)) << (r.value ? r.value : r.registry);
    }
}

TEST(SystemInfo, ProxyTracesCarryNoCredentials)
{
    TempRegistry reg;
    ProxyEnvironment env;
    qputenv("https_proxy", "http://alice:hunter2@proxy.example:3128");
    QString proxy;
    QStringList captured;
    {
        test::DebugCapture debug;
        proxy = GetProxyServer(u"qel"_qs);
        captured = debug.lines();
    }
    EXPECT_EQ(proxy, u"proxy.example:3128");
    ASSERT_FALSE(captured.isEmpty());
    EXPECT_TRUE(captured.contains(u"Result := proxy.example:3128"_qs)) << captured.join(u'\n').toStdString();
    for (const QString& line : captured)
        EXPECT_FALSE(line.contains(u"hunter2") || line.contains(u"alice")) << line.toStdString();
}
