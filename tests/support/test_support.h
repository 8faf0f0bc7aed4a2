#pragma once

#include "platform/app_paths.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace kalbrin::test {

// True in a build with the thread checker (the tsan preset). A forked child of a process with
// threads may not start threads of its own under it, so the tests whose child does are skipped
// there, and only there.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KALBRIN_THREAD_CHECKED
#endif
#endif
#if defined(KALBRIN_THREAD_CHECKED) || defined(__SANITIZE_THREAD__)
inline constexpr bool ThreadChecked = true;
#else
inline constexpr bool ThreadChecked = false;
#endif

// Path of a file below tests/data.
QString dataPath(const QString& relative);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// A program tree R/Qel/A01 in a temporary folder, installed as the run's AppPaths while it lives.
class ProgramTree {
public:
    ProgramTree();
    ~ProgramTree();
    const AppPaths& paths() const { return paths_; }
    QString root() const { return dir_.path() + QStringLiteral("/"); }

private:
    QTemporaryDir dir_;
    AppPaths paths_;
    AppPaths previous_;
};

// The proxy variables of the environment unset while it lives, and put back afterwards.
class ProxyEnvironment {
public:
    ProxyEnvironment();
    ~ProxyEnvironment();
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    QList<QByteArray> saved_;
};

// Every file left anywhere below a folder, hidden ones included.
QStringList filesBelow(const QString& dir);

// Writes a generated declaration of that many detail lines (bench/gen_declaration.py, every
// badEvery-th card with zero shares when badEvery is above 0); gives the script's error output
// when it fails, an empty text when it wrote the file.
QString generateDeclaration(const QString& file, int lines, int badEvery = 0);

// What a body run in a child process of its own gave, and how far the child's resident memory
// grew above where it stood when the body began.
struct ChildRun {
    bool finished = false; // the body returned (it did not die, and raised nothing)
    QString result;        // what it returned, or what stopped it
    qint64 growthKiB = -1;
};
// Runs body in a forked child, for inputs that must be refused at little cost: the child's peak
// resident memory is read from the system, and the child's address space is capped (where the
// sanitizers allow) so that a fault that comes back takes no more than a gigabyte from the machine.
ChildRun runInChild(const std::function<QString()>& body);
// A limit on the size of any file the process writes, while it lives: writes beyond it fail (and
// raise no signal), even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// A file of that many bytes that takes no room on the disk (it reads as zeros).
void writeSparseFile(const QString& path, qint64 size);

// A data file of the program (a01.dat, TaxAdd.dat) as the build made it. The staged copies are the
// program's own once it has run (it records its version in a01.dat), so tests never read them.
QString builtDataFile(const QString& name);

// True when the tests run as root (some access tests cannot fail then).
bool runningAsRoot();

// The processors the calling thread may run on, in order.
std::vector<int> allowedProcessors();
// Runs work in a thread of its own whose affinity mask holds only the first n of them, as taskset
// narrows a program's; false (and work not run) when there are fewer or the mask cannot be set.
bool runOnProcessors(size_t n, const std::function<void()>& work);
// The threads the process has now.
int threadCount();

// Keeps a file or folder from being changed while it lives, by root as well: the file system's
// immutable flag as root (nothing may be written to it, renamed or removed, nor, for a folder,
// added to it or removed from it), the write permissions taken away otherwise. ok() is false when
// that could not be done here (a file system without the flag).
class WriteProtected {
public:
    explicit WriteProtected(const QString& path);
    ~WriteProtected();
    WriteProtected(const WriteProtected&) = delete;
    WriteProtected& operator=(const WriteProtected&) = delete;
    bool ok() const { return ok_; }

private:
    QString path_;
    bool immutable_ = false;
    bool ok_ = false;
    unsigned mode_ = 0;
};

} // namespace kalbrin::test
