#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kalbrin {

// A settings file of "[section]" and "key=value" lines, read and written one key at a time the way
// the program's settings files have always been handled:
// - sections and keys are found whatever their case; the first of a repeated section or key counts;
// - a value is read without the blanks around it and without one pair of enclosing double or single
//   quotes; it is written as it is given ("key=value");
// - a write changes only the line of its key (or adds one), and keeps every other byte of the file;
// - the file is in code page 950; lines it adds end in CR LF; it is written whole through a
//   temporary file, so a failed write leaves the old file as it was.
// The file is looked up in its folder whatever the case of its name and made under the name given.
// A settings file is a few hundred bytes: one larger than kMaxFileSize is refused unread, reading or
// writing, with FileTooLargeError (text_files.h).
class TProfileIni {
public:
    static constexpr qint64 kMaxFileSize = qint64(1) << 20;

    TProfileIni(const QString& folder, const QString& fileName);

    // The file in use: the existing file whose name matches, else the folder and the name given.
    QString FileName() const;

    // A missing file, section or key gives the default.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // A value written as QuoteValue wrote it comes back as it was: the enclosing double quotes go
    // and every doubled double quote inside becomes one. Any other value is read as it stands
    // (blanks around it dropped).
    QString ReadQuotedString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The text in double quotes, each double quote inside doubled.
    static QString QuoteValue(const QString& text);
    // A value that is not a decimal integer gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // The keys of the section in file order (empty when the section is missing).
    QStringList ReadSection(const QString& section) const;
    // True when the section holds at least one key.
    bool SectionExists(const QString& section) const;

    // Raises Exception when the file cannot be written; the old file then stays whole.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

private:
    QByteArray readBytes() const;
    // The text of the key's line, if the file has one.
    std::optional<QString> readLine(const QString& section, const QString& key) const;

    QString folder_;
    QString fileName_;
};

} // namespace kalbrin
