#include "checks/byte_line_reader.h"
#include "checks/definition_check.h"
#include "checks/error_list.h"
#include "checks/field_separator.h"
#include "checks/page_data_module.h"
#include "checks/page_rules.h"
#include "checks/verify_pipeline.h"
#include "crypto/aes_encrypt.h"
#include "platform/exception.h"
#include "platform/private_files.h"
#include "records/struct_record.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kalbrin;

namespace {

using kalbrin::test::filesBelow;

const char* kindName(VerifyResult r)
{
    switch (r) {
    case VerifyResult::Cancelled:
        return "Cancelled";
    case VerifyResult::DecryptFailed:
        return "DecryptFailed";
    case VerifyResult::ByteOrderMark:
        return "ByteOrderMark";
    case VerifyResult::FormatErrors:
        return "FormatErrors";
    case VerifyResult::NoData:
        return "NoData";
    case VerifyResult::WrongYear:
        return "WrongYear";
    case VerifyResult::FatalErrors:
        return "FatalErrors";
    case VerifyResult::RuleErrors:
        return "RuleErrors";
    case VerifyResult::Clean:
        return "Clean";
    }
    return "?";
}

int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The tax registration number the encrypted fixtures were written with.
constexpr char kTaxNumber[] = "512345678";

VerifyHooks taxNumber(const QString& number)
{
    VerifyHooks hooks;
    hooks.askTaxRegistrationNumber = [number]() -> std::optional<QString> { return number; };
    return hooks;
}

class VerifyPipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        definitions = LoadFormatDefinition(QStringLiteral("QEL_DEF_114"));
        ASSERT_TRUE(definitions);
    }

    // Copies a declaration where the user keeps it and runs the pipeline over it.
    VerifyOutcome run(const QString& fileName, const QByteArray& bytes, VerifyPipeline& pipeline,
                      const VerifyHooks& hooks = {})
    {
        const QString picked = user.filePath(fileName);
        test::writeFile(picked, bytes);
        VerifyOutcome out = pipeline.Run(picked, definitions.get(), hooks);
        EXPECT_EQ(test::readFile(picked), bytes) << "the user's file must stay as it was";
        return out;
    }

    QString temp() const { return tree.paths().programDir + QStringLiteral("Temp"); }

    test::ProgramTree tree;
    QTemporaryDir user;
    std::unique_ptr<QJsonObject> definitions;
    TdmAllPages pages;
    TQEL_PAGE120 checker;
    TError errors;
};

TEST_F(VerifyPipelineTest, GoldenFixtures)
{
    const QDir root(test::dataPath(QStringLiteral("pagechecks")));
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        SCOPED_TRACE(name.toStdString());
        const QDir dir(root.filePath(name));
        if (!dir.exists(QStringLiteral("kind.txt")))
            continue;
        const QStringList kind =
            QString::fromUtf8(test::readFile(dir.filePath(QStringLiteral("kind.txt")))).trimmed().split(u' ');
        const QString declaration = dir.entryList({QStringLiteral("*.A01")}).value(0);
        const QByteArray bytes = test::readFile(dir.filePath(declaration));
        int loads = 0;
        VerifyHooks hooks = taxNumber(QString::fromLatin1(kTaxNumber));
        hooks.loadingStarts = [&loads] { ++loads; };
        hooks.loadingEnds = [&loads] { --loads; };
        {
            VerifyPipeline pipeline(pages, checker, errors);
            const VerifyOutcome out = run(declaration, bytes, pipeline, hooks);
            EXPECT_STREQ(kindName(out.result), kind.value(0).toUtf8().constData());
            EXPECT_EQ(out.text, QString::fromUtf8(test::readFile(dir.filePath(QStringLiteral("expected.txt")))));
            EXPECT_EQ(out.count, kind.value(1).toInt());
            EXPECT_EQ(loads, 0);
            EXPECT_EQ(pages.srPage12C2()->Count(), 0) << "layouts are cleared when the run ends";
            if (out.result == VerifyResult::Clean) {
                EXPECT_EQ(test::readFile(pipeline.UploadCopy()), bytes);
                EXPECT_EQ(modeOf(pipeline.UploadCopy()), 0600);
                EXPECT_EQ(modeOf(QFileInfo(pipeline.UploadCopy()).path()), 0700);
                EXPECT_EQ(out.dataYear, QStringLiteral("114"));
                EXPECT_EQ(out.detailCountText, QStringLiteral("5"));
                EXPECT_EQ(out.ban, QStringLiteral("10000004"));
            } else {
                EXPECT_EQ(filesBelow(temp()), QStringList());
            }
        }
        EXPECT_EQ(filesBelow(temp()), QStringList());
    }
}

