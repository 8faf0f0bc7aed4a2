#pragma once

#include <QString>

namespace kalbrin {

// A lock that every running copy of the program holds shared on one file while it uses what the
// lock guards; a copy that can hold it alone knows that no other copy does. A start that hands
// over to another program passes its hold on (passOn: the program, and whatever it starts in
// turn, inherit the descriptor), and a copy that finds such an inherited hold on the same file
// takes it as its own, so the hold never lapses between the two starts of one hand-off. Without
// the file (a folder that cannot be written) there is no lock, and every copy counts as alone.
class SharedUseLock {
public:
    explicit SharedUseLock(const QString& path);
    ~SharedUseLock();
    SharedUseLock(const SharedUseLock&) = delete;
    SharedUseLock& operator=(const SharedUseLock&) = delete;

    // Holds the lock alone when no other copy holds it; never waits.
    bool tryAlone();
    // Holds the lock shared, waiting while another copy holds it alone.
    void share();
    // The programs started from now on inherit the hold.
    void passOn();

private:
    int fd_ = -1;
};

// An exclusive lock on a file (made when missing) while it lives, waited for; for steps that two
// copies of the program must not take at the same time. Without the file there is no lock.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const QString& path);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace kalbrin
