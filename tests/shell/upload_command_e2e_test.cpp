// The upload end to end: from the verify command's menu item through the confirmation's upload
// button, the real login and PIN dialogs, against the fake filing server
// (tests/fixtures/fake_filing_server.py), which decodes on its own what it receives. Boxes go
// through the scripted Ui. Each test binary starts its own server in a folder of its own.
#include "support/debug_capture.h"
#include "support/fake_card_token.h"
#include "support/gui_app.h"
#include "support/test_support.h"

#include "../reports/pdf_tools.h"
#include "checks/page_data_module.h"
#include "kalbrin/build_settings.h"
#include "platform/registry.h"
#include "platform/text_files.h"
#include "services/startup_settings.h"
#include "shell/error_list_dialog.h"
#include "shell/input_pin_dialog.h"
#include "shell/login_dialogs.h"
#include "shell/main_window.h"
#include "shell/receipt_select.h"
#include "shell/verify_dialogs.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"
#include "upload/card_client.h"
#include "upload/filing_requests.h"
#include "upload/pkcs11_token.h"
#include "upload/tax_com.h"
#include "upload/upload_ctrls.h"
#include "upload/upload_media.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <string_view>

// Drives whole uploads through the program's own menu action and dialogs, then checks both ends:
// the boxes and files left on this side, and the requests that the local server logged. The server
// and the card are made on first use and shared by the binary's tests, so each test puts its own
// tag into the request address and reads back just the log entries with that tag. A test picks a
// scenario, calls upload(), which answers each modal dialog by its class name, and then compares
// boxes_, dialogs_ and received(). Scenario and card have to be set before upload(), because the
// command runs to its end inside that call.
KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::Button;

// The declaration's ban, which is also the stem of the picked file's name. The card made by
// makeCard() carries it too, so the card login matches the file.
const QString kBan = QStringLiteral("10000004");
const QString kPassword = QStringLiteral("Upl0ad#Pw");
const QString kAgentBan = QStringLiteral("04595252");
const QString kAgentPassword = QStringLiteral("Ag3nt(Pw)x");
const QString kPin = QStringLiteral("123456");
// The expected boxes have the form "title|text", the same form in which SetUp's onBox handler
// records them.
const QString kNetwork = QStringLiteral("系統異常例外|上傳失敗，請確認網路連線");
const QString kSuccess = QStringLiteral("系統提示訊息|上傳成功，請列印成功書表");
const QString kReceiptFailed = QStringLiteral("系統異常例外|報表檔產出失敗");

QString str(const char* s)
{
    return QString::fromUtf8(s);
}

// Runs a tool to its end, waiting at most 120 seconds, and returns its output. Error output is
// merged in, so that a failed expectation can print the tool's complaint. A crash is reported as
// exit code -1, which no check for 0 accepts.
QByteArray run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    p.waitForFinished(120000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAll();
}

// What the test binary needs once: its own server, the SoftHSM2 card of the company, and a large
// declaration whose archive spans three pieces. Gone when the binary ends.
struct Shared {
    QTemporaryDir dir;
    QJsonObject server;
    bool cardMade = false;
    QString bigDeclaration;
    int bigLines = 0;

    QString state() const { return dir.path() + str("/server"); }
    QString tokens() const { return dir.path() + str("/tokens"); }
};
// Valid only between the environment's SetUp and TearDown. Nothing may use it during static
// initialization, for example while test parameters are built.
Shared* shared = nullptr;

class SharedEnvironment : public ::testing::Environment {
public:
    void SetUp() override { shared = new Shared; }
    void TearDown() override
    {
        if (!shared->server.isEmpty()) {
            // The server fails its stop when any request reached it twice.
            int rc = -1;
            const QByteArray out =
                run(str("python3"),
                    {str(KALBRIN_TEST_FIXTURES_DIR "/fake_filing_server.py"), str("stop"), shared->state()}, &rc);
            EXPECT_EQ(rc, 0) << out.constData();
        }
        delete shared;
        shared = nullptr;
    }
};
// Registration happens during static initialization, before the tests are run. GoogleTest owns the
// environment and deletes it, so the pointer is kept only to give the initializer a place.
[[maybe_unused]] ::testing::Environment* const sharedEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedEnvironment);

// Starts the server on the first call and returns what it wrote to state.json; the tests use its
// port, ca, cards and log entries. If the start fails, the object stays empty and the next call
// tries again. The fixture's SetUp turns that into a failure by asking for a port above 0.
const QJsonObject& server()
{
    if (shared->server.isEmpty()) {
        run(str("python3"), {str(KALBRIN_TEST_FIXTURES_DIR "/fake_filing_server.py"), str("start"), shared->state()});
        QFile f(shared->state() + str("/state.json"));
        if (f.open(QIODevice::ReadOnly))
            shared->server = QJsonDocument::fromJson(f.readAll()).object();
    }
    return shared->server;
}

