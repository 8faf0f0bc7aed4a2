#pragma once

// The authors' diagnostic channel: traces to a viewer program, a daily log, and a report of every
// raised exception. All of it acts only under DebugMode, which stays off in normal use; callers
// never hand it a password, key or PIN.

#include <QString>

namespace kalbrin {

// Where a trace comes from: the source file and the routine of the call, filled in where the
// default argument is written (the compilers' builtins, which every compiler here has).
struct TraceCaller {
    const char* file;
    const char* function;
    static constexpr TraceCaller current(const char* file = __builtin_FILE(),
                                         const char* function = __builtin_FUNCTION())
    {
        return {file, function};
    }
};

// Sends "[program]unit.routine" of the caller, CR LF and the text to the trace viewer when
// DebugMode is on and DebugLevel is 0 or the channel. Starts the viewer (DebugViewerPath) when
// neither it nor its window (DebugViewerClass) is there; without a viewer the text is dropped.
void TraceText(const QString& text, int channel = 0, const TraceCaller& caller = TraceCaller::current());

// The copy-data message: the text as UTF-16 with its terminating zero, to the viewer window found
// by class and title together, then by class, then by title (an empty one takes no part). A
// window is a local socket server named after the class ("class.title" for both). True when the
// viewer answered non-zero within a short time; a viewer that does not answer drops the text.
bool SendCopyData(const QString& text, const QString& windowClass, const QString& windowTitle);

// Under DebugMode appends a time-stamped entry to LogDir + SysID + "-" + yyyymmdd + ".log"; a new
// file starts with the OS line. An empty LogDir writes nothing. Raises when the file cannot be
// written.
void AppendDailyLog(const QString& text);

// The caller's name line of a trace: "[" + the program's file name without extension + "]" +
// the unit (source file name without extension) + "." + the routine's name.
QString TraceCallerLine(const TraceCaller& caller);

// Reports every kalbrin::Exception as it is raised (its message and the stack) to the daily log
// and the trace. Start-up installs it first; a test may remove it again.
void StartExceptionTracking();
void StopExceptionTracking();

} // namespace kalbrin
