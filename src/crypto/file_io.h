#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace kalbrin {

// Whole content of a file (EFOpenError when it cannot be opened or read).
QByteArray ReadWholeFile(const QString& path);
// Creates or replaces the file with exactly these bytes, readable by the owner only, through a
// temporary file so that a failure leaves no partly written file (EFCreateError).
void WriteWholeFile(const QString& path, const QByteArray& bytes);
// Whole content of a device from its first byte (EStreamError "Stream read error").
QByteArray ReadWholeStream(QIODevice& stream);
// Writes every byte at the device's position (EStreamError "Stream write error").
void WriteAllToStream(QIODevice& stream, const QByteArray& bytes);

} // namespace kalbrin