// The outcome and its texts do not depend on the form in which the declaration arrives.
TEST_F(VerifyPipelineTest, EncryptedFormsGiveThePlainOutcome)
{
    const QDir root(test::dataPath(QStringLiteral("pagechecks")));
    int forms = 0;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!QFile::exists(root.filePath(name + QStringLiteral("/kind.txt"))))
            continue;
        const QString expected =
            QString::fromUtf8(test::readFile(root.filePath(name + QStringLiteral("/expected.txt"))));
        for (const QString& form : {QStringLiteral("aes"), QStringLiteral("cbc")}) {
            const QDir dir(root.filePath(name + u'/' + form));
            if (!dir.exists())
                continue;
            SCOPED_TRACE((name + u'/' + form).toStdString());
            const QString declaration = dir.entryList({QStringLiteral("*.A01")}).value(0);
            const QByteArray bytes = test::readFile(dir.filePath(declaration));
            VerifyPipeline pipeline(pages, checker, errors);
            VerifyOutcome plainRun;
            {
                VerifyPipeline plain(pages, checker, errors);
                plainRun = run(declaration, test::readFile(root.filePath(name + u'/' + declaration)), plain);
            }
            const VerifyOutcome out = run(declaration, bytes, pipeline, taxNumber(QString::fromLatin1(kTaxNumber)));
            EXPECT_EQ(out.result, plainRun.result);
            EXPECT_EQ(out.text, expected);
            EXPECT_EQ(out.count, plainRun.count);
            EXPECT_EQ(out.boxText, plainRun.boxText);
            if (out.result == VerifyResult::Clean) {
                EXPECT_EQ(test::readFile(pipeline.UploadCopy()),
                          test::readFile(root.filePath(name + u'/' + declaration)));
            }

            const VerifyOutcome wrong = run(declaration, bytes, pipeline, taxNumber(QStringLiteral("512345679")));
            EXPECT_EQ(wrong.result, VerifyResult::DecryptFailed);
            EXPECT_EQ(wrong.text, QStringLiteral("A01檔讀檔失敗！"));
            EXPECT_EQ(filesBelow(temp()), QStringList());
            ++forms;
        }
    }
    EXPECT_GT(forms, 0);
}

// A declaration of many blocks arrives encrypted, in either form: its start is no text for the
// business-number test, the CBC-style form is followed while its digest is made, and the outcome
// is the plain one, found lines and all.
TEST_F(VerifyPipelineTest, ALargeEncryptedDeclarationGivesThePlainOutcome)
{
    const QString plainFile = user.filePath(QStringLiteral("plain.A01"));
    ASSERT_EQ(test::generateDeclaration(plainFile, 40000, 9973), QString());
    const QByteArray plain = test::readFile(plainFile);
    ASSERT_GT(plain.size(), 3 << 20);
    VerifyPipeline pipeline(pages, checker, errors);
    const VerifyOutcome expected = run(QStringLiteral("12345675.A01"), plain, pipeline);
    ASSERT_EQ(expected.result, VerifyResult::RuleErrors);
    for (const bool cbcStyle : {false, true}) {
        SCOPED_TRACE(cbcStyle);
        TAESEncrypt cipher;
        cipher.PW = QByteArray(kTaxNumber);
        cipher.FixedCBC = cbcStyle;
        cipher.EncryptByString(plain);
        const VerifyOutcome out =
            run(QStringLiteral("12345675.A01"), cipher.result(), pipeline, taxNumber(QString::fromLatin1(kTaxNumber)));
        EXPECT_EQ(out.result, expected.result);
        EXPECT_EQ(out.text, expected.text);
        EXPECT_EQ(out.count, expected.count);
    }
    EXPECT_EQ(filesBelow(temp()), QStringList());
}

// A CBC-style declaration's first line is checked and loaded after the others; a first line of
// another business number is still the first fatal line, before those found in the lines after it.
TEST_F(VerifyPipelineTest, CbcStyleFirstLineOfAnotherBusinessNumberComesFirst)
{
    const QDir dir(test::dataPath(QStringLiteral("pagechecks/foreign_first")));
    const QStringList kind =
        QString::fromUtf8(test::readFile(dir.filePath(QStringLiteral("kind_cbc.txt")))).split(u' ');
    VerifyPipeline pipeline(pages, checker, errors);
    const VerifyOutcome out =
        run(QStringLiteral("10000004.A01"), test::readFile(dir.filePath(QStringLiteral("cbc/10000004.A01"))), pipeline,
            taxNumber(QString::fromLatin1(kTaxNumber)));
    EXPECT_STREQ(kindName(out.result), kind.value(0).toUtf8().constData());
    EXPECT_EQ(out.text, QString::fromUtf8(test::readFile(dir.filePath(QStringLiteral("expected.txt")))));
    EXPECT_EQ(out.count, kind.value(1).toInt());
    EXPECT_EQ(filesBelow(temp()), QStringList());
}