// Makes the SoftHSM2 token once per binary and returns whether it exists. A failed script leaves
// cardMade false, so a later test runs the script again.
bool makeCard()
{
    if (!shared->cardMade) {
        int rc = -1;
        const QByteArray out =
            run(str("bash"), {str(KALBRIN_TEST_FIXTURES_DIR "/softhsm_tokens.sh"), shared->tokens(), kBan}, &rc);
        EXPECT_EQ(rc, 0) << out.constData();
        // SoftHSM2 finds its token folder through this variable, so it has to be set before the
        // PKCS#11 library is initialized by the first card login.
        qputenv("SOFTHSM2_CONF", (shared->tokens() + str("/softhsm2.conf")).toLocal8Bit());
        shared->cardMade = rc == 0;
    }
    return shared->cardMade;
}

// A clean settlement declaration of about 11 MB, whose archive is more than 4 MiB.
QString bigDeclaration(int& lines)
{
    // The file is generated once and its path is kept, as several rows use it. The expected line
    // count is stored with it.
    if (shared->bigDeclaration.isEmpty()) {
        shared->bigLines = 110000;
        const QString file = shared->dir.path() + str("/big.A01");
        int rc = -1;
        const QByteArray out = run(str("python3"),
                                   {str(KALBRIN_SOURCE_DIR "/bench/gen_declaration.py"), str("--lines"),
                                    QString::number(shared->bigLines), str("--ban"), kBan, file},
                                   &rc);
        EXPECT_EQ(rc, 0) << out.constData();
        shared->bigDeclaration = file;
    }
    // Set on every call, outside the branch above, because a later caller gets the kept file but
    // still needs its 110000 lines for the receipt check.
    lines = shared->bigLines;
    return shared->bigDeclaration;
}

// The way to log in. It decides the button pressed in the login method dialog, the dialog that
// follows, and the certtp value expected at the server: 1 for Account, 9 for Agent, 2 for Card.
enum class Login { Account, Agent, Card };

