#pragma once

#include <QString>

#include <exception>

namespace kalbrin {

// Told of every Exception as it is made (exception tracking sets it); null while nothing listens.
inline void (*ExceptionRaisedHook)(const QString& message) = nullptr;

// Base of every error the program raises. The message is the user-facing text.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8())
    {
        if (ExceptionRaisedHook)
            ExceptionRaisedHook(message_);
    }
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// An index outside a list. Made from the index it gives the usual "List index out of
// bounds (n)"; made from a text it carries that text.
class ListIndexError : public Exception {
public:
    using Exception::Exception;
    explicit ListIndexError(qsizetype index) : Exception(QStringLiteral("List index out of bounds (%1)").arg(index)) {}
};

// A file could not be written (a full disk, a size limit); the message names it and says why.
class FileWriteError : public Exception {
public:
    using Exception::Exception;
    FileWriteError(QString message, QString reason) : Exception(std::move(message)), reason_(std::move(reason)) {}
    // The why alone (empty when not told apart).
    const QString& reason() const noexcept { return reason_; }

private:
    QString reason_;
};

} // namespace kalbrin