// The lines after a CBC-style declaration's first block are read while its digest is still being
// made. When the first block is damaged, the digest does not match: the decryption fails, and
// that counts before whatever was found in the lines read, which is not shown.
TEST_F(VerifyPipelineTest, CbcStyleFileWithADamagedFirstBlockFailsWithNothingShown)
{
    for (const char* name : {"rule_1205", "foreign_some", "detail_first", "short_first_line", "clean"}) {
        SCOPED_TRACE(name);
        QByteArray bytes =
            test::readFile(test::dataPath(QStringLiteral("pagechecks/%1/cbc/10000004.A01").arg(QLatin1String(name))));
        ASSERT_GT(bytes.size(), 64);
        bytes[0] = char(bytes[0] ^ 0x01);
        VerifyHooks hooks = taxNumber(QString::fromLatin1(kTaxNumber));
        int shown = 0, loads = 0;
        hooks.showFindings = [&shown](const QString&) { ++shown; };
        hooks.loadingStarts = [&loads] { ++loads; };
        VerifyPipeline pipeline(pages, checker, errors);
        const VerifyOutcome out = run(QStringLiteral("10000004.A01"), bytes, pipeline, hooks);
        EXPECT_EQ(out.result, VerifyResult::DecryptFailed);
        EXPECT_EQ(out.text, QStringLiteral("A01檔讀檔失敗！"));
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(loads, 0);
        EXPECT_EQ(errors.Count(), 0);
        EXPECT_EQ(filesBelow(temp()), QStringList());
    }
}

TEST_F(VerifyPipelineTest, BoxTextsAfterTheLists)
{
    const QString fatal = test::dataPath(QStringLiteral("pagechecks/foreign_some/10000004.A01"));
    const QString rules = test::dataPath(QStringLiteral("pagechecks/rule_1205/10000004.A01"));
    VerifyPipeline pipeline(pages, checker, errors);
    EXPECT_EQ(run(QStringLiteral("10000004.A01"), test::readFile(fatal), pipeline).boxText,
              QStringLiteral("申報檔案﹝資料格式﹞有錯誤"));
    EXPECT_EQ(run(QStringLiteral("10000004.A01"), test::readFile(rules), pipeline).boxText,
              QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞發 現 錯 誤】"));
}

TEST_F(VerifyPipelineTest, DefinitionCheckFindingsGoToTheBoard)
{
    QByteArray text = test::readFile(test::dataPath(QStringLiteral("pagechecks/clean/10000004.A01")));
    text.replace("|76|N\r\n10000004|0000002", "|76\r\n10000004|0000002"); // the first detail loses a field
    VerifyPipeline pipeline(pages, checker, errors);
    const VerifyOutcome out = run(QStringLiteral("10000004.A01"), text, pipeline);
    EXPECT_EQ(out.result, VerifyResult::FormatErrors);
    EXPECT_EQ(out.text, QStringLiteral("錯誤代號0018 資料型態檢查不符:\r\n"
                                       "第3行, 表號: A01, 流水號: 0000001: 欄位個數為:19, 與定義的20個欄位相異\r\n"));
    EXPECT_EQ(filesBelow(temp()), QStringList());
}

// A definition the check cannot read ends it with an error; what it found before goes to the
// board first.
TEST_F(VerifyPipelineTest, FindingsBeforeADefinitionErrorStillReachTheBoard)
{
    // The detail definitions lose a field's length: the first detail line, short of a field, is a
    // finding; the next one reaches the broken definition.
    QJsonObject tables = definitions->value(QStringLiteral("tableDefinitions")).toObject();
    QJsonObject a01 = tables.value(QStringLiteral("A01")).toObject();
    QJsonObject subs = a01.value(QStringLiteral("subTables")).toObject();
    QJsonObject detail = subs.value(QStringLiteral("serialNo")).toObject();
    QJsonObject fields = detail.value(QStringLiteral("definitions")).toObject();
    QJsonObject fifth = fields.value(QStringLiteral("5")).toObject();
    fifth.remove(QStringLiteral("length"));
    fields.insert(QStringLiteral("5"), fifth);
    detail.insert(QStringLiteral("definitions"), fields);
    subs.insert(QStringLiteral("serialNo"), detail);
    a01.insert(QStringLiteral("subTables"), subs);
    tables.insert(QStringLiteral("A01"), a01);
    definitions->insert(QStringLiteral("tableDefinitions"), tables);

    QByteArray text = test::readFile(test::dataPath(QStringLiteral("pagechecks/clean/10000004.A01")));
    text.replace("|76|N\r\n10000004|0000002", "|76\r\n10000004|0000002");
    VerifyHooks hooks;
    QStringList shown;
    hooks.showFindings = [&](const QString& findings) { shown << findings; };
    VerifyPipeline pipeline(pages, checker, errors);
    EXPECT_THROW(run(QStringLiteral("10000004.A01"), text, pipeline, hooks), FormatDefinitionError);
    EXPECT_EQ(shown, QStringList{
                         QStringLiteral("錯誤代號0018 資料型態檢查不符:\r\n"
                                        "第3行, 表號: A01, 流水號: 0000001: 欄位個數為:19, 與定義的20個欄位相異\r\n")});
    EXPECT_EQ(filesBelow(temp()), QStringList());
}

// An error of the load passes on with its own text, CR, and the words naming the picked file.
TEST_F(VerifyPipelineTest, ALoadErrorNamesThePickedFile)
{
    const QByteArray text = test::readFile(test::dataPath(QStringLiteral("pagechecks/clean/10000004.A01")));
    // A detail record that the layout cannot take stands for any failure of the load.
    pages.srPage12C2()->OnRecordFetchBytes = [](TStructRecord*, int lineNo, const QByteArray&, bool&) {
        if (lineNo == 4)
            throw Exception(QStringLiteral("第4行無法載入"));
    };
    VerifyPipeline pipeline(pages, checker, errors);
    const QString message = test::raisedText([&] { run(QStringLiteral("10000004.A01"), text, pipeline); });
    pages.srPage12C2()->OnRecordFetchBytes = nullptr;
    const QString picked = user.filePath(QStringLiteral("10000004.A01"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("第4行無法載入\r批次載入資料檔:"))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("有誤\r批次載入資料檔:") + picked + QStringLiteral("有誤")))
        << message.toStdString();
    EXPECT_EQ(filesBelow(temp()), QStringList());
}

