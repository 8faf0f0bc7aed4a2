#include "platform/registry.h"

#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/replacing_file.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <memory>

namespace kalbrin {

namespace {

// A static inside the function is built on first use, so it is ready even when another file's
// static initialiser asks for it.
QString& overrideFile()
{
    static QString file;
    return file;
}

QString findNoCase(const QStringList& names, const QString& wanted)
{
    for (const QString& n : names)
        if (n.compare(wanted, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}

// Opens the settings and enters the groups of the key path. The stored spelling of each
// level is used when one exists; otherwise, with create, the given spelling. Null when the path
// lies outside the product root or (without create) a level is missing.
std::unique_ptr<QSettings> openKey(const QString& keyPath, bool create)
{
    // Empty parts are dropped, so "software/ZEMTRA//Qel" gives three parts and ends in the group
    // "Qel", while the two root parts never become groups.
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList parts = keyPath.split(separators, Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts[0].compare(u"Software", Qt::CaseInsensitive) != 0 ||
        parts[1].compare(u"Zemtra", Qt::CaseInsensitive) != 0)
        return nullptr;
    auto settings = std::make_unique<QSettings>(Registry::fileName(), QSettings::IniFormat);
    for (qsizetype i = 2; i < parts.size(); ++i) {
        // childGroups() lists only the level entered so far, so each group must be entered before
        // the next one is looked up.
        QString stored = findNoCase(settings->childGroups(), parts[i]);
        if (stored.isEmpty()) {
            if (!create)
                return nullptr;
            stored = parts[i];
        }
        settings->beginGroup(stored);
    }
    return settings;
}

std::optional<QString> readValue(const QString& keyPath, const QString& valueName)
{
    const auto settings = openKey(keyPath, false);
    if (!settings)
        return std::nullopt;
    const QString stored = findNoCase(settings->childKeys(), valueName);
    if (stored.isEmpty())
        return std::nullopt;
    const QVariant v = settings->value(stored);
    // An unquoted value with commas, written by hand, comes back as a list.
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList().join(u',');
    return v.toString();
}

bool writeValue(const QString& keyPath, const QString& valueName, const QVariant& value)
{
    // QSettings writes as the program's other files are written (a new file of a random name,
    // synced, renamed over the old one) but follows a link at the file's name: the name is looked
    // at first, by the same rule as every other file the program keeps.
    try {
        CheckReplaceableTarget(Registry::fileName());
    } catch (const FileWriteError&) {
        return false;
    }
    const auto settings = openKey(keyPath, true);
    if (!settings || valueName.isEmpty())
        return false;
    QString stored = findNoCase(settings->childKeys(), valueName);
    settings->setValue(stored.isEmpty() ? valueName : stored, value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace

QString Registry::fileName()
{
    if (!overrideFile().isEmpty())
        return overrideFile();
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zemtra")).fileName();
}

void Registry::setFileName(const QString& iniFile)
{
    overrideFile() = iniFile;
}

std::optional<QString> Registry::readString(const QString& keyPath, const QString& valueName)
{
    return readValue(keyPath, valueName);
}

std::optional<qint32> Registry::readInteger(const QString& keyPath, const QString& valueName)
{
    const std::optional<QString> text = readValue(keyPath, valueName);
    if (!text)
        return std::nullopt;
    return DelphiStrToInt(*text);
}

bool Registry::writeString(const QString& keyPath, const QString& valueName, const QString& value)
{
    return writeValue(keyPath, valueName, value);
}

bool Registry::writeInteger(const QString& keyPath, const QString& valueName, qint32 value)
{
    return writeValue(keyPath, valueName, value);
}

} // namespace kalbrin
