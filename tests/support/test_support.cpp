/*
 * Helpers that tests use to run work under tight conditions and to read and write their files. The
 * guard classes change something in the constructor (a limit, the environment, the run's paths, a
 * file's protection) and undo it in the destructor, so guards of one kind must end in the reverse
 * order of their making. Measurements come from /proc, and runInChild forks so that a body's
 * memory use and crashes stay out of the test process. Failures in the file helpers are raised as
 * std::runtime_error, while the processor helpers report them through their return value.
 */
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kalbrin::test {

namespace {
// ProxyEnvironment pairs its saved values with these names by index, so both of its loops rely on
// this order.
constexpr const char* kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve huge address ranges for their own bookkeeping, so runInChild must not cap
// the address space in such a build.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A "Name:   value kB" line of /proc/self/status, in KiB (-1 when missing).
qint64 statusKiB(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole name match. From "VmRSS:   5124 kB" the rest is trimmed to "5124
    // kB", and its first word gives 5124.
    const QByteArray wanted = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A pipe may take fewer bytes than offered, so the loop goes on from where the last write stopped.
// An interrupted write is repeated; any other failure drops the rest without a report.
void writeAllTo(int fd, const QByteArray& bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
    }
}
} // namespace

// The child answers through a pipe with one text, "<returned> <growth> <result>": "1 2048 done"
// means the body returned "done" and the peak rose by 2048 KiB.
ChildRun runInChild(const std::function<QString()>& body)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("no fork");
    if (pid == 0) {
        ::close(out[0]);
        if (!kSanitized) {
            const qint64 size = statusKiB("VmSize");
            // VmSize is in KiB and 1 << 20 KiB is one GiB; the factor 1024 turns the sum into
            // bytes. At 300000 KiB the cap is (300000 + 1048576) * 1024 = 1380941824 bytes.
            const rlim_t cap = rlim_t(size + (qint64(1) << 20)) * 1024;
            const rlimit limit{cap, cap};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        // The peak so far is set back to what is resident now.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        // QFile may hold the byte in its buffer until it is closed, so the peak must be reset
        // here, before the starting point is read.
        clear.close();
        const qint64 before = statusKiB("VmRSS");
        // Stays "0" when the body raises, which the parent reads as not finished.
        QByteArray reply = "0";
        QString result;
        try {
            result = body();
            reply = "1";
        } catch (const std::exception& e) {
            result = QStringLiteral("raised: ") + QString::fromUtf8(e.what());
        } catch (...) {
            result = QStringLiteral("raised something");
        }
        const qint64 peak = statusKiB("VmHWM");
        reply += ' ' + QByteArray::number(peak < 0 || before < 0 ? -1 : peak - before) + ' ' + result.toUtf8();
        // The child then leaves by _exit, so exit handlers and output buffers copied from the
        // parent do not run or flush a second time.
        writeAllTo(out[1], reply);
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray reply;
    char buffer[4096];
    // Reading ends when no write end is open, which is why the parent closed its own first. It
    // also comes before waitpid: a child with a reply larger than the pipe holds would block in
    // write while the parent waited for it.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, n);
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildRun run;
    const QList<QByteArray> parts = reply.split(' ');
    // A child killed before it answered leaves an empty reply, which splits into one part. The
    // number shown is the raw wait status, so 9 means killed by signal 9.
    if (parts.size() < 2) {
        run.result = QStringLiteral("the child died (status %1)").arg(status);
        return run;
    }
    run.finished = parts[0] == "1";
    run.growthKiB = parts[1].toLongLong();
    // The result may hold spaces itself, so it is cut out by position: for "1 2048 a b" that is 1
    // + 4 + 2 = 7, leaving "a b".
    run.result = QString::fromUtf8(reply.mid(parts[0].size() + parts[1].size() + 2));
    return run;
}

struct FileSizeLimit::Saved {
    rlimit limit{};
    void (*handler)(int) = nullptr;
};

FileSizeLimit::FileSizeLimit(qint64 bytes) : saved_(std::make_unique<Saved>())
{
    ::getrlimit(RLIMIT_FSIZE, &saved_->limit);
    // By default this signal ends the process; once ignored, a write past the limit fails with an
    // error instead.
    saved_->handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_->limit;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without special rights.
    small.rlim_cur = rlim_t(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
        throw std::runtime_error("no file size limit");
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &saved_->limit);
    // Put back after the limit, so the small limit is not in force while the old handler is
    // active.
    std::signal(SIGXFSZ, saved_->handler);
}

void writeSparseFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(size))
        throw std::runtime_error("cannot make " + path.toStdString());
}

