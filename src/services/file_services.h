#pragma once

#include <QString>
#include <QStringList>

namespace kalbrin {

// The user's upload folder (registry value "VUploadPath", by default UpLoad below the parent
// of the program folder), created when missing, ending with "/". Raises when it cannot be made.
QString GetUploadPath();
// A path in the folder Temp below the program folder: prefix + a decimal number. The file is
// not created, but no file of that name exists when the path is returned. Raises for a prefix
// that holds a folder separator.
QString MakeTempFileName(const QString& prefix);
// The system's temporary folder, ending with "/".
QString GetWinTempPath();
// The path with a trailing "/"; an empty path stays empty.
QString AddBackslash(const QString& path);
// Makes the folder and its missing parents; failures are ignored.
void CreateDirTree(const QString& path);
// Makes one folder (two tries); a failure shows the catalogue message TAXE0101.
void EnsureDir(const QString& path);
// EnsureDir for every level of the path.
void ForceDirPath(const QString& path);
// Deletes the folder's files that match the mask (failures show TAXE0102 and the deletion
// goes on); with "*.*" also the folder itself. Sub-folders are never entered and symbolic
// links are removed as links.
void DeleteDirTree(const QString& folder, const QString& fileMask);
// True when the file existed and was deleted.
bool ClearAndDeleteFile(const QString& fileName);
void ClearReadOnly(const QString& fileName);

// 0 a file and a sub-folder can be made and removed in the folder (given with a trailing
// "/"); -1 only the file; -2 only the sub-folder; -3 neither; -4 the folder does not exist.
int FolderAccessTest(const QString& folder);
// 0 both can be made and removed in the folder; -1 the file cannot be made but the sub-folder
// can; -99 the sub-folder cannot be made or removed; -4 the folder does not exist.
int CheckDirWritable(const QString& folder);
// 0 the file opens for reading and writing; -1 for reading only; -2 not for reading; -3 missing.
int FileAccessTest(const QString& fileName);
// FileAccessTest, showing the matching error box (after the short name) unless silent.
int CheckFileAccess(const QString& shortName, const QString& fileName, bool silent);

// True when the file is valid UTF-8 and starts with the byte-order mark EF BB BF.
bool HasUtf8Bom(const QString& fileName);
// True when the declaration's first record starts with the business number.
bool CheckMediaFileBAN(const QString& fileName, const QString& ban);
// CheckMediaFileBAN as the file's start tells it without the rest, which only says whether the
// whole file reads as UTF-8: asText is the answer when it does, asAnsi when it does not, and
// notText is set when the start already shows that it does not. A start that cannot tell (a first
// line longer than the first block) has the whole file read: both answers are then the one.
struct MediaFileBanAnswers {
    bool asText = false;
    bool asAnsi = false;
    bool notText = false;
};
MediaFileBanAnswers CheckMediaFileBANFromStart(const QString& fileName, const QString& ban);
// Keeps the lines up to and including the first whose second "|" field is the key; returns
// the number of lines minus that line's index (the number of lines when none matches).
int TruncateAfterKey(const QString& fileName, const QString& key);
// Parts of a path: 1 the name before its first ".", 2 the text after it, 3 the folder without
// trailing "/", 4 the folder and the name before its first "."; anything else the name.
QString FileNamePart(const QString& path, int mode);

// Starts a program with its arguments as they are (never through a shell); with wait,
// returns when it has ended. A failed start is not reported.
void ShellExecAndWait(const QString& program, const QStringList& arguments, bool wait);
// Running processes whose executable is the program (its name or whole path, any case).
int CountProcesses(const QString& programPath);
// True when a 32-bit build runs on a 64-bit system.
bool IsWow64();

} // namespace kalbrin
