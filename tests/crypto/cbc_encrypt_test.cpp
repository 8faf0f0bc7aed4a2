/*
 * Checks TCBCEncrypt, which encrypts and decrypts strings, streams and files under a password and
 * keeps the outcome in result(). PW has to be set before a run, and a run's outcome is then read
 * or saved from the same object. Output is compared byte for byte with files from an independent
 * generator, and failures are compared by their message. The later tests cover what a failed run
 * leaves behind, stream positions, file permissions and the dialogs, whose answers ScriptedUi
 * supplies.
 */
#include "crypto/cbc_encrypt.h"

#include "crypto/crypto_errors.h"
#include "oracle.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;

using test::errorOf;

namespace {

// The stored .cbc files depend on this text, so changing it means writing them anew. The
// wrong-password test differs from it in the last digit only.
const QByteArray kPassword = "512345678";

// Each call uses a new object, so no earlier result or setting can affect the bytes.
QByteArray encrypt(const QByteArray& plain, const QByteArray& password = kPassword)
{
    TCBCEncrypt cbc;
    cbc.PW = password;
    cbc.EncryptByString(plain);
    return cbc.result();
}

// Returns the first n bytes of one text, which must hold at least the 300 that the largest caller
// asks for, since first() does not check the length.
QByteArray plainOf(qsizetype n)
{
    return test::readFile(test::dataPath(QStringLiteral("crypto/declaration.txt"))).first(n);
}

} // namespace

TEST(CBCEncrypt, SizesAndPaddingMatchTheIndependentWriter)
{
    // The format is deterministic, so our output must be the generator's byte for byte:
    // 48 bytes -> 64 (k = 8); 56 -> 80 (sixteen pad bytes 0x16); 62 -> 80 (ten pad bytes 0x10).
    for (const auto& [n, name] : {std::pair{48, "plain48.cbc"}, {56, "plain56.cbc"}, {62, "plain62.cbc"}}) {
        // The pad byte writes its decimal count as hex digits: ten is 0x10 and not 0x0A.
        const QByteArray expected = test::readFile(test::dataPath(QStringLiteral("crypto/") + QLatin1String(name)));
        EXPECT_EQ(encrypt(plainOf(n)), expected) << name;
    }
    // Eight bytes of CRC text follow the data before padding. 48 + 8 = 56 needs 8 more to reach
    // 64; 56 + 8 = 64 is already whole blocks, so a full block of 16 is added and gives 80.
    EXPECT_EQ(encrypt(plainOf(48)).size(), 64);
    EXPECT_EQ(encrypt(plainOf(56)).size(), 80);
}

TEST(CBCEncrypt, RoundTripAndDeterminism)
{
    const QByteArray plain = test::randomBytes(1000, 3);
    const QByteArray cipher = encrypt(plain);
    EXPECT_EQ(cipher, encrypt(plain));
    QByteArray changed = plain;
    // Byte 900 lies in block 56, counted from 0. With a fixed vector, CBC would leave the first
    // cipher block the same, so a different one shows that the vector depends on the later data.
    changed[900] = static_cast<char>(changed[900] ^ 1);
    EXPECT_NE(encrypt(changed).first(16), cipher.first(16)); // the vector covers every block but the first

    TCBCEncrypt cbc;
    cbc.PW = kPassword;
    cbc.DecryptByString(cipher);
    EXPECT_EQ(cbc.result(), plain);
    EXPECT_EQ(cbc.getString(), plain);
}

