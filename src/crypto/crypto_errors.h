#pragma once

#include "platform/exception.h"

namespace kalbrin {

// A stream or file step of the cipher components failed; the file formats raise their own
// failures ("Password or Data is error!!", "密碼錯誤，解密失敗！" ...) as this kind too.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A file could not be opened for reading.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A file could not be created or written. reason is the system's word for why ("No space left on
// device"), where there is one.
class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(QString message, QString reason = {})
        : EStreamError(std::move(message)), reason_(std::move(reason))
    {
    }
    const QString& reason() const noexcept { return reason_; }

private:
    QString reason_;
};

// The block cipher was given a ciphertext it cannot take (length or padding).
class EAESError : public Exception {
public:
    using Exception::Exception;
};

// Base64 text that does not decode.
class EBase64Error : public Exception {
public:
    using Exception::Exception;
};

} // namespace kalbrin
