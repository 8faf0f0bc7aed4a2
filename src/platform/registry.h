#pragma once

#include <QString>

#include <optional>

namespace kalbrin {

// The current user's registry below "Software\Zemtra", kept in one INI file of the user's
// configuration folder (organisation "Zemtra"). A key path such as "Software\Zemtra\Qel"
// names the section "Qel"; "\" and "/" both separate levels, and key paths and value names are
// compared without regard to case, as the registry does. Keys outside "Software\Zemtra" do not
// exist here: reading them gives nothing and writing them fails.
class Registry {
public:
    // The INI file in use; tests point it at a temporary file (empty: back to the default).
    static QString fileName();
    static void setFileName(const QString& iniFile);

    // The text value, or nothing when the key or the value is missing.
    static std::optional<QString> readString(const QString& keyPath, const QString& valueName);
    // A value read as a 32-bit number; nothing when missing or not a number.
    static std::optional<qint32> readInteger(const QString& keyPath, const QString& valueName);
    // Writes a text value, keeping the stored spelling of an existing key and value name.
    // False when the key is outside "Software\Zemtra" or the file cannot be written.
    static bool writeString(const QString& keyPath, const QString& valueName, const QString& value);
    static bool writeInteger(const QString& keyPath, const QString& valueName, qint32 value);
};

} // namespace kalbrin