TEST_F(VerifyPipelineTest, ByteOrderMarkStopsTheRun)
{
    const QByteArray text =
        "\xEF\xBB\xBF" + test::readFile(test::dataPath(QStringLiteral("pagechecks/clean/10000004.A01")));
    VerifyPipeline pipeline(pages, checker, errors);
    const VerifyOutcome out = run(QStringLiteral("10000004.A01"), text, pipeline);
    EXPECT_EQ(out.result, VerifyResult::ByteOrderMark);
    EXPECT_EQ(out.text,
              QStringLiteral("所選的檔案當中有 UTF-8 的 BOM 符號, 請移除 BOM 符號之後, 再進行審核作業.\r\n\r\n"
                             "本系統提供有工具程式可以移除 BOM 符號, 請問是否要啟動工具程式?"));
    EXPECT_EQ(filesBelow(temp()), QStringList());
}

TEST_F(VerifyPipelineTest, MissingSummaryCardIsFatalWhenTheYearTestPasses)
{
    // With a blank data year the year test lets a declaration without summary card through.
    const QByteArray text = test::readFile(test::dataPath(QStringLiteral("pagechecks/rule_1211/10000004.A01")));
    VerifyPipeline pipeline(pages, checker, errors);
    pipeline.DataYear = QStringLiteral("   ");
    const VerifyOutcome out = run(QStringLiteral("10000004.A01"), text, pipeline);
    EXPECT_EQ(out.result, VerifyResult::FatalErrors);
    EXPECT_EQ(
        out.text,
        QStringLiteral("　第　   1　行【10000004.A01】檔案： 01卡資料錯誤或缺漏, 請檢查流水號是否為[0000000]！\r\n"));
    EXPECT_EQ(out.count, 1);
}

TEST_F(VerifyPipelineTest, NotPlainAsksForTheNumber)
{
    // A first record of another business number is taken for an encrypted file.
    const QByteArray text = test::readFile(test::dataPath(QStringLiteral("pagechecks/clean/10000004.A01")));
    int asked = 0;
    VerifyHooks cancel;
    cancel.askTaxRegistrationNumber = [&asked]() -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    VerifyPipeline pipeline(pages, checker, errors);
    EXPECT_EQ(run(QStringLiteral("22099131.A01"), text, pipeline, cancel).result, VerifyResult::Cancelled);
    EXPECT_EQ(asked, 1);
    VerifyHooks give;
    give.askTaxRegistrationNumber = []() -> std::optional<QString> { return QStringLiteral("A123456789"); };
    const VerifyOutcome out = run(QStringLiteral("22099131.A01"), text, pipeline, give);
    EXPECT_EQ(out.result, VerifyResult::DecryptFailed);
    EXPECT_EQ(out.text, QStringLiteral("A01檔讀檔失敗！"));
    EXPECT_EQ(filesBelow(temp()), QStringList());
}

