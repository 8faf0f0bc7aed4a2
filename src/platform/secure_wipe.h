#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace kalbrin {

// Overwrites memory in a way the compiler may not drop; for key material and plaintext copies.
void SecureWipe(void* data, std::size_t size);
// Wipes and empties the array. When other copies share its bytes only this reference is dropped
// (wiping would just wipe a fresh copy).
void WipeBytes(QByteArray& bytes);
// The same for a text (a PIN, a password, a tax registration number).
void WipeText(QString& text);

// Sets the process's core-file size limit, soft and hard, to 0: a crash or a dump asked for from
// outside writes no image of the memory, which may hold the PIN, a password or the plain
// declaration. False when the system refused.
bool DisableCoreDumps();

// Wipes the array when the scope ends, on every path.
class WipeOnExit {
public:
    explicit WipeOnExit(QByteArray& bytes) : bytes_(bytes) {}
    ~WipeOnExit() { WipeBytes(bytes_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    QByteArray& bytes_;
};

} // namespace kalbrin
