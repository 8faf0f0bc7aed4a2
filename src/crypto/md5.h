#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

class QIODevice;

namespace kalbrin {

// 16 bytes in the byte order of RFC 1321 (state words little-endian, first word first).
using MD5Digest = std::array<std::uint8_t, 16>;

// Running digest. The context is wiped when the digest is finished and when it is destroyed.
class MD5Context {
public:
    MD5Context();
    ~MD5Context();
    MD5Context(const MD5Context&) = delete;
    MD5Context& operator=(const MD5Context&) = delete;

    void update(QByteArrayView bytes);
    MD5Digest finish();

private:
    std::uint32_t state_[4];
    std::uint64_t bytes_ = 0;
    unsigned char buffer_[64];
};

// Digest of exactly these bytes (empty allowed).
MD5Digest MD5OfBytes(QByteArrayView bytes);
// Digest of the device's whole content from its first byte; the position is restored, also when a
// read fails (EStreamError "Stream read error").
MD5Digest MD5OfStream(QIODevice& stream);
// 32 lower-case hexadecimal digits.
QByteArray MD5ToHex(const MD5Digest& digest);

} // namespace kalbrin