// One upload from the menu item, driven through the real dialogs.
class UploadCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(server().value(str("port")).toInt(), 0) << "the fake filing server did not start";
        tag_ = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        tag_.replace(QRegularExpression(str("[^A-Za-z0-9]")), str("_"));
        Registry::setFileName(tree_.root() + str("registry.ini"));
        dmTAXCom = &taxCom_;
        dmUploadCtrls = &uploadCtrls_;
        previousCatalogue_ = SysMsgManager;
        SysMsgManager = &taxCom_.MsgManager;
        taxCom_.MsgManager.MsgItems().AddItem(str("TAXX0000"), str("回覆無法解讀：%s"));
        SysVersion = str("115.00");
        SysVerDate = str("1150415");
        DataYear = str("114");
        InstallInputPinPrompt();
        ui_.onBox = [this](const ScriptedUi::Box& box) { boxes_ << box.title + u'|' + box.text; };
        CreateVerifyDialogs(&window_);
        frmErrorDialog = &errorDialog_;
        window_.show();
    }
    void TearDown() override
    {
        expectEachRequestOnce();
        FreeVerifyDialogs();
        delete frmCertLogin.data();
        frmErrorDialog = nullptr;
        ReplyTAX.reset();
        ResetFilingClientSeams();
        SysMsgManager = previousCatalogue_;
        dmTAXCom = nullptr;
        dmUploadCtrls = nullptr;
        Registry::setFileName({});
    }

    // Points the requests at the scenario of the fake server.
    void scenario(const char* name, int timeoutMs = 0)
    {
        FilingClientSeams& seams = filingClientSeams();
        seams.baseAddress =
            str("https://127.0.0.1:%1/t/").arg(server().value(str("port")).toInt()) + tag_ + u'/' + str(name);
        seams.caCertificates = QSslCertificate::fromPath(server().value(str("ca")).toString());
        seams.timeoutMs = timeoutMs;
    }
    // The company's SoftHSM2 card (a token of tests/fixtures/softhsm_tokens.sh), whose CA the
    // server checks the seals against.
    void useSoftHsmCard(const QString& label = str("KalbrinCard"))
    {
        ASSERT_TRUE(makeCard());
        SetCardTokenFactory(
            [label] { return std::make_unique<Pkcs11Token>(str("/usr/lib/softhsm/libsofthsm2.so"), label); });
        QFile::remove(server().value(str("cards")).toString() + u'/' + tag_ + str(".pem"));
        ASSERT_TRUE(QFile::copy(shared->tokens() + str("/ca.pem"),
                                server().value(str("cards")).toString() + u'/' + tag_ + str(".pem")));
    }

    // Verifies and uploads the declaration as the user's file 10000004.A01.
    void upload(const QByteArray& declaration, Login login, std::function<void(QWidget*)> onLoginMethod = {})
    {
        // Kept as the reference for expectNothingLeft(), which compares the user's file with it
        // after the command.
        declaration_ = declaration;
        picked_ = user_.filePath(kBan + str(".A01"));
        test::writeFile(picked_, declaration);
        // The answer to the file dialog has to be queued before the command starts, since the
        // command blocks until it ends.
        ui_.openAnswers.push_back(picked_);
        // Called for each modal dialog that the command opens. It answers by class name and not by
        // position, and dialogs_ keeps the order so that a test can check it afterwards.
        test::ModalWatcher watcher([&](QWidget* w) {
            // The namespace is cut off, so "kalbrin::TfrmConfMsg" is compared and recorded as
            // "TfrmConfMsg".
            const QString cls = QString::fromLatin1(w->metaObject()->className()).remove(str("kalbrin::"));
            dialogs_ << cls;
            if (cls == str("TfrmVerifyTypeChoose")) {
                QTest::mouseClick(Button(w, "btnSettlement"), Qt::LeftButton);
            } else if (cls == str("TfrmConfMsg")) {
                QTest::mouseClick(Button(w, "btnUpload"), Qt::LeftButton);
            } else if (cls == str("TfrmCertSelect")) {
                // A test may supply its own reaction to the login method dialog, such as closing
                // it. The login argument then has no effect.
                if (onLoginMethod)
                    onLoginMethod(w);
                else
                    test::ClickSoon(w, login == Login::Account ? "btnAccount"
                                       : login == Login::Agent ? "btnAgent"
                                                               : "btnCert");
            } else if (cls == str("TfrmCertLogin")) {
                // The refused password leaves the dialog open, so the second attempt happens in
                // the same visit. The field has to be cleared first, because keyClicks adds to the
                // text that is already there.
                if (weakFirst_) {
                    QTest::keyClicks(w->findChild<QLineEdit*>(str("edtPassword")), str("abcdefgh1234"));
                    QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
                    w->findChild<QLineEdit*>(str("edtPassword"))->clear();
                }
                QTest::keyClicks(w->findChild<QLineEdit*>(str("edtPassword")), kPassword);
                QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
            } else if (cls == str("TfrmAccLogin")) {
                QTest::keyClicks(w->findChild<QLineEdit*>(str("edtBan")), kAgentBan);
                QTest::keyClicks(w->findChild<QLineEdit*>(str("edtPassword")), kAgentPassword);
                QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
            } else if (cls == str("TfmInputPIN")) {
                if (cancelPin_) {
                    QTest::mouseClick(Button(w, "btnCancel"), Qt::LeftButton);
                } else {
                    QTest::keyClicks(w->findChild<QLineEdit*>(str("edtPIN")), kPin);
                    QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
                }
            } else {
                // An unknown dialog is closed as well as reported. Left open, it would keep its
                // modal loop running and the test would never return.
                ADD_FAILURE() << "unexpected dialog " << cls.toStdString();
                w->close();
            }
        });
        // The trigger runs the command directly and its modal dialogs run nested loops, so all
        // dialogs, requests and boxes are over when it returns.
        window_.N3->trigger();
        EXPECT_FALSE(window_.CommandRunning());
        // The wait window need not exist, as when the command ends before any work, so the pointer
        // is tested first.
        EXPECT_FALSE(frmWait && frmWait->isVisible());
    }

    // What the server logged for this test, in order.
    QList<QJsonObject> received() const
    {
        QList<QJsonObject> out;
        QFile f(server().value(str("log")).toString());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            const QJsonObject entry = QJsonDocument::fromJson(f.readLine()).object();
            if (entry.value(str("tag")).toString() == tag_)
                out << entry;
        }
        return out;
    }
    // No request of the test reached the server twice: the client never sends one again by itself.
    void expectEachRequestOnce() const
    {
        for (const QJsonObject& entry : received())
            EXPECT_EQ(entry.value(str("arrival")).toInt(), 1) << arrival(entry).toStdString() << " arrived again";
    }
    // "query", or "upload" and the piece as number/total.
    static QString arrival(const QJsonObject& entry)
    {
        QString text = entry.value(str("kind")).toString();
        const QJsonArray piece = entry.value(str("piece")).toArray();
        if (piece.size() == 2)
            text += str(" %1/%2").arg(piece[0].toInt()).arg(piece[1].toInt());
        return text;
    }
    static QString param(const QJsonObject& entry, const char* name)
    {
        for (const QJsonValue& v : entry.value(str("params")).toArray())
            if (v.toArray().at(0).toString() == str(name))
                return v.toArray().at(1).toString();
        return {};
    }
    QString receiptFolder() const { return tree_.paths().parentDir + str("UpLoad/Report/114/A01/"); }
    QString receiptLine(const QString& name) const
    {
        const QByteArray file = test::readFile(receiptFolder() + name);
        EXPECT_TRUE(file.endsWith("\r\n"));
        return QString::fromUtf8(QByteArray::fromBase64(file.trimmed()));
    }
    // Whatever ended the upload: the declaration is as it was and the program's Temp holds nothing.
    void expectNothingLeft() const
    {
        EXPECT_EQ(test::readFile(picked_), declaration_) << "the user's file stays as it was";
        EXPECT_EQ(test::filesBelow(tree_.paths().programDir + str("Temp")), QStringList());
    }
    // No log, trace or file of the program tree holds a secret of the login.
    void expectNoSecret(const test::DebugCapture& debug, const QStringList& secrets) const
    {
        const QStringList lines = debug.lines();
        EXPECT_FALSE(lines.isEmpty()) << "the debug output was not captured";
        for (const QString& secret : secrets) {
            for (const QString& file : test::filesBelow(tree_.root()))
                EXPECT_FALSE(test::readFile(file).contains(secret.toUtf8())) << file.toStdString();
            for (const QString& line : lines)
                EXPECT_FALSE(test::HoldsSecret(line, secret)) << line.toStdString();
        }
        EXPECT_TRUE(QFile::exists(tree_.paths().parentDir + str("ActionQK.Log")));
        if (frmCertLogin) {
            EXPECT_TRUE(frmCertLogin->CertPassWd.isEmpty());
            EXPECT_TRUE(frmCertLogin->edtPassword->text().isEmpty());
        }
        EXPECT_TRUE(AccLoginPassword.isEmpty());
        EXPECT_TRUE(AgentPassword.isEmpty());
        EXPECT_TRUE(AgentAccount.isEmpty());
    }

    test::ProgramTree tree_;
    ScriptedUi ui_;
    test::CardClientScope cardScope_;
    QTemporaryDir user_;
    TdmTAXCom taxCom_;
    TdmUploadCtrls uploadCtrls_;
    TMessagesManager* previousCatalogue_ = nullptr;
    TdmAllPages pages_;
    TQelVerifyForm window_;
    // Declared after window_ on purpose: members are destroyed in reverse order, so the dialog
    // leaves its parent before the parent deletes its remaining children. The other order would
    // delete a member that is not on the heap.
    TfrmErrorDialog errorDialog_{&window_};
    QString tag_;
    QString picked_;
    QByteArray declaration_;
    QStringList boxes_;
    QStringList dialogs_;
    // Set by a test before upload(), which reads these switches when the dialog in question
    // appears.
    bool cancelPin_ = false;
    bool weakFirst_ = false;
};