// A declaration whose first line carries the right business number is taken for plain before the
// rest is read; a later line that is not UTF-8 text still has it taken for an encrypted one, the
// number asked for once, as when the whole file is read first; so does a definition error that
// stops the check before it reads that line. A plain declaration asks nothing.
TEST_F(VerifyPipelineTest, APlainLookingFileThatIsNotTextIsTakenForEncrypted)
{
    const QByteArray clean = test::readFile(test::dataPath(QStringLiteral("pagechecks/clean/10000004.A01")));
    // The line that is not text lies beyond the first block read to tell whether a file is plain.
    QByteArray notText = clean;
    while (notText.size() < (2 << 20))
        notText += clean.mid(clean.indexOf('\n') + 1);
    notText += QByteArray("10000004|0000001|\xB4\xFA\xB8\xD5\r\n");
    const QJsonObject broken{{QStringLiteral("tableDefinitions"), QJsonArray{1}}};
    int asked = 0;
    VerifyHooks cancel;
    cancel.askTaxRegistrationNumber = [&asked]() -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    VerifyHooks give = cancel;
    give.askTaxRegistrationNumber = [&asked]() -> std::optional<QString> {
        ++asked;
        return QStringLiteral("A123456789");
    };
    VerifyPipeline pipeline(pages, checker, errors);
    EXPECT_EQ(run(QStringLiteral("10000004.A01"), notText, pipeline, cancel).result, VerifyResult::Cancelled);
    EXPECT_EQ(asked, 1);
    const VerifyOutcome failed = run(QStringLiteral("10000004.A01"), notText, pipeline, give);
    EXPECT_EQ(failed.result, VerifyResult::DecryptFailed);
    EXPECT_EQ(failed.text, QStringLiteral("A01檔讀檔失敗！"));
    EXPECT_EQ(asked, 2);
    const QString picked = user.filePath(QStringLiteral("10000004.A01"));
    test::writeFile(picked, notText);
    EXPECT_EQ(pipeline.Run(picked, &broken, cancel).result, VerifyResult::Cancelled);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(filesBelow(temp()), QStringList());

    EXPECT_EQ(run(QStringLiteral("10000004.A01"), clean, pipeline, cancel).result, VerifyResult::Clean);
    test::writeFile(picked, clean);
    EXPECT_THROW(pipeline.Run(picked, &broken, cancel), FormatDefinitionError);
    EXPECT_EQ(asked, 3);
}

// An error raised inside the run (here: a decrypted text that is not UTF-8, refused by the
// definition check) passes to the caller, and the working copies are gone all the same.
TEST_F(VerifyPipelineTest, ErrorsInsideTheRunStillRemoveTheCopies)
{
    const QByteArray bytes = test::readFile(test::dataPath(QStringLiteral("pagechecks/invalid_utf8/10000004.A01")));
    VerifyPipeline pipeline(pages, checker, errors);
    EXPECT_THROW(run(QStringLiteral("10000004.A01"), bytes, pipeline, taxNumber(QString::fromLatin1(kTaxNumber))),
                 InvalidUtf8Error);
    EXPECT_EQ(filesBelow(temp()), QStringList());
    EXPECT_EQ(pages.srPage12C2()->Count(), 0);
}

// A working copy that cannot be written (a full disk; here a file-size limit) is named as a file
// that cannot be written, with the system's reason, for a plain file and for an encrypted one;
// "A01檔讀檔失敗！" stays for a decryption that fails on the content.
TEST_F(VerifyPipelineTest, AWriteFailureIsNamedAsOne)
{
    struct Row {
        const char* file;
        bool encrypted;
    };
    for (const Row& row :
         {Row{"pagechecks/clean/10000004.A01", false}, Row{"pagechecks/clean/aes/10000004.A01", true}}) {
        SCOPED_TRACE(row.file);
        const QString picked = user.filePath(QStringLiteral("10000004.A01"));
        const QByteArray bytes = test::readFile(test::dataPath(QString::fromLatin1(row.file)));
        test::writeFile(picked, bytes);
        const qint64 plainSize = test::readFile(test::dataPath(QStringLiteral("pagechecks/clean/10000004.A01"))).size();
        VerifyPipeline pipeline(pages, checker, errors);
        QString text;
        {
            const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit old {};
            ::getrlimit(RLIMIT_FSIZE, &old);
            struct rlimit small = old;
            small.rlim_cur = rlim_t(plainSize / 2);
            ::setrlimit(RLIMIT_FSIZE, &small);
            text = test::raisedText(
                [&] { pipeline.Run(picked, definitions.get(), taxNumber(QString::fromLatin1(kTaxNumber))); });
            ::setrlimit(RLIMIT_FSIZE, &old);
            ::signal(SIGXFSZ, oldHandler);
        }
        EXPECT_TRUE(text.startsWith(QStringLiteral("無法寫入檔案:") + temp())) << text.toStdString();
        EXPECT_TRUE(text.endsWith(u')')) << text.toStdString();
        EXPECT_EQ(filesBelow(temp()), QStringList());
        EXPECT_EQ(test::readFile(picked), bytes);
    }
}

// A run killed in its middle leaves its plain copies behind; the next run removes them, while the
// folder of a run still alive is left alone.
TEST_F(VerifyPipelineTest, TheNextRunSweepsWhatAKilledRunLeft)
{
    if (test::ThreadChecked)
        GTEST_SKIP() << "the forked run starts threads, which the thread checker does not allow in a child";
    const QString picked = user.filePath(QStringLiteral("10000004.A01"));
    test::writeFile(picked, test::readFile(test::dataPath(QStringLiteral("pagechecks/clean/10000004.A01"))));
    // A run in a child process that stops for good once its copies are made.
    const auto startStoppedRun = [&] {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            VerifyHooks hooks;
            hooks.loadingStarts = [&] {
                const char byte = 'r';
                if (::write(ready[1], &byte, 1) == 1)
                    for (;;)
                        ::pause();
                ::_exit(1);
            };
            VerifyPipeline pipeline(pages, checker, errors);
            pipeline.Run(picked, definitions.get(), hooks);
            ::_exit(1);
        }
        ::close(ready[1]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        return pid;
    };
    const auto stop = [](pid_t pid) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    };

    const pid_t killed = startStoppedRun();
    stop(killed);
    const QStringList left = filesBelow(temp());
    ASSERT_EQ(left.size(), 3) << left.join(u' ').toStdString(); // two plain copies and the lock

    const pid_t alive = startStoppedRun();
    VerifyPipeline pipeline(pages, checker, errors);
    const VerifyOutcome out = pipeline.Run(picked, definitions.get(), {});
    EXPECT_EQ(out.result, VerifyResult::Clean);
    pipeline.Finish();
    const QStringList held = filesBelow(temp());
    EXPECT_EQ(held.size(), 3) << "the living run's folder stays";
    for (const QString& file : left)
        EXPECT_FALSE(held.contains(file)) << file.toStdString();

    stop(alive);
    SweepLeftWorkFolders(); // as start-up does
    EXPECT_EQ(filesBelow(temp()), QStringList());
}

