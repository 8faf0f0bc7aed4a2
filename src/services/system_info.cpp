/*
 * Builds the operating-system version texts and reads registry values and the proxy address. The
 * version functions take their facts from systemFacts(), which is either an installed object or
 * the Linux one based on uname. GetOSVersionText uses the version interface directly, while
 * GetOSVersionTextWmi first has QueryOperatingSystem refill the shared PWinOSVersionInfo and then
 * formats that record. Registry reads pass through one filter on root and path, and GetProxyServer
 * tries the registry before the environment. The shared record and the installed facts have no
 * lock.
 */
#include "services/system_info.h"

#include "platform/delphi_text.h"
#include "platform/registry.h"
#include "services/file_services.h"
#include "services/startup_settings.h"
#include "services/trace.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <sys/utsname.h>

namespace kalbrin {

TWinOSVersionInfo PWinOSVersionInfo;

namespace {

// The management interface's type number for Linux, which ProductTypeCode maps to "X".
constexpr int LinuxOsType = 36;

// Leading decimal numbers of a kernel release such as "6.1.0-13-amd64".
QList<quint32> releaseNumbers(const QString& release)
{
    // The list always has three entries, so callers may index 0 to 2 unchecked. "6.1.0-13-amd64"
    // gives 6, 1, 0; a part that is absent, as in "6.1", reads 0 because an empty capture converts
    // to 0.
    QList<quint32> numbers;
    static const QRegularExpression lead(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = lead.match(release);
    for (int i = 1; i <= 3; ++i)
        numbers << (m.hasMatch() ? m.captured(i).toUInt() : 0u);
    return numbers;
}

// Answers both interfaces from uname, so the version texts take the same path as with installed
// facts. When uname fails, the returned facts keep ok = false and the callers handle that as a
// failed query.
class LinuxFacts final : public SystemFacts {
public:
    OsVersionFacts versionInterface() const override
    {
        OsVersionFacts f;
        utsname u{};
        if (uname(&u) != 0)
            return f;
        const QList<quint32> n = releaseNumbers(QString::fromLocal8Bit(u.release));
        f.ok = true;
        f.platformId = QString::fromLocal8Bit(u.sysname);
        f.major = n[0];
        f.minor = n[1];
        f.buildNumber = n[2];
        // productType stays unset here, so GetOSVersionText adds no workstation or server suffix
        // on Linux.
        f.csdVersion = QSysInfo::prettyProductName();
        return f;
    }
    OsManagementFacts operatingSystem() const override
    {
        OsManagementFacts f;
        utsname u{};
        if (uname(&u) != 0)
            return f;
        const QString release = QString::fromLocal8Bit(u.release);
        f.ok = true;
        f.hasObject = true;
        // The whole release goes in here, not just its numbers, so GetOSVersionTextWmi shows
        // "6.1.0-13-amd64" where GetOSVersionText shows "6.1.0".
        f.version = release;
        f.buildNumber = QString::number(releaseNumbers(release)[2]);
        f.osType = QString::number(LinuxOsType);
        // The distribution stands in for the service pack; a desktop is a workstation.
        f.csdVersion = DelphiTrim(QSysInfo::productType() + u' ' + QSysInfo::productVersion());
        f.productType = QStringLiteral("1");
        return f;
    }
    bool isWow64() const override { return IsWow64(); }
    QString architecture() const override
    {
        utsname u{};
        // Without uname, the word size this program was built for decides.
        if (uname(&u) != 0)
            return QSysInfo::WordSize == 64 ? QStringLiteral("x64") : QStringLiteral("x86");
        const QString machine = QString::fromLocal8Bit(u.machine);
        if (machine == u"x86_64" || machine == u"amd64")
            return QStringLiteral("x64");
        static const QRegularExpression x86(QStringLiteral("^i[3-6]86$|^x86$"));
        if (x86.match(machine).hasMatch())
            return QStringLiteral("x86");
        if (machine == u"aarch64")
            return QStringLiteral("arm64");
        // Any other machine name is passed on as the kernel gives it.
        return machine;
    }
};

const SystemFacts*& installedFacts()
{
    // Holds a bare pointer: an installed object must outlive its use, or be reset with nullptr
    // first, because systemFacts() hands out a reference to it.
    static const SystemFacts* facts = nullptr;
    return facts;
}

// The trace names the routine that called this helper.
void trace(const QString& text, const TraceCaller& caller = TraceCaller::current())
{
    // The caller has to remain a default argument, because that is evaluated where trace is
    // called; taken in this body it would name trace itself.
    if (DebugMode)
        TraceText(text, 0, caller);
}

// The build word of the old line's releases, else the build number.
QString buildWord(const OsVersionFacts& f)
{
    // Each word needs an exact match of version and build, except 4.0, which gives "950" for any
    // build. So 4.10 with build 67766446 gives "2222", and 4.10 with another unlisted build gives
    // that number in decimal.
    if (f.platformId == u"1") {
        if (f.major == 4 && f.minor == 0)
            return QStringLiteral("950");
        if (f.major == 4 && f.minor == 10 && f.buildNumber == 67766222u)
            return QStringLiteral("1998");
        if (f.major == 4 && f.minor == 10 && f.buildNumber == 67766446u)
            return QStringLiteral("2222");
        if (f.major == 4 && f.minor == 90 && f.buildNumber == 73010104u)
            return QStringLiteral("3000");
    }
    return QString::number(f.buildNumber);
}

// "_W" or "_S" for a workstation or a server, followed by the 32-on-64 flag.
QString productSuffix(quint32 productType, bool wow64)
{
    if (productType == 1)
        return wow64 ? QStringLiteral("_W1") : QStringLiteral("_W0");
    if (productType == 3)
        return wow64 ? QStringLiteral("_S1") : QStringLiteral("_S0");
    // Any other type gets no suffix, including 2 and the 0 of a record whose type was never
    // filled.
    return {};
}

std::optional<quint32> asNumber(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    // Text that is no number, is negative or exceeds 32 bits counts as absent, so the caller
    // leaves its field at the default instead of storing a truncated value.
    const std::optional<qint64> n = DelphiStrToInt64(*value);
    if (!n || *n < 0 || *n > 0xFFFFFFFFLL)
        return std::nullopt;
    return static_cast<quint32>(*n);
}

// Only what cannot change a query text: letters, digits, ".", "_" and "-".
QString queryTextSafe(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
                        u == u'_' || u == u'-';
        // Replaced rather than dropped, so the length stays the same: "a b&c" becomes "a_b_c".
        if (!ok)
            c = u'_';
    }
    return text;
}

void traceRegistryRead(quint32 rootKey, const QString& keyPath, const QString& valueName, const QString& result,
                       const TraceCaller& caller = TraceCaller::current())
{
    if (!DebugMode)
        return;
    TraceText(u"iciRootKey := "_qs + QString::number(rootKey) + u"\r\nisRegPath  := "_qs + keyPath +
                  u"\r\nisRegName  := "_qs + valueName + u"\r\nResult     := "_qs + result,
              0, caller);
}

// Keys of the current user are the only ones the registry holds.
bool openable(quint32 rootKey, const QString& keyPath)
{
    if (rootKey != HKEY_CURRENT_USER)
        return false;
    // The name must end at a separator or at the end of the path: "\Software\Zemtra\X" passes,
    // "\Software\ZemtraX" does not. Leading separators are optional and either slash will do.
    static const QRegularExpression product(QStringLiteral("^[\\\\/]*Software[\\\\/]+Zemtra([\\\\/]|$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return product.match(keyPath).hasMatch();
}

// One proxy address without scheme, credentials or path: host:port, or the bare host.
// Empty when what is left is no host name, address or port.
QString reduceProxyAddress(const QString& value)
{
    QString s = DelphiTrim(value);
    // The order of the cuts matters. The scheme goes first, since its own slashes would otherwise
    // be taken for the start of the path; the path goes before the credentials, so an "@" inside
    // it cannot be mistaken for their end. "u:p@proxy:8080/x" becomes "proxy:8080".
    const qsizetype scheme = s.indexOf(u"://");
    if (scheme >= 0)
        s = s.mid(scheme + 3);
    const qsizetype path = s.indexOf(u'/');
    if (path >= 0)
        s = s.left(path);
    // Credentials end at the last "@" before the host.
    const qsizetype at = s.lastIndexOf(u'@');
    if (at >= 0)
        s = s.mid(at + 1);
    // Accepts dot-separated labels of letters, digits and inner hyphens, which covers IPv4
    // addresses too, or an address in square brackets, then an optional port.
    static const QRegularExpression hostPort(
        QStringLiteral("^((?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*"
                       "|\\[[0-9A-Fa-f:.]+\\])(?::(\\d{1,5}))?$"));
    const QRegularExpressionMatch m = hostPort.match(s);
    if (!m.hasMatch())
        return {};
    if (m.capturedLength(2) > 0) {
        // Five digits can exceed a port number, so 99999 and 0 match the pattern but are refused
        // here.
        const int port = m.captured(2).toInt();
        if (port < 1 || port > 65535)
            return {};
    }
    return s;
}

// A registry value as it is (host:port, or a list by protocol), with any credentials taken out.
QString withoutCredentials(const QString& value)
{
    // Returned as stored, without the host check. In a list, too, an entry that has no "@" is left
    // as it is.
    if (!value.contains(u'@'))
        return value;
    QStringList entries = value.split(u';');
    for (QString& entry : entries) {
        const qsizetype eq = entry.indexOf(u'=');
        const qsizetype at = entry.lastIndexOf(u'@');
        if (at < 0)
            continue;
        const QString protocol = eq >= 0 && eq < at ? entry.left(eq + 1) : QString();
        entry = protocol + reduceProxyAddress(entry.mid(protocol.size()));
    }
    return entries.join(u';');
}

QString environmentProxy()
{
    return reduceProxyAddress(EnvironmentProxyValue());
}

} // namespace

const SystemFacts& systemFacts()
{
    // The default object is built on first use and stays behind an installed one, so a reset needs
    // no rebuilding.
    static const LinuxFacts linuxFacts;
    const SystemFacts* facts = installedFacts();
    return facts ? *facts : linuxFacts;
}

void setSystemFacts(const SystemFacts* facts)
{
    installedFacts() = facts;
}

QString ProductTypeCode(int osType)
{
    switch (osType) {
    case 16:
    case 17:
        return QStringLiteral("1");
    case 18:
        return QStringLiteral("2");
    case 19:
        return QStringLiteral("3");
    default:
        return QStringLiteral("X");
    }
}

// A release of "6.1.0-13-amd64" on Linux gives "Linux-6.1.0". The _W and _S suffix is added for
// platform "2" alone, and failed facts give the fixed text "Unknow".
QString GetOSVersionText(int details)
{
    const SystemFacts& facts = systemFacts();
    const OsVersionFacts f = facts.versionInterface();
    if (!f.ok)
        return QStringLiteral("Unknow");
    QString text =
        f.platformId + u'-' + QString::number(f.major) + u'.' + QString::number(f.minor) + u'.' + buildWord(f);
    if (f.platformId == u"2" && f.productType)
        text += productSuffix(*f.productType, facts.isWow64());
    // The system's own architecture: a native 64-bit build is no 32-bit program on a 64-bit system.
    if (details == 1)
        text += u' ' + facts.architecture() + u' ' + f.csdVersion;
    return text;
}

bool QueryOperatingSystem()
{
    const SystemFacts& facts = systemFacts();
    // Cleared first, so a failed or partial query leaves empty fields instead of those of an
    // earlier call.
    PWinOSVersionInfo = {};
    const OsManagementFacts m = facts.operatingSystem();
    // The version interface is a fallback for a failed query only. A query that worked but found
    // no object, no version or no build number returns true with the remaining fields empty.
    if (m.ok) {
        if (!m.hasObject)
            return true;
        PWinOSVersionInfo.cOSVersion = m.version.value_or(QString());
        if (PWinOSVersionInfo.cOSVersion.isEmpty())
            return true;
        PWinOSVersionInfo.sOSBuildNumber = m.buildNumber.value_or(QString());
        if (PWinOSVersionInfo.sOSBuildNumber.isEmpty())
            return true;
        // On Linux the type is 36, so the platform becomes "X".
        if (const std::optional<quint32> type = asNumber(m.osType))
            PWinOSVersionInfo.sOSPlatformId = ProductTypeCode(static_cast<int>(*type));
        PWinOSVersionInfo.sCSDVersion = m.csdVersion.value_or(QString());
        if (const std::optional<quint32> product = asNumber(m.productType))
            PWinOSVersionInfo.cProductType = *product;
        return true;
    }
    const OsVersionFacts f = facts.versionInterface();
    if (!f.ok)
        return false;
    // Here the version holds major and minor only; the build word is kept in its own field.
    PWinOSVersionInfo.cOSVersion = QString::number(f.major) + u'.' + QString::number(f.minor);
    PWinOSVersionInfo.sOSBuildNumber = buildWord(f);
    PWinOSVersionInfo.sOSPlatformId = f.platformId;
    if (f.platformId == u"2" && f.productType)
        PWinOSVersionInfo.cProductType = *f.productType;
    PWinOSVersionInfo.sCSDVersion = f.csdVersion;
    return true;
}

QString GetOSVersionTextWmi(int form)
{
    const SystemFacts& facts = systemFacts();
    // The result is not needed: after a failure the cleared record gives a text with empty parts,
    // such as "-_x64".
    QueryOperatingSystem();
    const TWinOSVersionInfo& info = PWinOSVersionInfo;
    QString text = info.sOSPlatformId + u'-' + info.cOSVersion + productSuffix(info.cProductType, facts.isWow64());
    text += u'_' + facts.architecture();
    const QString& sp = info.sCSDVersion;
    if (!sp.isEmpty()) {
        if (form == 0) {
            // A text such as "debian 12" adds its first six characters with no separator, so the
            // end reads "_x64debian"; form 1 adds "_debian_12" instead.
            if (!sp.contains(u"Service Pack"))
                text += DelphiTrim(sp.left(6));
            else
                text += u"_SP"_qs + DelphiTrim(sp.mid(12, 3));
        } else {
            // Blanks become "_" here; queryTextSafe then replaces whatever else is not allowed.
            text += u'_' + QString(sp).replace(u' ', u'_');
        }
    }
    return queryTextSafe(text);
}

QString RegReadString(quint32 rootKey, const QString& keyPath, const QString& valueName)
{
    QString result;
    // A key that is not openable gives an empty text without the registry being read.
    if (openable(rootKey, keyPath))
        result = Registry::readString(keyPath, valueName).value_or(QString());
    traceRegistryRead(rootKey, keyPath, valueName, result);
    return result;
}

bool RegReadBool(quint32 rootKey, const QString& keyPath, const QString& valueName)
{
    bool result = false;
    if (openable(rootKey, keyPath)) {
        const std::optional<qint32> n = Registry::readInteger(keyPath, valueName);
        // Raised before the trace, so a failed read leaves no trace entry here. A key that is not
        // openable does not raise; it gives false.
        if (!n)
            throw ERegistryException(u"Invalid data type for '"_qs + valueName + u'\'');
        result = *n != 0;
    }
    traceRegistryRead(rootKey, keyPath, valueName, result ? u"True"_qs : u"False"_qs);
    return result;
}

QString EnvironmentProxyValue()
{
    // The first variable that is not blank wins, even if its value later reduces to nothing; the
    // others are not tried then.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        const QString value = qEnvironmentVariable(name);
        if (!DelphiTrim(value).isEmpty())
            return value;
    }
    return {};
}

QString ReduceProxyAddress(const QString& value)
{
    return reduceProxyAddress(value);
}

QString GetProxyServer(const QString& subKey)
{
    const QString regPath = u"\\Software\\Zemtra\\"_qs + subKey;
    trace(u"sRegPath := "_qs + regPath);
    QString result;
    try {
        // If the read raises, the handler below leaves the result empty and the environment is not
        // asked. An empty or missing value does fall through to the environment.
        result = withoutCredentials(RegReadString(HKEY_CURRENT_USER, regPath, u"ProxyServer"_qs));
        // The environment stands in for the system's Internet proxy settings: a proxy given
        // there is an enabled one. No auto-configuration script is ever fetched or run.
        if (result.isEmpty())
            result = environmentProxy();
    } catch (const Exception&) {
    }
    trace(u"Result := "_qs + result);
    return result;
}

} // namespace kalbrin