QByteArray cleanDeclaration()
{
    return test::readFile(test::dataPath(str("shell/e2e/clean.A01")));
}

// ---------------------------------------------------------------------------------------------
// Whole uploads of each login, of one piece and of three

struct Whole {
    // Becomes the last part of the test's name and so of its tag. It has to be unique in the table
    // and made of letters, digits or underscores.
    const char* name;
    Login login;
    bool big;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Whole. Without
// it a failed row would be printed as raw bytes.
void PrintTo(const Whole& w, std::ostream* os)
{
    *os << w.name;
}

class WholeUpload : public UploadCommand, public ::testing::WithParamInterface<Whole> {};

TEST_P(WholeUpload, TheServerGetsTheDeclarationAndTheReceiptIsKept)
{
    const Whole& row = GetParam();
    // The clean fixture has two lines; bigDeclaration() replaces the value with 110000. It is the
    // last field of the receipt line checked below.
    int lines = 2;
    const QByteArray declaration = row.big ? test::readFile(bigDeclaration(lines)) : cleanDeclaration();
    if (row.login == Login::Card)
        useSoftHsmCard();
    scenario("ok");
    // Has to exist before the upload starts, or the lines written during the login would be
    // missing from the search for secrets.
    test::DebugCapture debug;
    upload(declaration, row.login);
    DebugMode = false;

    EXPECT_EQ(boxes_, QStringList{kSuccess});
    QStringList expectedDialogs{str("TfrmVerifyTypeChoose"), str("TfrmConfMsg"), str("TfrmCertSelect")};
    if (row.login == Login::Account)
        expectedDialogs << str("TfrmCertLogin");
    else if (row.login == Login::Agent)
        expectedDialogs << str("TfrmAccLogin");
    else
        expectedDialogs << str("TfmInputPIN"); // asked once: the pieces are signed with the same PIN
    EXPECT_EQ(dialogs_, expectedDialogs);

    const QList<QJsonObject> got = received();
    const int pieces = row.big ? 3 : 1;
    // One query and then the pieces. This is an ASSERT because got[0] and got[i] are read below.
    ASSERT_EQ(got.size(), 1 + pieces);
    for (const QJsonObject& entry : got)
        EXPECT_EQ(entry.value(str("problems")).toArray(), QJsonArray()) << QJsonDocument(entry).toJson().constData();
    // The same code is expected in the query and again in the action log.
    const QString certtp = row.login == Login::Account ? str("1") : row.login == Login::Agent ? str("9") : str("2");
    EXPECT_EQ(param(got[0], "certtp"), certtp);
    // Each login may send only its own data: a card login sends neither an agent's ban nor a
    // password.
    EXPECT_EQ(param(got[0], "agentBan"), row.login == Login::Agent ? kAgentBan : QString());
    EXPECT_EQ(param(got[0], "passwd"), row.login == Login::Account ? kPassword
                                       : row.login == Login::Agent ? kAgentPassword
                                                                   : QString());
    // zlib's CRC-32 of the declaration is the reference.
    const auto* bytes = reinterpret_cast<const Bytef*>(declaration.constData());
    // Eight upper-case hexadecimal digits, padded with zeros on the left: a value of 0x1a2b3c has
    // to arrive as "001A2B3C".
    const QString crc =
        QStringLiteral("%1").arg(crc32(0, bytes, uInt(declaration.size())), 8, 16, QChar(u'0')).toUpper();
    // Starts at 1 because got[0] is the query, which also makes i the number of the piece.
    for (int i = 1; i <= pieces; ++i) {
        const QJsonObject& piece = got[i];
        // Size and checksum are those of the whole unpacked declaration, so they are the same in
        // every piece and say nothing about the piece itself.
        EXPECT_EQ(param(piece, "fileSize"), QString::number(declaration.size()));
        EXPECT_EQ(param(piece, "crc"), crc);
        EXPECT_EQ(param(piece, "updSerial"), str("SER-") + tag_);
        if (pieces == 1) {
            // A single piece has a form of its own: total "01" with a leading zero and number "0".
            // Split uploads count from 1 without padding, so three pieces send the total "3" and
            // the numbers "1" to "3".
            EXPECT_EQ(param(piece, "isSplitFile"), str("N"));
            EXPECT_EQ(param(piece, "splitTotal"), str("01"));
            EXPECT_EQ(param(piece, "splitNo"), str("0"));
        } else {
            EXPECT_EQ(param(piece, "isSplitFile"), str("Y"));
            EXPECT_EQ(param(piece, "splitTotal"), QString::number(pieces));
            EXPECT_EQ(param(piece, "splitNo"), QString::number(i));
        }
    }
    // The server's own reading of the joined pieces: one file, the declaration byte for byte.
    const QJsonArray files = got.last().value(str("archive")).toObject().value(str("files")).toArray();
    // Only the entry of the last piece is read, as the archive is complete no earlier. The ASSERT
    // guards files[0].
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toObject().value(str("md5")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(declaration, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(files[0].toObject().value(str("osize")).toInt(), declaration.size());

    EXPECT_EQ(frmWait->Label1->text(), str("申報資料檔案上傳中...請稍候..."));
    // The log is written in the ANSI code page, so it is decoded before Chinese text is looked
    // for.
    const QString log = DecodeText(test::readFile(tree_.paths().parentDir + str("ActionQK.Log")), TextEncoding::Ansi);
    EXPECT_TRUE(log.contains(str(" 憑證種類: ") + certtp + str("\r\n"))) << log.toStdString();
    // The file is named after ban and company. The fields between the bars end with the number of
    // lines, 2 or 110000, which ties the receipt to what was sent.
    EXPECT_EQ(receiptLine(kBan + str("測試公司.rpt")), str("10000004|測試公司|A01|A01-") + tag_ +
                                                           str("|114|S1234|1140520|093015|1|") +
                                                           QString::number(lines) + str("\r\n"));
    expectNothingLeft();
    // All three secrets are looked for whatever the login was, so one that turns up under another
    // login is found too.
    expectNoSecret(debug, {kPassword, kAgentPassword, kPin});
}

// Crosses the three logins with a small and a large declaration. The row's name becomes the test's
// name and reaches the server in the tag.
INSTANTIATE_TEST_SUITE_P(
    Logins, WholeUpload,
    ::testing::Values(Whole{"AccountOnePiece", Login::Account, false}, Whole{"AgentOnePiece", Login::Agent, false},
                      Whole{"CardOnePiece", Login::Card, false}, Whole{"AccountThreePieces", Login::Account, true},
                      Whole{"AgentThreePieces", Login::Agent, true}, Whole{"CardThreePieces", Login::Card, true}),
    [](const ::testing::TestParamInfo<Whole>& info) { return std::string(info.param.name); });

// A company card that holds an encryption pair beside its signing pair, either listed first: the
// server checks the seals with the default purpose checks, which only the signing certificate
// passes, and with the certificate's own key.
class CardPairs : public UploadCommand, public ::testing::WithParamInterface<const char*> {};

TEST_P(CardPairs, TheSealsCarryTheSigningCertificate)
{
    useSoftHsmCard(str(GetParam()));
    scenario("ok");
    upload(cleanDeclaration(), Login::Card);
    EXPECT_EQ(boxes_, QStringList{kSuccess});
    const QList<QJsonObject> got = received();
    ASSERT_EQ(got.size(), 2);
    for (const QJsonObject& entry : got)
        EXPECT_EQ(entry.value(str("problems")).toArray(), QJsonArray()) << QJsonDocument(entry).toJson().constData();
    EXPECT_EQ(param(got[0], "certtp"), str("2"));
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Tokens, CardPairs,
                         ::testing::Values("KalbrinEncFirst", "KalbrinSignFirst", "KalbrinEncNoSign"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param + 7); });

// ---------------------------------------------------------------------------------------------
// The server's faults

struct Fault {
    const char* scenario;
    QStringList boxes;             // "title|text"; a text ending in "*" matches as a prefix
    int requests;                  // what reached the server
    int timeoutMs = 0;             // the requests' time-out (0: the build's)
    const char* receipt = nullptr; // the receipt file that a success keeps
    // The text "<tag>" in it is replaced by the running test's tag, which is not known when the
    // table is built.
    const char* receiptLine = nullptr;
};

void PrintTo(const Fault& f, std::ostream* os)
{
    *os << f.scenario;
}

class ServerFault : public UploadCommand, public ::testing::WithParamInterface<Fault> {};

TEST_P(ServerFault, ShowsItsBoxAndNoFalseSuccess)
{
    const Fault& row = GetParam();
    scenario(row.scenario, row.timeoutMs);
    upload(cleanDeclaration(), Login::Account);
    ASSERT_EQ(boxes_.size(), row.boxes.size()) << boxes_.join(u'\n').toStdString();
    for (qsizetype i = 0; i < boxes_.size(); ++i) {
        const QString& want = row.boxes[i];
        if (want.endsWith(u'*'))
            EXPECT_TRUE(boxes_[i].startsWith(want.chopped(1))) << boxes_[i].toStdString();
        else
            EXPECT_EQ(boxes_[i], want);
    }
    EXPECT_EQ(received().size(), row.requests);
    if (row.receipt)
        EXPECT_EQ(receiptLine(str(row.receipt)), str(row.receiptLine).replace(str("<tag>"), tag_));
    else
        EXPECT_EQ(test::filesBelow(receiptFolder()), QStringList());
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ServerFault,
    ::testing::Values(
        Fault{"code", {str("系統異常例外|帳號或密碼錯誤")}, 1},
        Fault{"org5", {str("系統提示訊息|獨資合夥組織請併001檔網路申報或另採媒體申報")}, 1},
        Fault{"org6", {str("系統提示訊息|獨資合夥組織請併001檔網路申報或另採媒體申報")}, 1},
        Fault{"empty", {kNetwork}, 1}, Fault{"http500", {kNetwork}, 1}, Fault{"close", {kNetwork}, 1},
        Fault{"stall", {kNetwork}, 1, 1500}, Fault{"malformed", {str("|回覆無法解讀：*")}, 1},
        Fault{"wrongroot", {str("|回覆無法解讀：*")}, 1}, Fault{"nocode", {str("系統異常例外|沒有代碼")}, 1},
        Fault{"textcode", {str("系統異常例外|代碼不是數字")}, 1},
        Fault{"failpiece1", {str("系統異常例外|第1片上傳失敗")}, 2},
        // Entities decoded, and a name from the server that cannot leave the receipt folder.
        Fault{"values", {kSuccess}, 2, 0, "10000004A&B.rpt", "10000004|A&B|../x|a/b|||1140520|093015||2\r\n"},
        Fault{"charset",
              {kSuccess},
              2,
              0,
              "10000004測試公司.rpt",
              "10000004|測試公司|A01|A01-<tag>|114|S1234|1140520|093015|1|2\r\n"},
        // Replies nested 250,000 deep: refused as unreadable, to the query and to the last piece,
        // without the program ending; one nested as deep as the bound allows is read.
        // Servers that answer too slowly, under time-outs of a second (the request's whole length
        // shrinks in the same measure, to 2 s for a query): one byte every 100 ms, as a plain and
        // as a chunked answer, is fewer than 1024 bytes a time-out; 1100 bytes every 100 ms is
        // enough for that, but the answer of 100 KB is not done within the whole length.
        Fault{"drip100", {kNetwork}, 1, 1000}, Fault{"chunk100", {kNetwork}, 1, 1000},
        Fault{"flood100", {kNetwork}, 1, 1000},
        Fault{"deepquery", {str("|回覆無法解讀：XML 文件的元素層次超過 64 層*")}, 1},
        Fault{"deeplast", {str("|回覆無法解讀：XML 文件的元素層次超過 64 層*")}, 2},
        Fault{"deepok",
              {kSuccess},
              2,
              0,
              "10000004測試公司.rpt",
              "10000004|測試公司|A01|A01-<tag>|114|S1234|1140520|093015|1|2\r\n"}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.scenario); });

// ---------------------------------------------------------------------------------------------
// A server that reads a whole request and closes without a word: the request is never sent again
// (a second copy would be a second filing of the piece, or of the login), and the upload fails.

struct Closed {
    const char* scenario;
    bool big;            // the declaration of three pieces
    QStringList arrived; // what reached the server, in order
};

void PrintTo(const Closed& c, std::ostream* os)
{
    *os << c.scenario;
}

class ClosedWithoutAnAnswer : public UploadCommand, public ::testing::WithParamInterface<Closed> {};

TEST_P(ClosedWithoutAnAnswer, TheRequestArrivesOnceAndTheUploadFails)
{
    const Closed& row = GetParam();
    int lines = 2;
    scenario(row.scenario);
    upload(row.big ? test::readFile(bigDeclaration(lines)) : cleanDeclaration(), Login::Account);
    EXPECT_EQ(boxes_, QStringList{kNetwork});
    QStringList arrived;
    for (const QJsonObject& entry : received()) {
        arrived << arrival(entry);
        EXPECT_EQ(entry.value(str("problems")).toArray(), QJsonArray()) << QJsonDocument(entry).toJson().constData();
    }
    EXPECT_EQ(arrived, row.arrived);
    EXPECT_EQ(test::filesBelow(receiptFolder()), QStringList());
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ClosedWithoutAnAnswer,
    ::testing::Values(Closed{"close", false, {str("query")}},
                      Closed{"closepiece2", true, {str("query"), str("upload 1/3"), str("upload 2/3")}}),
    [](const ::testing::TestParamInfo<Closed>& info) { return std::string(info.param.scenario); });

TEST_F(UploadCommand, APieceOnASlowLineStillGetsThrough)
{
    // The first piece of 2 MiB (a request of some 3.2 MB) read at 800 KiB a second, under a
    // time-out of a second: it takes some 4 s, twice what a query may, and less than the 2 s and
    // the time at the slowest line speed (8 KiB a second, sped up 60 times as the time-out is
    // shortened: 6.5 s) that a request of its size is given.
    static_assert(std::string_view(settings::FilingMinimumLineBytesPerSecond) == "8192");
    int lines = 0;
    const QByteArray declaration = test::readFile(bigDeclaration(lines));
    scenario("slowline800", 1000);
    upload(declaration, Login::Account);
    EXPECT_EQ(boxes_, QStringList{kSuccess});
    EXPECT_EQ(received().size(), 4);
    expectNothingLeft();
}

TEST_F(UploadCommand, TheWindowKeepsPaintingWhileAPostWaitsForItsAnswer)
{
    // The server holds the query unanswered until the time-out ends it (some three seconds: so
    // few bytes are below the floor on speed from the first time-out span on); meanwhile the
    // window is asked to repaint every 50 ms and must, while the wait box shows.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && frmWait && frmWait->isVisible())
                ++paints;
            return false;
        }
    } counter;
    window_.installEventFilter(&counter);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &window_, qOverload<>(&QWidget::update));
    repaint.start(50);
    scenario("stall", 2500);
    upload(cleanDeclaration(), Login::Account);
    repaint.stop();
    window_.removeEventFilter(&counter);
    EXPECT_EQ(boxes_, QStringList{kNetwork});
    ASSERT_EQ(received().size(), 1);
    EXPECT_GT(counter.paints, 20);
    expectNothingLeft();
}

