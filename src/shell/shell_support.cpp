/*
 * Supplies the program's version as four numbers and formats them in pairs: major with minor as
 * the version, release with build as its date.
 */
#include "shell/shell_support.h"

#include "checks/page_data_module.h"
#include "kalbrin/build_settings.h"
#include "platform/delphi_text.h"

namespace kalbrin {

ProgramVersionParts ProgramVersion()
{
    if (dmAllPages) {
        const TVersionControl& v = dmAllPages->VersionControl1;
        return {v.FileVersionMajor(), v.FileVersionMinor(), v.FileVersionRelease(), v.FileVersionBuild()};
    }
    return {settings::VersionMajor, settings::VersionMinor, settings::VersionRelease, settings::VersionBuild};
}

QString ProgramVersionText()
{
    const ProgramVersionParts v = ProgramVersion();
    return DelphiFormat(u"%d.%.02d", {qint64(v.major), qint64(v.minor)});
}

QString ProgramVersionDate()
{
    const ProgramVersionParts v = ProgramVersion();
    // Release 114 and build 305 give 1140305, because the build is padded to four digits.
    return DelphiFormat(u"%.3d%.4d", {qint64(v.release), qint64(v.build)});
}

} // namespace kalbrin