TEST(CBCEncrypt, ErrorsCarryTheFormatsTexts)
{
    TCBCEncrypt cbc;
    cbc.PW = kPassword;
    const QByteArray cipher = encrypt(plainOf(200));
    // 47 bytes is one below the least that can be encrypted.
    EXPECT_EQ(errorOf([&] { cbc.EncryptByString(plainOf(47)); }), "Data is not enough!!");
    EXPECT_EQ(errorOf([&] { cbc.DecryptByString(QByteArray(32, 'x')); }),
              "Encry Data is not enough!!At least 48 bytes !!");
    // 50 bytes pass the minimum of 48 but are not whole blocks of 16. The empty text is whole
    // blocks but too short, so it gets the other message.
    EXPECT_EQ(errorOf([&] { cbc.DecryptByString(QByteArray(50, 'x')); }), "Encry Data length error!!");
    EXPECT_EQ(errorOf([&] { cbc.DecryptByString(QByteArray()); }), "Encry Data is not enough!!At least 48 bytes !!");

    QByteArray swapped = cipher;
    // Exchanging the second and third blocks keeps the length and the first block, so only the
    // check of the decrypted content can notice.
    swapped.replace(16, 16, cipher.sliced(32, 16));
    swapped.replace(32, 16, cipher.sliced(16, 16));
    EXPECT_EQ(errorOf([&] { cbc.DecryptByString(swapped); }), "Password or Data is error!!");

    TCBCEncrypt wrong;
    wrong.PW = "512345679";
    EXPECT_EQ(errorOf([&] { wrong.DecryptByString(cipher); }), "Password or Data is error!!");

    TCBCEncrypt shortPw;
    shortPw.PW = "1234567";
    EXPECT_EQ(errorOf([&] { shortPw.EncryptByString(plainOf(48)); }), "Password of length must At least 8 !!");
    EXPECT_EQ(errorOf([&] { shortPw.DecryptByString(cipher); }), "Password of length must At least 8 !!");
}

TEST(CBCEncrypt, PadCountAbove16IsRejected)
{
    // Written by the independent generator: 36 data bytes, their CRC text and 20 bytes ending in
    // 0x20. Taking the count 20 would "find" the CRC; only 1 to 16 can have been written.
    TCBCEncrypt cbc;
    // 36 + 8 + 20 = 64 bytes, so the file passes both length checks and the pad count alone
    // decides.
    cbc.PW = kPassword;
    EXPECT_EQ(errorOf([&] { cbc.DecryptByString(test::readFile(test::dataPath(QStringLiteral("crypto/pad20.cbc")))); }),
              "Password or Data is error!!");
    EXPECT_TRUE(cbc.result().isEmpty());
}

TEST(CBCEncrypt, AFailedRunLeavesNoEarlierResult)
{
    TCBCEncrypt cbc;
    cbc.PW = kPassword;
    cbc.DecryptByString(encrypt(plainOf(100)));
    ASSERT_EQ(cbc.result(), plainOf(100));
    // 64 bytes pass the length checks, so this run fails only after decrypting. A caller that
    // catches the error must not find the earlier text in result().
    EXPECT_NE(errorOf([&] { cbc.DecryptByString(QByteArray(64, 'x')); }), "(no error)");
    EXPECT_TRUE(cbc.result().isEmpty());
}