// ---------------------------------------------------------------------------------------------
// The receipt, the login and the card

TEST_F(UploadCommand, AReceiptThatCannotBeWrittenIsNotAFailedUpload)
{
    // The receipt line's name is taken by a folder: no write goes there, even as root.
    ASSERT_TRUE(QDir().mkpath(receiptFolder() + kBan + str(".tmp")));
    scenario("ok");
    upload(cleanDeclaration(), Login::Account);
    // The order matters: the trouble with the receipt is told first, and the success is still
    // reported because the server has accepted the declaration.
    EXPECT_EQ(boxes_, (QStringList{kReceiptFailed, kSuccess}));
    EXPECT_EQ(received().size(), 2);
    expectNothingLeft();
}

TEST_F(UploadCommand, AReceiptNameTakenByALinkIsRefusedAndNothingOutsideChanges)
{
    // Another user of a shared receipt folder plants a link where the receipt line or the receipt
    // is about to be written, at a file of the user's own (or at a name where none is yet).
    const struct {
        const char* name;
        const char* at; // in the receipt folder
        bool dangling;
    } rows[] = {
        {"the receipt line", "10000004.tmp", false},
        {"the receipt", "10000004測試公司.rpt", false},
        {"the receipt, a link to no file", "10000004測試公司.rpt", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        boxes_.clear();
        tag_ = tag_.section(u'_', 0, 0) + u'_' + QString::number(&row - rows);
        QDir(receiptFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(receiptFolder()));
        const QString outside = user_.filePath(str("mine.txt"));
        QFile::remove(outside);
        if (!row.dangling)
            test::writeFile(outside, "the user's own file\n");
        const QString link = receiptFolder() + str(row.at);
        ASSERT_TRUE(QFile::link(outside, link));
        scenario("ok");
        upload(cleanDeclaration(), Login::Account);
        // The filing went through; only its receipt could not be kept, and the user hears both.
        EXPECT_EQ(boxes_, (QStringList{kReceiptFailed, kSuccess}));
        EXPECT_EQ(received().size(), 2);
        if (row.dangling)
            EXPECT_FALSE(QFileInfo::exists(outside));
        else
            EXPECT_EQ(test::readFile(outside), QByteArray("the user's own file\n"));
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), outside);
        // Nothing but the planted link: no receipt line and no temporary file stay behind.
        EXPECT_EQ(
            QDir(receiptFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{str(row.at)});
        expectNothingLeft();
    }
}

