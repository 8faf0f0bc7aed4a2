#pragma once

#include <QString>

namespace kalbrin {

// The upload settings file in R, the folder above the program's parent. Found whatever the case
// of its name ("Upload.Ini" is the same file).
inline constexpr char16_t UploadIniName[] = u"UpLoad.Ini";

// Filled once by LoadUploadSettings, when the upload data module is created.
extern QString UploadIniDir; // ends with "/"
extern bool UploadDebug;     // [DEBUG] DEBUG = 1
extern QString UploadProxyIP;
extern QString UploadProxyPort;
extern QString UploadSslIP;
extern QString SSLFirstUploadProg;
extern QString SSLFirstUploadBProg;
extern QString SSLFirstUploadCProg;
extern QString SSLSecondUploadProg;
extern QString RegTaxUpLoadProg;
extern QString BHUpLoadProg;

// Reads every key of the settings file; a missing file or key gives its default (empty, 0).
// When the folder cannot be worked out, shows the error box and goes on with the defaults.
void LoadUploadSettings();

} // namespace kalbrin