TEST(CBCEncrypt, StreamsAndSaving)
{
    QTemporaryDir dir;
    TCBCEncrypt cbc;
    cbc.PW = kPassword;
    QByteArray plain = plainOf(300);
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    // The position must not matter: encryption covers the stream from its start and leaves it at
    // 0.
    in.seek(10);
    cbc.EncryptByStream(in);
    EXPECT_EQ(in.pos(), 0);
    EXPECT_EQ(cbc.result(), encrypt(plain));

    QByteArray sink = "old content that is longer than nothing";
    QBuffer out(&sink);
    out.open(QIODevice::ReadWrite);
    out.seek(5);
    cbc.SaveToStream(out);
    EXPECT_EQ(out.pos(), 0);
    // The result is 300 + 8 + 12 = 320 bytes, written from the start although the position was 5,
    // and so it covers the old text.
    EXPECT_EQ(sink.first(cbc.result().size()), cbc.result());

    const QString path = dir.filePath(QStringLiteral("out.cbc"));
    cbc.SaveToFile(path);
    EXPECT_EQ(test::readFile(path), cbc.result());
    EXPECT_EQ(cbc.getOutputFileName(), path);
    // The saved file must not be readable by the group or by others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    cbc.DecryptByFile(path);
    EXPECT_EQ(cbc.result(), plain);
    cbc.EncryptByFile(test::dataPath(QStringLiteral("crypto/declaration.txt")));
    EXPECT_EQ(cbc.getInputFileName(), test::dataPath(QStringLiteral("crypto/declaration.txt")));
    EXPECT_EQ(cbc.result(), test::readFile(test::dataPath(QStringLiteral("crypto/declaration.cbc"))));

    EXPECT_THROW(cbc.DecryptByFile(dir.filePath(QStringLiteral("missing"))), EFOpenError);
    // The result is emptied even when the source can't be opened, so the text from the previous
    // run is gone.
    EXPECT_TRUE(cbc.result().isEmpty());
    EXPECT_THROW(cbc.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/x"))), EFCreateError);
}

TEST(CBCEncrypt, FileNamesAndDialogs)
{
    QTemporaryDir dir;
    const QString cipherPath = dir.filePath(QStringLiteral("a.cbc"));
    test::writeFile(cipherPath, encrypt(plainOf(100)));
    // Records each dialog shown and answers from its queues; with no answer queued, a dialog
    // counts as cancelled.
    ScriptedUi ui;
    TCBCEncrypt cbc;
    cbc.PW = kPassword;

    // Without UseDialog an empty name is an error at once, and no dialog is asked.
    EXPECT_EQ(errorOf([&] { cbc.DecryptByFile(QString()); }), "File Name is Empty!!");
    EXPECT_EQ(errorOf([&] { cbc.EncryptByFile(QString()); }), "File Name is Empty!!");
    EXPECT_EQ(errorOf([&] { cbc.SaveToFile(QString()); }), "File Name is Empty!!");

    cbc.UseDialog = true;
    // A cancelled open dialog keeps the path given when decrypting ...
    cbc.DecryptByFile(cipherPath);
    EXPECT_EQ(cbc.result(), plainOf(100));
    ASSERT_EQ(ui.openDialogs.size(), 1);
    EXPECT_EQ(ui.openDialogs[0].title, QStringLiteral("請選擇來源檔案進行加/解密動作"));
    EXPECT_EQ(ui.openDialogs[0].filters, QStringList{QStringLiteral("ALL FILE (*.*)")});
    // ... and without one the name is empty.
    EXPECT_EQ(errorOf([&] { cbc.DecryptByFile(); }), "File Name is Empty!!");
    // Encrypting and saving count a cancelled dialog as the user's cancel.
    EXPECT_EQ(errorOf([&] { cbc.EncryptByFile(cipherPath); }), "User Cancel!!");

    ui.openAnswers.push_back(cipherPath);
    cbc.DecryptByFile();
    EXPECT_EQ(cbc.result(), plainOf(100));

    // Saving over an existing file asks first; Cancel is the user's cancel.
    const QString target = dir.filePath(QStringLiteral("plain.txt"));
    test::writeFile(target, "keep me");
    ui.saveAnswers.push_back(target);
    // The save dialog comes first and the overwrite question second, so each save needs one answer
    // in both queues.
    ui.boxAnswers.push_back(Ui::Cancel);
    EXPECT_EQ(errorOf([&] { cbc.SaveToFile(); }), "User Cancel!!");
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, QStringLiteral("檔案已存在,  請問您確定要覆蓋嗎?"));
    EXPECT_EQ(ui.saveDialogs.last().title, QStringLiteral("加/解密結果存檔"));
    EXPECT_EQ(test::readFile(target), QByteArray("keep me"));
    ui.saveAnswers.push_back(target);
    ui.boxAnswers.push_back(Ui::Ok);
    // The cancelled save kept the result, so it can be saved again without another run.
    cbc.SaveToFile();
    EXPECT_EQ(test::readFile(target), plainOf(100));

    cbc.DialogTitle = QStringLiteral("Own title");
    // The filter is a name and its masks divided by "|", with ";" between masks; the dialog gets
    // it as "name (mask mask)". Decrypting still works here, because the cancelled dialog keeps
    // the given path.
    cbc.DialogFilter = QStringLiteral("A01 files|*.A01;*.a01");
    cbc.DecryptByFile(cipherPath);
    EXPECT_EQ(ui.openDialogs.last().title, QStringLiteral("Own title"));
    EXPECT_EQ(ui.openDialogs.last().filters, QStringList{QStringLiteral("A01 files (*.A01 *.a01)")});
}
