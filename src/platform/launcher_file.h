#pragma once

#include <QByteArray>
#include <QString>

namespace kalbrin {

// What the launcher file ("TAX.xml") tells the launcher to start again: SysInfo's ExePath (the
// program's folder) and ExeName.
struct LauncherTarget {
    QString folder;
    QString name;
};

// Reads the launcher file's bytes (UTF-8 XML). Raises Exception when they are no XML document,
// its root element is not TAXLeading, or ExePath or ExeName is empty.
LauncherTarget ReadLauncherTarget(const QByteArray& bytes);

} // namespace kalbrin
