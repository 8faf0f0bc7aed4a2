#pragma once

#include "crypto/crypto_errors.h"
#include "platform/private_files.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class QFile;

namespace kalbrin {

class PlainSink;

// File cipher of the CBC-style format: the plaintext with a CRC trailer and padding, chained block
// by block with XOR under key blocks derived from the password. It keeps the result of its last run,
// from which the caller saves it.
//
// The scheme has no block cipher and is weak; it is the format peers write, so it is kept for reading.
//
// Every run starts from an empty result, so a failed run never leaves an older plaintext behind.
// Failures raise EStreamError (crypto/crypto_errors.h) with the format's texts; a file that cannot
// be opened or created raises EFOpenError or EFCreateError.
class TCBCEncrypt {
public:
    TCBCEncrypt();
    virtual ~TCBCEncrypt();
    TCBCEncrypt(const TCBCEncrypt&) = delete;
    TCBCEncrypt& operator=(const TCBCEncrypt&) = delete;

    // The password, as bytes (callers convert text through the ANSI code page).
    QByteArray PW;
    // Ask for file names through the open and save dialogs of the Ui seam.
    bool UseDialog = false;
    QString DialogDefaultExt;
    // "Name (*.ext)|*.ext|..." pairs; empty gives "ALL FILE (*.*)".
    QString DialogFilter;
    QString DialogTitle;
    // Kept for the peers' settings; intermediate stages are never written to dump files, since
    // every one of them holds plaintext or key material.
    bool DebugMode = false;

    void EncryptByFile(const QString& path);
    void EncryptByFile();
    void DecryptByFile(const QString& path);
    void DecryptByFile();
    void EncryptByStream(QIODevice& stream);
    void DecryptByStream(QIODevice& stream);
    void EncryptByString(const QByteArray& bytes);
    void DecryptByString(const QByteArray& bytes);

    // Decrypts the file at source straight into a new file at target (owner-only access, not synced:
    // a working copy), a block of at most blockSize bytes at a time, so that neither the file nor its
    // plaintext is ever held whole; the names are used as given. The outcome is that of DecryptByFile
    // followed by writing result() to a new private file: the same texts, then FileWriteError when
    // target cannot be made or written. target is left only when all went well; result() stays empty.
    // progress, when given, lets readers follow target as it is written (PlainSink); it is not ended
    // here.
    void DecryptFileToFile(const QString& source, const QString& target, qsizetype blockSize = kStreamBlockSize,
                           privatefiles::FileProgress* progress = nullptr);
    static constexpr qsizetype kStreamBlockSize = qsizetype(1) << 20;

    // Writes the whole result to the file (created or replaced, whole or not at all, owner-only access).
    void SaveToFile(const QString& path);
    void SaveToFile();
    // Writes the whole result at the start of the stream; leaves the stream at its start.
    void SaveToStream(QIODevice& stream);

    // The result bytes.
    QByteArray getString() const { return result_; }
    const QByteArray& result() const { return result_; }
    QString getInputFileName() const { return inputFileName_; }
    QString getOutputFileName() const { return outputFileName_; }

protected:
    // The two steps every operation ends in; a derived class changes the format by overriding them.
    // Each reads the input's whole content from its first byte and sets result().
    virtual void DoEncrypt(QIODevice& input);
    virtual void DoDecrypt(QIODevice& input);

    // The streaming form of DoDecrypt: the plaintext goes to out as it is decrypted.
    virtual void DoDecryptToSink(QIODevice& input, PlainSink& out, qsizetype blockSize);

    // The CBC-style steps themselves, for derived classes that fall back to them.
    void cbcEncrypt(QIODevice& input);
    void cbcDecrypt(QIODevice& input);
    void cbcDecryptToSink(QIODevice& input, PlainSink& out, qsizetype blockSize);

    void setResult(QByteArray bytes);
    void clearResult();
    // Whole content of the input from its first byte; the position is left at the start.
    static QByteArray readWhole(QIODevice& input);

private:
    QString chooseOpenFile(const QString& proposed, bool cancelKeepsProposed);
    QString chooseSaveFile(const QString& proposed);
    void runOnFile(const QString& path, bool encrypt);
    static void openSource(QFile& file, const QString& path, bool unbuffered);
    void runStep(QIODevice& stream, bool encrypt);

    QByteArray result_;
    QString inputFileName_;
    QString outputFileName_;
};

} // namespace kalbrin