TEST_F(VerifyPipelineTest, RefusesMissingDefinitions)
{
    VerifyPipeline pipeline(pages, checker, errors);
    EXPECT_THROW(pipeline.Run(user.filePath(QStringLiteral("x.A01")), nullptr, {}), Exception);
}

TEST(InsertFieldSeparator, LinesAndBreaks)
{
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"", ""},
        {"12345678|A000000|x\r\n", "12345678|A00|0000|x\r\n"},
        {"12345678|0000001", "12345678|000|0001\r\n"},
        {"short\nab\rcd\r\n\r\n", "short|\r\nab|\r\ncd|\r\n|\r\n"},
        {"\xEF\xBB\xBF"
         "123456789012345",
         "123456789012|345\r\n"},
        {"測試測試測試測試測試測試測試", "測試測試測試測試測試測試|測試\r\n"},
        {"𠀀𠀀𠀀𠀀𠀀𠀀x", "𠀀𠀀𠀀𠀀𠀀𠀀|x\r\n"},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QELA1"));
    for (const auto& c : cases) {
        test::writeFile(file, c.in);
        InsertFieldSeparator(file);
        EXPECT_EQ(test::readFile(file), c.out) << c.in.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("QELA1")});

    // A long file crosses the reader's buffer many times, with CR LF split between reads.
    QByteArray big, expected;
    for (int i = 0; i < 200000; ++i) {
        const QByteArray l = "12345678|" + QByteArray::number(1000000 + i) + "|張三|" + QByteArray(i % 7, 'x');
        big += l + (i % 3 ? "\r\n" : "\n");
        expected += l.left(12) + "|" + l.mid(12) + "\r\n";
    }
    test::writeFile(file, big);
    InsertFieldSeparator(file);
    EXPECT_EQ(test::readFile(file), expected);
}

// The lines the load reads (in batches read ahead) are those the insertion writes, without CR LF.
TEST(SeparatedLineSource, GivesTheInsertedLines)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QELA1"));
    const auto linesOf = [&file](qsizetype most) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        SeparatedLineSource source(f, file);
        QByteArray all, line;
        for (qsizetype n = 0; n < most && source.next(line); ++n)
            all += line + "\r\n";
        return all; // a source left before its end stops its reader
    };
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big += "12345678|" + QByteArray::number(1000000 + i) + "|張三|" + QByteArray(i % 7, 'x') + "\r\n";
    // Breaks of every kind, a lone CR and a CR LF wherever the stretches read happen to end, lines
    // longer than a stretch, a mark at the start, a CR at the very end.
    QByteArray mixed = "\xEF\xBB\xBF";
    const char* const breaks[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r"};
    for (int i = 0; i < 30000; ++i)
        mixed += "12345678|" + QByteArray::number(i) + "|李四|" + QByteArray(i % 13, 'y') + breaks[i % 5];
    mixed += QByteArray(70000, 'z') + "\r\n" + QByteArray(200000, 'w') + "\n12\r";
    const QByteArray inputs[] = {QByteArray(), QByteArray("short\nab\rcd\r\n\r\n"), QByteArray("x"), big, mixed};
    for (const QByteArray& in : inputs) {
        test::writeFile(file, in);
        const QByteArray read = linesOf(1 << 30);
        // The same lines from a copy that grows by odd stretches.
        const QString copy = dir.filePath(QStringLiteral("QELA2"));
        QFile::remove(copy);
        QByteArray followed;
        {
            privatefiles::GrowingCopy growing(file, copy, 4093);
            QFile f(copy);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            SeparatedLineSource source(f, copy, {}, false, &growing);
            QByteArray line;
            while (source.next(line))
                followed += line + "\r\n";
            growing.finish();
        }
        InsertFieldSeparator(file);
        const QByteArray expected = test::readFile(file);
        EXPECT_TRUE(read == expected) << in.size();
        EXPECT_TRUE(followed == expected) << in.size();
    }
    test::writeFile(file, big);
    EXPECT_EQ(linesOf(3).count('\n'), 3);
}

