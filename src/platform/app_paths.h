#pragma once

#include <QString>

namespace kalbrin {

// The program's folders. The program folder P holds the executable and its data files; its
// parent Q holds Temp, Log, UpLoad, DB, LIB and the action log; Q's parent R holds UpLoad.Ini.
// Every path ends with "/".
struct AppPaths {
    QString programDir;     // P
    QString parentDir;      // Q
    QString grandparentDir; // R
    QString executablePath; // P + the executable's file name

    // From the executable's absolute path.
    static AppPaths fromExecutable(const QString& executablePath);
    // From a program folder (tests make the tree in a temporary folder).
    static AppPaths fromProgramDir(const QString& programDir,
                                   const QString& executableName = QStringLiteral("Kalbrin"));
};

// The paths in force for this run; set once in main() or by a test.
const AppPaths& appPaths();
void setAppPaths(const AppPaths& paths);

// The folder above a folder (given with or without its trailing "/"), ending with "/"; the root
// stays the root.
QString ParentFolder(const QString& dirWithSlash);

// The path with a "/" appended when it is not empty and does not end with one.
QString IncludeTrailingSlash(const QString& path);

} // namespace kalbrin