ProxyEnvironment::ProxyEnvironment()
{
    for (const char* name : kProxyVariables) {
        saved_ << qgetenv(name);
        qunsetenv(name);
    }
}

ProxyEnvironment::~ProxyEnvironment()
{
    for (int i = 0; i < saved_.size(); ++i) {
        // An empty entry is what qgetenv gives for a variable that was not set, so the name is
        // removed rather than set to an empty text.
        if (saved_[i].isEmpty())
            qunsetenv(kProxyVariables[i]);
        else
            qputenv(kProxyVariables[i], saved_[i]);
    }
}

QString dataPath(const QString& relative)
{
    return QStringLiteral(KALBRIN_TEST_DATA_DIR "/") + relative;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

ProgramTree::ProgramTree() : previous_(appPaths())
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    const QString program = dir_.path() + QStringLiteral("/Kalbrin/Qel/A01");
    QDir().mkpath(program + QStringLiteral("/Temp"));
    for (const char* sub : {"Temp", "Log", "UpLoad", "DB", "LIB"})
        QDir().mkpath(dir_.path() + QStringLiteral("/Kalbrin/Qel/") + QLatin1String(sub));
    paths_ = AppPaths::fromProgramDir(program);
    setAppPaths(paths_);
}

ProgramTree::~ProgramTree()
{
    // Runs before the members are destroyed, so the run's paths no longer point into the temporary
    // folder when dir_ removes it.
    setAppPaths(previous_);
}

QStringList filesBelow(const QString& dir)
{
    QStringList files;
    // Without the Hidden and System filters, dot files and broken links would be passed over.
    // Linked folders are not entered.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QString generateDeclaration(const QString& file, int lines, int badEvery)
{
    QProcess gen;
    gen.start(QStringLiteral("python3"),
              {QStringLiteral(KALBRIN_SOURCE_DIR "/bench/gen_declaration.py"), file, QStringLiteral("--lines"),
               QString::number(lines), QStringLiteral("--bad-every"), QString::number(badEvery)});
    // Waits up to five minutes. A python3 that cannot be started also ends up here, and the fixed
    // prefix keeps the answer non-empty even when the script printed nothing.
    if (!gen.waitForFinished(300000) || gen.exitStatus() != QProcess::NormalExit || gen.exitCode() != 0)
        return QStringLiteral("gen_declaration.py failed: ") + QString::fromUtf8(gen.readAllStandardError());
    return {};
}

QString builtDataFile(const QString& name)
{
    return QStringLiteral(KALBRIN_DATA_FILES_DIR "/") + name;
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

std::vector<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // An empty list means the mask could not be read; runOnProcessors then refuses any n above 0.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

bool runOnProcessors(size_t n, const std::function<void()>& work)
{
    const std::vector<int> cpus = allowedProcessors();
    if (cpus.size() < n)
        return false;
    bool ran = false;
    // Affinity belongs to a thread, so the caller's mask stays as it was, while threads started by
    // work inherit the narrow one. With processors 2, 3 and 6 allowed and n = 2, the mask holds 2
    // and 3. An exception leaving work would end the program, as it cannot cross the thread.
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t i = 0; i < n; ++i)
            CPU_SET(cpus[i], &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            return;
        work();
        ran = true;
    }).join();
    return ran;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

namespace {

// Sets or clears the immutable flag; false when the file system has none.
bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The present flags are read first, so that only the immutable bit changes and the file's
    // other attributes are kept.
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

WriteProtected::WriteProtected(const QString& path) : path_(path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    mode_ = st.st_mode & 07777;
    // Root is not held back by permission bits, hence the flag. For other users the three write
    // bits go: 0644 becomes 0444, and 0755 becomes 0555.
    if (runningAsRoot())
        ok_ = immutable_ = setImmutable(path, true);
    else
        ok_ = ::chmod(QFile::encodeName(path).constData(), mode_ & ~0222u) == 0;
}

WriteProtected::~WriteProtected()
{
    // Undoes only what the constructor managed to do; when it failed, neither branch touches the
    // path.
    if (immutable_)
        setImmutable(path_, false);
    else if (ok_)
        ::chmod(QFile::encodeName(path_).constData(), mode_);
}

} // namespace kalbrin::test