// The source's reader and splitting threads are no more than the processors it may run on, so a
// program narrowed to a few of a large machine's processors does not crowd them.
TEST(SeparatedLineSource, StartsNoMoreThreadsThanItMayRunOn)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QELA1"));
    QByteArray big;
    for (int i = 0; i < 80000; ++i)
        big += "12345678|" + QByteArray::number(1000000 + i) + "|張三|x|" + QByteArray(i % 13, 'y') + "\r\n";
    test::writeFile(file, big); // more than the batches read ahead: the reader waits while counted
    // On one or two processors the reader prepares the lines itself, on four two threads do, in
    // longer stretches: the lines come out the same whichever way.
    QByteArray first;
    for (size_t n : {size_t(1), size_t(2), size_t(4)}) {
        int started = -1;
        qsizetype lines = 0;
        QByteArray all;
        if (!test::runOnProcessors(n, [&] {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                const int before = test::threadCount();
                SeparatedLineSource source(f, file, SplitShape{5, 3}, false);
                started = test::threadCount() - before;
                QByteArray line;
                while (source.next(line)) {
                    ++lines;
                    all += line + '\n';
                }
            }))
            continue; // fewer processors than that to be had
        EXPECT_GE(started, 1) << n;
        EXPECT_LE(started, int(n)) << n;
        EXPECT_EQ(lines, 80000);
        if (first.isEmpty())
            first = all;
        else
            EXPECT_TRUE(all == first) << n;
    }
}

// A file whose first bytes are written last (a late head) is read from its second line on as its
// bytes become final, and its first line only once the whole file is: until then the head holds
// other bytes, which no line may show. A line break among the head's bytes means the lines were
// not the file's second on; a file never finished has no first line.
TEST(ByteLineReader, TakesTheFirstLineOnlyOnceTheLateHeadIsFinal)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QELA1"));
    QByteArray rest;
    for (int i = 0; i < 20000; ++i)
        rest += "12345678|" + QByteArray::number(1000000 + i) + "|張三|" + QByteArray(i % 7, 'x') + "\r\n";
    struct Case {
        QByteArray first; // the file's first line with its break
        bool whole;
        ByteLineReader::FirstLine got;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "12345678|A000000|first line\r\n",
         true, ByteLineReader::FirstLine::Read},
        {"12345678|0000000|Y\n", true, ByteLineReader::FirstLine::Read},
        {"1234567890123456\r\n", true, ByteLineReader::FirstLine::Read}, // its CR is the 17th byte
        {"12345678\r\n123456|A000000|x\r\n", true, ByteLineReader::FirstLine::ReadAgain},
        {"12345678|A000000|never finished\r\n", false, ByteLineReader::FirstLine::Unfinished},
    };
    constexpr qint64 kHead = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        const QByteArray whole = c.first + rest;
        // Until the whole is final the head holds bytes the file will not keep.
        test::writeFile(file, QByteArray(kHead, 'X') + whole.mid(kHead));
        privatefiles::FileProgress progress;
        progress.made(kHead);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        std::atomic<bool> othersRead{false};
        std::thread writer([&] {
            for (qint64 at = kHead; at < whole.size(); at += 4096)
                progress.grown(std::min<qint64>(at + 4096, whole.size()));
            while (!othersRead.load())
                std::this_thread::yield();
            if (c.whole) {
                QFile head(file);
                EXPECT_TRUE(head.open(QIODevice::ReadWrite));
                EXPECT_EQ(head.write(whole.left(kHead)), kHead);
                head.close();
                progress.whole(whole.size());
            }
            progress.ended();
        });
        ByteLineReader reader(f, QStringLiteral("x"), &progress);
        EXPECT_TRUE(reader.holdsFirstLine());
        QByteArray others;
        std::string_view line;
        int count = 0;
        // The last line is given before the head is final; the end is told once the writing ends.
        while (count < 20000 && reader.next(line)) {
            others += QByteArray(line.data(), qsizetype(line.size())) + "\r\n";
            ++count;
        }
        othersRead = true;
        EXPECT_FALSE(reader.next(line));
        const ByteLineReader::FirstLine got = reader.firstLine(line);
        writer.join();
        EXPECT_EQ(got, c.got);
        if (got == ByteLineReader::FirstLine::ReadAgain)
            continue;
        EXPECT_TRUE(others == rest);
        if (got == ByteLineReader::FirstLine::Read) {
            const QByteArray text = c.first.startsWith("\xEF\xBB\xBF") ? c.first.mid(3) : c.first;
            EXPECT_EQ(QByteArray(line.data(), qsizetype(line.size())) + (text.endsWith("\r\n") ? "\r\n" : "\n"), text);
        }
    }
}

