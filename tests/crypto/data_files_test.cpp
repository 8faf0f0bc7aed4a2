// The program's own data files as the build makes them (their staged copies are the program's
// once it runs).

#include "crypto/encrypt.h"

#include "kalbrin/build_settings.h"
#include "support/test_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;

// Decrypts each built file twice, with TEncrypt and with a separate Python script, and compares
// both results with the CSV source. A mistake shared by writing and reading in the program would
// still show up in the script.
TEST(DataFiles, BuiltFilesDecryptToTheirSources)
{
    QTemporaryDir dir;
    for (const char* name : {"a01", "TaxAdd"}) {
        SCOPED_TRACE(name);
        const QString built = test::builtDataFile(QLatin1String(name) + QStringLiteral(".dat"));
        const QByteArray source =
            test::readFile(QStringLiteral(KALBRIN_SOURCE_DIR "/resources/") + QLatin1String(name) + u".csv"_qs);

        TEncrypt e;
        e.Tax = TTaxType::Ruj;
        e.PW = QString::fromUtf8(settings::DataFilePasswordSetting);
        e.FileSource = built;
        // The output goes to the temporary directory, so the built file is only read. Both rounds
        // reuse the same two output names.
        e.FileDestination = dir.filePath(QStringLiteral("ours"));
        e.Decrypt();
        EXPECT_EQ(test::readFile(e.FileDestination), source);

        // The independent reader agrees.
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral(KALBRIN_TEST_FIXTURES_DIR "/data_files.py"), QStringLiteral("--settings"),
                 QStringLiteral(KALBRIN_BINARY_DIR "/generated/kalbrin/build_settings.h"), QStringLiteral("decrypt"),
                 built, dir.filePath(QStringLiteral("theirs")), QStringLiteral("Ruj"),
                 QString::fromUtf8(settings::DataFilePasswordSetting)});
        ASSERT_TRUE(p.waitForFinished(60000));
        // Checked before reading the output: if the script failed in the second round, the first
        // round's result would still be lying there.
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(test::readFile(dir.filePath(QStringLiteral("theirs"))), source);
    }
}
