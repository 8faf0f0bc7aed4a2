#pragma once

#include <QString>
#include <QStringList>

namespace kalbrin {

// The program's version in four parts, from the page data module's version reader (from the
// build's version before the module exists).
struct ProgramVersionParts {
    int major, minor, release, build;
};
ProgramVersionParts ProgramVersion();
// "%d.%.02d" of the major and minor parts ("1.00").
QString ProgramVersionText();
// "%.3d%.4d" of the release and build parts ("1141221").
QString ProgramVersionDate();

} // namespace kalbrin
