#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace kalbrin {

// The action log: "ActionQK.Log" in the parent of the program folder, one time-stamped line
// per action, code page 950, lines ending in CR LF. The program does not run without it.

// The number of lines the log keeps at start-up (the newest ones).
inline constexpr int ActionLogKeptLines = 1000;
// The most bytes of them it keeps: a log of a few very long lines is cut to that size too.
inline constexpr qsizetype ActionLogKeptBytes = 1024 * 1024;

// The clock of the time stamps (empty: the local time). Tests fix it.
void SetActionLogClock(std::function<QDateTime()> clock);
// How the program ends when its log cannot be used (empty: the process exits). Tests record it.
void SetHaltHandler(std::function<void(int exitCode)> handler);
// Ends the program. A stop asked for while one is under way (the last log line failing
// during the stop itself) is ignored, so the stop runs once.
void HaltProgram(int exitCode);

QString ActionLogFileName();
// The line as written, without its CR LF: time stamp, program file name, blank, the text with
// control characters turned into blanks.
QString ActionLogLine(const QString& text);
// Appends one line. Ends the program when an existing log cannot be read and written, or when
// no log exists and none can be made in its folder (after the folder-access box).
void WriteActionLog(const QString& text);
// Cuts the log to its newest lines at start-up. Ends the program, after an error box, when the
// log exists but cannot be read and written.
void TrimActionLog();

} // namespace kalbrin