TEST_F(UploadCommand, TheKeptReceiptIsListedPreviewedAndSavedAsPdf)
{
    scenario("ok");
    upload(cleanDeclaration(), Login::Account);
    ASSERT_EQ(boxes_, QStringList{kSuccess});
    ASSERT_TRUE(QFile::copy(test::builtDataFile(str("TaxAdd.dat")), tree_.paths().programDir + str("TaxAdd.dat")));
    boxes_.clear();

    // From the menu item: the receipt is listed, previewed, then saved as a PDF without a password.
    QStringList listed;
    test::ShownScript script;
    script.then([&](QWidget* w) {
        auto* dialog = static_cast<TfrmRptSelect*>(w);
        for (int i = 0; i < dialog->clbReceipts->count(); ++i)
            listed << dialog->clbReceipts->item(i)->text();
        if (listed.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->clbReceipts->item(0)->setCheckState(Qt::Checked);
        dialog->SetPrintKindIndex(TfrmRptSelect::Preview);
        QTest::mouseClick(dialog->btnPrint, Qt::LeftButton);
        dialog->SetPrintKindIndex(TfrmRptSelect::SavePdf);
        QTest::mouseClick(dialog->btnPrint, Qt::LeftButton);
        QTest::mouseClick(dialog->btnClose, Qt::LeftButton);
    });
    script.then([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    window_.N9->trigger();
    EXPECT_EQ(listed, QStringList{kBan + str("測試公司")});
    EXPECT_EQ(script.seen, (QStringList{str("kalbrin::TfrmRptSelect"), str("QPrintPreviewDialog")}));
    EXPECT_EQ(boxes_, QStringList());

    const QString pdf = tree_.paths().parentDir + str("UpLoad/PDF/114/A01/114-10000004-A01-申報成功收執聯.pdf");
    EXPECT_EQ(ui_.opened, QStringList{pdf});
    EXPECT_EQ(test::runTool(str("qpdf"), {str("--requires-password"), pdf}).exitCode, 3);
    EXPECT_EQ(test::runTool(str("qpdf"), {str("--check"), pdf}).exitCode, 0);
    EXPECT_EQ(test::pdfInfo(pdf, str("Pages")), str("1"));
    const QImage page = test::pdfPage(pdf, 1, 96);
    ASSERT_FALSE(page.isNull());
    // Kept beside the build for a look.
    page.save(str(KALBRIN_BINARY_DIR "/receipt_e2e_page.png"), "PNG");
    expectNothingLeft();
}

// The folder is prepared after the query and before the first piece, so a folder that cannot be
// made ends the upload while nothing has been filed. The log therefore holds the query alone.
TEST_F(UploadCommand, AReceiptFolderThatCannotBeMadeStopsBeforeAnyPiece)
{
    // A plain file where the receipt folder belongs.
    test::writeFile(tree_.paths().parentDir + str("UpLoad/Report/114/A01"), "x");
    scenario("ok");
    upload(cleanDeclaration(), Login::Account);
    EXPECT_EQ(boxes_, QStringList{str("系統異常例外|無法產生申報成功報表檔案存放目錄:") + receiptFolder()});
    ASSERT_EQ(received().size(), 1);
    EXPECT_EQ(received()[0].value(str("kind")).toString(), str("query"));
    expectNothingLeft();
}

// Leaving the login method dialog is a quiet way out: no box and no request, but the working copy
// still has to go.
TEST_F(UploadCommand, ClosingTheLoginMethodSendsNothing)
{
    scenario("ok");
    upload(cleanDeclaration(), Login::Account, [](QWidget* w) { w->close(); });
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_TRUE(received().isEmpty());
    expectNothingLeft();
}

TEST_F(UploadCommand, AWeakPasswordIsRefusedUntilAStrongOneIsTyped)
{
    scenario("ok");
    weakFirst_ = true;
    upload(cleanDeclaration(), Login::Account);
    // One refusal and then the success. Together with the two requests below it shows that the
    // weak password never reached the server.
    EXPECT_EQ(boxes_, (QStringList{str("系統提示訊息|") + WeakPasswordQuestion(), kSuccess}));
    ASSERT_EQ(received().size(), 2);
    EXPECT_EQ(param(received()[0], "passwd"), kPassword);
    expectNothingLeft();
}

TEST_F(UploadCommand, ACardOfAnotherCompanySendsNothing)
{
    test::FakeCardToken::Card other{str("04595252")};
    // The lambda refers to the local card, so the factory may be called only while this test's
    // body runs, which holds for the upload below.
    SetCardTokenFactory([&other] { return std::make_unique<test::FakeCardToken>(other); });
    scenario("ok");
    upload(cleanDeclaration(), Login::Card);
    // The card's ban 04595252 is compared with the file's 10000004 before the query, which is why
    // the log stays empty.
    EXPECT_EQ(boxes_, QStringList{str("系統異常例外|您欲上傳之附件資料（ＢＡＮ）與憑證資料不符\r\n\r\n"
                                      "　　【無　法　執　行　上　傳　作　業】")});
    EXPECT_TRUE(received().isEmpty());
    expectNothingLeft();
}

TEST_F(UploadCommand, ACancelledPinSendsNothing)
{
    useSoftHsmCard();
    scenario("ok");
    cancelPin_ = true;
    upload(cleanDeclaration(), Login::Card);
    EXPECT_TRUE(received().isEmpty());
    // Leaves open whether a cancelled PIN shows a box; it only rules out the message of success.
    EXPECT_FALSE(boxes_.contains(kSuccess));
    expectNothingLeft();
}

TEST_F(UploadCommand, APieceWithoutAnAnswerIsAFailedUpload)
{
    // The query went through; the piece gets an empty answer.
    scenario("empty");
    const QString copy = user_.filePath(str("A0112345.a01"));
    test::writeFile(copy, cleanDeclaration());
    // Calls the sending of pieces directly, without the query, because in this scenario the query
    // would already fail and no piece would be sent. The result has to be false as well as the box
    // shown.
    EXPECT_FALSE(UploadFilePieces(FilingServerBaseAddress() + FilingUploadPath(str("A")) + str("ban=") + kBan, copy,
                                  str("1"), kBan, str("A"), str("2")));
    EXPECT_EQ(boxes_, QStringList{kNetwork});
    // Exactly one entry: a piece without an answer is not sent a second time, as the server may
    // have taken it.
    ASSERT_EQ(received().size(), 1);
    EXPECT_EQ(received()[0].value(str("kind")).toString(), str("upload"));
    // Only the given copy remains, so the archive or pieces made beside it are removed on failure
    // too.
    EXPECT_EQ(QDir(user_.path()).entryList(QDir::Files), QStringList{str("A0112345.a01")});
}

} // namespace
} // namespace kalbrin
