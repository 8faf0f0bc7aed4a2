#pragma once

#include "platform/exception.h"

#include <QString>

#include <optional>

namespace kalbrin {

// What the system's version interface reports about the running system.
struct OsVersionFacts {
    bool ok = false;    // false: the interface failed
    QString platformId; // "1" and "2" name the old and the NT line; on Linux the kernel's name
    quint32 major = 0;
    quint32 minor = 0;
    quint32 buildNumber = 0;
    QString csdVersion;                 // service-pack text; on Linux the distribution
    std::optional<quint32> productType; // 1 workstation, 2 domain controller, 3 server
};

// The management interface's operating-system object; a property it lacks is nothing.
struct OsManagementFacts {
    bool ok = false;        // false: the query failed
    bool hasObject = false; // false: the result set was empty
    std::optional<QString> version;
    std::optional<QString> buildNumber;
    std::optional<QString> osType;
    std::optional<QString> csdVersion;
    std::optional<QString> productType;
};

// The system facts behind the version texts; tests install their own.
class SystemFacts {
public:
    virtual ~SystemFacts() = default;
    virtual OsVersionFacts versionInterface() const = 0;
    virtual OsManagementFacts operatingSystem() const = 0;
    // A 32-bit program on a 64-bit system.
    virtual bool isWow64() const = 0;
    // The system's architecture word: "x64", "x86", or another the system names.
    virtual QString architecture() const = 0;
};

// The facts in force: uname and QSysInfo until another is installed (not owned; nullptr resets).
const SystemFacts& systemFacts();
void setSystemFacts(const SystemFacts* facts);

// Filled by QueryOperatingSystem; read only by GetOSVersionTextWmi.
struct TWinOSVersionInfo {
    QString cOSVersion;
    QString sOSBuildNumber;
    QString sOSPlatformId;
    QString sCSDVersion;
    quint32 cProductType = 0;
};
extern TWinOSVersionInfo PWinOSVersionInfo;

// Version text for the daily log; with details 1 the architecture and service-pack text follow.
QString GetOSVersionText(int details);
// Version text the upload requests send; form 0 short, 1 long service-pack text. Holds only
// letters, digits, ".", "_" and "-", since it goes into a request's query text as it is.
QString GetOSVersionTextWmi(int form);
bool QueryOperatingSystem();
// "1", "2", "3" or "X" for the management interface's operating-system type.
QString ProductTypeCode(int osType);

// The registry's root of the current user, as callers pass it.
inline constexpr quint32 HKEY_CURRENT_USER = 0x80000001u;

// A value of the wrong type, or a missing Boolean.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// The text value, or empty when the key or the value is missing.
QString RegReadString(quint32 rootKey, const QString& keyPath, const QString& valueName);
// The value as a Boolean (a number, true when not 0); false when the key is missing. Raises
// ERegistryException for a missing value or one that is not a number.
bool RegReadBool(quint32 rootKey, const QString& keyPath, const QString& valueName);

// The proxy server: "ProxyServer" below "\Software\Zemtra\" + subKey, else the environment's
// https_proxy or http_proxy reduced to host:port. Never holds credentials; empty when none.
QString GetProxyServer(const QString& subKey);

// The environment's proxy value as it is set (https_proxy, HTTPS_PROXY, http_proxy, HTTP_PROXY,
// the first that is not blank), credentials included; empty when none is set.
QString EnvironmentProxyValue();
// One proxy address reduced to host:port (or the bare host), without scheme, credentials or path;
// empty when what is left names no host.
QString ReduceProxyAddress(const QString& value);

} // namespace kalbrin