// Readers that follow a copy as it grows read the whole of it, line for line as the source; the
// copy is the source byte for byte and owner-only. A copy that cannot start raises at once, and
// one left before its end leaves no file.
TEST(GrowingCopy, ReadersFollowItToItsEnd)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.A01"));
    const QString target = dir.filePath(QStringLiteral("QELA1"));
    QByteArray big;
    for (int i = 0; i < 400000; ++i)
        big += "12345678|" + QByteArray::number(1000000 + i) + "|張三|" + QByteArray(i % 97, 'x') + "\r\n";
    ASSERT_GT(big.size(), 16 << 20); // several of the copy's stretches
    test::writeFile(source, big);
    const auto linesOf = [](const QString& file, const privatefiles::GrowingFile* growing) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        SeparatedLineSource lines(f, file, {}, false, growing);
        QByteArray all, line;
        while (lines.next(line))
            all += line + "\n";
        return all;
    };
    const QByteArray expected = linesOf(source, nullptr);
    {
        privatefiles::GrowingCopy copy(source, target);
        EXPECT_EQ(linesOf(target, &copy), expected);
        copy.finish();
    }
    EXPECT_TRUE(test::readFile(target) == big);
    // A megabyte in stretches of 64 bytes: a plain line reader overtakes the copy again and again.
    const QByteArray small = big.left(big.indexOf("\r\n", 1 << 20) + 2);
    test::writeFile(source, small);
    ASSERT_TRUE(QFile::remove(target));
    {
        privatefiles::GrowingCopy copy(source, target, 64);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ByteLineReader reader(f, QStringLiteral("x"), &copy);
        QByteArray all;
        std::string_view line;
        while (reader.next(line))
            all += QByteArray(line.data(), qsizetype(line.size())) + "\r\n";
        EXPECT_TRUE(all == small);
        copy.finish();
    }
    EXPECT_EQ(QFileInfo(target).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    EXPECT_THROW(privatefiles::GrowingCopy(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("c"))),
                 Exception);
    EXPECT_THROW(privatefiles::GrowingCopy(source, target), Exception); // the target must be new
    const QString left = dir.filePath(QStringLiteral("QELA2"));
    {
        privatefiles::GrowingCopy copy(source, left);
    }
    EXPECT_FALSE(QFile::exists(left));
}

// Split ahead by other threads, each line's values are those of an independent split of it, and
// stay so until the line after the next is asked for; a line that does not decode, or is too long
// to be kept compact, is not split. Where each line's first three "|" are comes with it, except
// for the line too long.
TEST(SeparatedLineSource, SplitsTheLinesAheadIntoAShape)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("QELA1"));
    constexpr int kLines = 200000;
    constexpr int kBad = 123457;
    constexpr int kLong = 150001; // too long to be kept compact
    constexpr int kBare = 77777;  // no "|" of its own
    QByteArray big;
    for (int i = 0; i < kLines; ++i)
        big += i == kBare ? QByteArray("12345678\r\n")
                          : "12345678|" + QByteArray::number(1000000 + i) + "|張三|" + QByteArray(i % 7, 'x') +
                                (i % 5 ? "|a|b" : "") + (i == kBad ? "\xFF" : "") +
                                (i == kLong ? QByteArray(40000, 'y') : "") + "\r\n";
    test::writeFile(file, big);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const SplitShape shape{5, 3};
    SeparatedLineSource source(f, file, shape, false);
    int checked = 0;
    const auto check = [&](const QByteArray& line, const RecordSplit& split) {
        ASSERT_EQ(split.record, line.constData());
        ASSERT_EQ(split.recordSize, line.size());
        const int at = checked++;
        ASSERT_EQ(split.barsKnown, at != kLong) << at;
        if (split.barsKnown) {
            std::array<qint32, RecordSplit::kLeadBars> bars{-1, -1, -1};
            for (qsizetype k = 0, from = 0; k < RecordSplit::kLeadBars && line.indexOf('|', from) >= 0; ++k)
                from = (bars[size_t(k)] = qint32(line.indexOf('|', from))) + 1;
            ASSERT_EQ(split.bars, bars) << at;
        }
        if (at == kBad || at == kLong) {
            EXPECT_EQ(split.valuesSize, -1);
            return;
        }
        const QList<QByteArray> parts = line.split('|');
        qsizetype next = 0;
        qsizetype begin = 0;
        for (qsizetype i = 0; i < shape.fieldCount; ++i) {
            const QByteArray expected = i == shape.lineValue || next >= parts.size() ? QByteArray() : parts[next++];
            const qsizetype end = split.ends[i] & 0x7FFF;
            ASSERT_EQ(QByteArray(split.values + begin, end - begin), expected) << checked << " " << i;
            ASSERT_EQ((split.ends[i] & 0x8000) != 0, expected.contains("張")) << checked << " " << i;
            begin = end;
        }
        ASSERT_EQ(split.valuesSize, begin);
    };
    QByteArray lines[2];
    RecordSplit splits[2];
    int n = 0;
    for (; source.next(lines[n % 2], &splits[n % 2]); ++n)
        if (n > 0)
            check(lines[(n - 1) % 2], splits[(n - 1) % 2]);
    ASSERT_EQ(n, kLines);
    check(lines[(n - 1) % 2], splits[(n - 1) % 2]);
}

} // namespace
