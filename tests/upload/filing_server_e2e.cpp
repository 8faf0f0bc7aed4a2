// The filing-server requests against the fake filing server (tests/fixtures/fake_filing_server.py:
// Python's standard library and the openssl command), which decodes and checks on its own what it
// receives and logs it; the CTest fixture filing_server starts it.

#include "upload/filing_requests.h"
#include "upload/tax_com.h"
#include "upload/upload_ctrls.h"

#include "crypto/crc32.h"
#include "services/startup_settings.h"
#include "services/text_helpers.h"
#include "support/debug_capture.h"
#include "support/fake_card_token.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QUrl>

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <csignal>

using namespace kalbrin;

namespace {

QString str(const char* s)
{
    return QString::fromUtf8(s);
}

using Pairs = QList<std::pair<QString, QString>>;

// The default port 0 stands for "no server"; SetUp refuses to go on with it.
struct ServerState {
    int port = 0;
    QString ca, otherCa, log, cards;
};

// Gives an empty object unless the state file names a living process, so a file left behind by a
// server that has ended is not used.
QJsonObject readState()
{
    QFile f(str(KALBRIN_FILING_SERVER_STATE "/state.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject state = QJsonDocument::fromJson(f.readAll()).object();
    const int pid = state.value(str("pid")).toInt();
    // Signal 0 sends nothing and only asks whether the process exists. A missing pid reads as 0,
    // which kill would take as the caller's own process group, so it is ruled out first.
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return {};
    return state;
}

// Stays false when a server was already running, so that one is left for its starter to stop.
bool serverStartedHere = false;

// The script's result is not looked at here; after "start", server() finds out by reading the
// state again.
void runServerScript(const char* command)
{
    QProcess p;
    p.start(str("python3"),
            {str(KALBRIN_TEST_FIXTURES_DIR "/fake_filing_server.py"), str(command), str(KALBRIN_FILING_SERVER_STATE)});
    p.waitForFinished(120000);
}

// Stops the server at the end when this binary started it.
class ServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (serverStartedHere)
            runServerScript("stop");
    }
};
// GoogleTest takes over the object and deletes it itself. The variable exists for the
// registration, which has to happen before the tests run.
[[maybe_unused]] ::testing::Environment* const serverEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The fixture's server; when the binary runs on its own, the server is started here.
const ServerState& server()
{
    // Runs once, at the first call, and the result holds for the rest of the run. If the start
    // fails, the state is still empty, the port becomes 0, and each test of the fixture stops in
    // SetUp instead of trying again.
    static ServerState s = [] {
        QJsonObject state = readState();
        if (state.isEmpty()) {
            runServerScript("start");
            serverStartedHere = true;
            state = readState();
        }
        return ServerState{state.value(str("port")).toInt(), state.value(str("ca")).toString(),
                           state.value(str("other_ca")).toString(), state.value(str("log")).toString(),
                           state.value(str("cards")).toString()};
    }();
    return s;
}

// The form in which a Base64 text stands in the posted body. The replacements cannot disturb each
// other, as none of them brings in a character that a later one looks for.
QString b64Form(const QByteArray& text)
{
    return QString::fromLatin1(text.toBase64())
        .replace(u'+', str("%2B"))
        .replace(u'/', str("%2F"))
        .replace(u'=', str("%3D"));
}

// Base64 in lines of 76 characters joined by CR LF, no break after the last.
QString base64Lines(const QByteArray& bytes)
{
    const QString flat = QString::fromLatin1(bytes.toBase64());
    QStringList lines;
    // 100 bytes give 136 characters, so a line of 76 and one of 60, or 138 characters with the CR
    // LF between them. No bytes give an empty text.
    for (qsizetype i = 0; i < flat.size(); i += 76)
        lines << flat.mid(i, 76);
    return lines.join(str("\r\n"));
}

// Runs the real client code against the server. Each test posts below a path that holds its own
// name, and the server logs that name, so the tests can share one server and one log and still
// find their own entries.
class FilingServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(server().port, 0) << "the fake filing server did not start";
        // The test's name goes in without its suite's, so two tests of the same name in
        // FilingServer and FilingPieces would read each other's log entries.
        tag_ = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The client code reaches both modules through globals. They point into this fixture, so
        // TearDown has to clear them before the members go.
        dmTAXCom = &taxCom_;
        dmUploadCtrls = &uploadCtrls_;
        previousCatalogue_ = SysMsgManager;
        SysMsgManager = &taxCom_.MsgManager;
        // The text shown for a reply that cannot be read; RepliesOfEveryKind looks for its
        // beginning in the message box.
        taxCom_.MsgManager.MsgItems().AddItem(str("TAXX0000"), str("回覆無法解讀：%s"));
        FilingClientSeams& seams = filingClientSeams();
        seams.now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
        seams.localIP = [] { return str("192.0.2.10"); };
        seams.osText = [] { return str("Linux_6.1-x86_64"); };
        // FilingServerBaseAddress() returns this text, so url() and the trace test need not know
        // the port or the tag.
        seams.baseAddress = str("https://127.0.0.1:%1/t/").arg(server().port) + tag_;
        seams.caCertificates = QSslCertificate::fromPath(server().ca);
        ASSERT_FALSE(seams.caCertificates.isEmpty());
        SysVersion = str("115.00");
        SysVerDate = str("1150415");
        // The parsed reply is a global, and one left by an earlier test could pass for an answer
        // in this one.
        ReplyTAX.reset();
    }
    void TearDown() override
    {
        // Checked here and not in single tests, so a repeated request also fails a test that does
        // not look at the log itself.
        expectEachRequestOnce();
        ReplyTAX.reset();
        ResetFilingClientSeams();
        SysMsgManager = previousCatalogue_;
        dmTAXCom = nullptr;
        dmUploadCtrls = nullptr;
    }

    // The scenario is a step of the path and tells the server how to behave: "ok" with "Query"
    // ends in /t/, the tag, /ok/qel/a01Query? and the query text.
    QString url(const char* scenario, const char* kind, const QString& query) const
    {
        return FilingServerBaseAddress() + u'/' + str(scenario) + str("/qel/a01") + str(kind) + u'?' + query;
    }
    QString post(const char* scenario, const char* kind, const QString& query) const
    {
        // The old content shows whether PostRequest clears the reply on failure; if it did not,
        // the checks for an empty one would fail.
        QString reply = str("stale");
        PostRequest(url(scenario, kind, query), QString(), reply);
        return reply;
    }
    // What the server logged for this test, in order.
    QList<QJsonObject> received() const
    {
        // The log is read anew from its start at each call, one JSON object a line, so last() on
        // the result is the latest request of this test.
        QList<QJsonObject> out;
        QFile f(server().log);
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
            EXPECT_EQ(entry.value(str("arrival")).toInt(), 1)
                << entry.value(str("scenario")).toString().toStdString() << ' '
                << entry.value(str("kind")).toString().toStdString() << " arrived again";
    }
    static Pairs pairsOf(const QJsonObject& entry)
    {
        // A list of pairs and not a map, because the order of the parameters and repeated names
        // are part of what is checked.
        Pairs out;
        for (const QJsonValue& v : entry.value(str("params")).toArray())
            out.append({v.toArray().at(0).toString(), v.toArray().at(1).toString()});
        return out;
    }
    static QStringList problemsOf(const QJsonObject& entry)
    {
        QStringList out;
        for (const QJsonValue& v : entry.value(str("problems")).toArray())
            out << v.toString();
        return out;
    }
    // The card's certificate is the CA the server checks this test's card seals against.
    void trustCard(const test::FakeCardToken::Card& card) const
    {
        // d2i_X509 moves the pointer it is given past what it has read, so it gets one of its own.
        const auto* der = reinterpret_cast<const unsigned char*>(card.certificate.constData());
        X509* x = d2i_X509(nullptr, &der, card.certificate.size());
        ASSERT_NE(x, nullptr);
        // The file carries the tag, by which the server finds the certificate for this test. It
        // has to be written before the first card seal is posted.
        FILE* f = std::fopen(QFile::encodeName(server().cards + u'/' + tag_ + str(".pem")).constData(), "w");
        ASSERT_NE(f, nullptr);
        PEM_write_X509(f, x);
        std::fclose(f);
        X509_free(x);
    }
    // The values as the server decodes them, so the password stands here in plain, not escaped as
    // in the query text.
    static Pairs common(const char* certtp, const char* agentBan, const QString& passwd)
    {
        return {{str("ban"), str("12345675")},        {str("agentBan"), str(agentBan)},
                {str("certtp"), str(certtp)},         {str("passwd"), passwd},
                {str("version"), str("115.00")},      {str("versionDate"), str("1150415")},
                {str("clientIp"), str("192.0.2.10")}, {str("osTp"), str("Linux_6.1-x86_64")}};
    }

    test::ProgramTree tree_;
    ScriptedUi ui_;
    TdmTAXCom taxCom_;
    TdmUploadCtrls uploadCtrls_;
    QString tag_;
    TMessagesManager* previousCatalogue_ = nullptr;
};

TEST_F(FilingServer, QueryOfEveryLoginKindArrivesAsBuiltAndIsAnswered)
{
    test::CardClientScope scope;
    test::FakeCardToken::Card card(str("12345675"));
    SetCardTokenFactory([&card] { return std::make_unique<test::FakeCardToken>(card); });
    // With the PIN remembered, the card login signs without a prompt, and none is set up here.
    RememberedPIN = QString::fromLatin1(card.pin);
    trustCard(card);

    const QString password = str("Ab1!@#$^*()");
    // A seal text of null marks the card login, whose seal is a signature that the server checks
    // with the certificate from trustCard(); the test itself looks at its form only.
    const struct {
        const char* certtp;
        const char* agentBan;
        QString passwd;
        const char* sealText;
    } kinds[] = {{"1", "", password, "114,12345675,,20260102030405"},
                 {"9", "87654321", password, "114,12345675,87654321,20260102030405"},
                 {"2", "", QString(), nullptr}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.certtp);
        const QString query = uploadCtrls_.insertVar(1, str("A"), str("114"), str("12345675"), str(k.certtp), password,
                                                     str("87654321"), QString());
        ASSERT_FALSE(query.isEmpty());
        const QString reply = post("ok", "Query", query);
        // Leaves its result in the global ReplyTAX, which stays empty when the reply cannot be
        // read.
        ParseReplyXML(reply);
        ASSERT_TRUE(ReplyTAX) << reply.toStdString();
        EXPECT_EQ(ReplyTAX->Code(), str("0")) << ReplyTAX->Msg().toStdString();
        ASSERT_TRUE(ReplyTAX->DataList().ItemByName(str("updserial")));
        EXPECT_EQ(ReplyTAX->DataList().ItemByName(str("updserial"))->Text(), str("SER-") + tag_);

        const QJsonObject entry = received().last();
        EXPECT_TRUE(problemsOf(entry).isEmpty()) << problemsOf(entry).join(u'\n').toStdString();
        EXPECT_EQ(entry.value(str("contentType")).toString(), str("application/x-www-form-urlencoded"));
        Pairs expected = common(k.certtp, k.agentBan, k.passwd);
        expected << std::pair{str("isNew"), str("Y")} << std::pair{str("dataYr"), str("114")};
        if (k.sealText)
            expected << std::pair{str("seal"), QString::fromLatin1(QByteArray(k.sealText).toBase64())};
        const Pairs got = pairsOf(entry);
        // Eight common values, isNew, dataYr and the seal make 11. For the card login the first 10
        // are compared and the seal, at index 10, apart.
        ASSERT_EQ(got.size(), 11);
        EXPECT_EQ(got.mid(0, k.sealText ? 11 : 10), expected);
        if (!k.sealText) {
            // The card seal arrives as the signature itself: Base64 lines joined by CR LF.
            EXPECT_TRUE(got.at(10).second.contains(str("\r\n")));
            // A "%" left in the decoded seal would mean that it was escaped twice on its way.
            EXPECT_FALSE(got.at(10).second.contains(u'%'));
        }
    }
}

TEST_F(FilingServer, TheBodyIsTheFormEncodingOfTheValues)
{
    // Byte for byte: names and values percent-encoded from UTF-8, "=" of the seal as %3D, the
    // password's specials escaped; no "+" goes out bare (a form decoder reads it as a blank).
    const QString query = uploadCtrls_.insertVar(1, str("A"), str("114"), str("12345675"), str("1"), str("Ab1!@#$^*()"),
                                                 QString(), QString());
    // The added value has one character of each awkward sort: "+" becomes %2B, the blank %20, "/"
    // %2F, and the Chinese character the three escapes of its UTF-8 bytes.
    ASSERT_FALSE(post("ok", "Query", query + str("&extra=a+b c/測")).isEmpty());
    // The raw body is compared because decoded pairs cannot tell, for instance, a blank sent as
    // %20 from one sent as "+".
    EXPECT_EQ(received().last().value(str("body")).toString(),
              str("ban=12345675&agentBan=&certtp=1&passwd=Ab1%21%40%23%24%5E%2A%28%29&version=115.00"
                  "&versionDate=1150415&clientIp=192.0.2.10&osTp=Linux_6.1-x86_64&isNew=Y&dataYr=114&seal=") +
                  b64Form("114,12345675,,20260102030405") + str("&extra=a%2Bb%20c%2F%E6%B8%AC"));
}

TEST_F(FilingServer, QueryTextSplitting)
{
    // How PostRequest reads a query text: pairs part at "&", name and value at the first "=", and
    // escapes are decoded before the form encoding is put on. With fewer than two "&" parts an
    // empty pair or two are added. Both %E6%B8%AC (UTF-8 bytes) and %u6E2C (one code unit) give
    // the same character. In "a%zzb%4" the bad %zz and the cut-off %4 both vanish, which leaves
    // "ab".
    const struct {
        const char* name;
        QString query;
        Pairs expected;
    } cases[] = {
        {"one pair adds an empty one", str("ban=1"), {{str("ban"), str("1")}, {QString(), QString()}}},
        {"an empty text adds two", QString(), {{QString(), QString()}, {QString(), QString()}}},
        {"two pairs give two", str("a=1&b=2"), {{str("a"), str("1")}, {str("b"), str("2")}}},
        {"several = stay in the value",
         str("seal=YQ==&x=a=b=c"),
         {{str("seal"), str("YQ==")}, {str("x"), str("a=b=c")}}},
        {"non-ASCII passes",
         str("osTp=作業系統 10&u=%E6%B8%AC%u6E2C"),
         {{str("osTp"), str("作業系統 10")}, {str("u"), str("測測")}}},
        {"+ and / stay", str("seal=ab+/cd+==&n=1"), {{str("seal"), str("ab+/cd+==")}, {str("n"), str("1")}}},
        {"a card seal is restored",
         str("seal=") + UrlEscapeBase64(u"MIIB+/x=\r\nab==") + str("&n=1"),
         {{str("seal"), str("MIIB+/x=\r\nab==")}, {str("n"), str("1")}}},
        {"a bad escape goes with its digits", str("v=a%zzb%4&w=%"), {{str("v"), str("ab")}, {str("w"), QString()}}},
        {"repeated names stay apart", str("a=1&a=2"), {{str("a"), str("1")}, {str("a"), str("2")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(post("ok", "Query", c.query).isEmpty());
        EXPECT_EQ(pairsOf(received().last()), c.expected);
    }
}

TEST_F(FilingServer, ASerialFromTheServerCanNeitherEndNorAddAParameter)
{
    // Left unescaped, this serial would arrive as "A" and bring a parameter x of its own.
    const QString query = uploadCtrls_.insertVar(2, str("A"), str("114"), str("12345675"), str("1"), str("Ab12cd34"),
                                                 QString(), str("%41&x=1"));
    post("ok", "Upload",
         query + str("&fileSize=1&crc=00000000&isSplitFile=N&splitTotal=01&splitNo=0&uploadSize=4"
                     "&seal=YQ=="));
    const Pairs got = pairsOf(received().last());
    // insertVar gives 13 pairs, the eight common ones and dataYr, updSerial, fileNo, fileTotal and
    // fileCd; the text added above gives 7 more. The serial follows dataYr and so stands at index
    // 9.
    ASSERT_EQ(got.size(), 20);
    EXPECT_EQ(got.at(9), std::pair(str("updSerial"), str("%41&x=1")));
    for (const auto& [name, value] : got)
        EXPECT_NE(name, str("x"));
}

TEST_F(FilingServer, RepliesOfEveryKind)
{
    const QString query = uploadCtrls_.insertVar(1, str("A"), str("114"), str("12345675"), str("1"), str("Ab12cd34"),
                                                 QString(), QString());
    // There are three outcomes: no reply text at all, a text that cannot be read, and a parsed
    // reply. A reply without a code still counts as parsed, with an empty code. The "values" case
    // shows that the parser hands on "&" and "../" unchanged, so whoever uses such a value next
    // has to escape it, as insertVar does with the serial.
    const struct {
        const char* scenario;
        bool emptyReply;
        bool readable;
        const char* code;
        QStringList data; // name=value of Data items
        const char* msg = nullptr;
    } cases[] = {
        {"code", false, true, "8101", {}, "帳號或密碼錯誤"},
        {"org5", false, true, "0", {str("orgntp=5")}},
        {"org6", false, true, "0", {str("orgntp=6")}},
        {"empty", true, false, nullptr, {}},
        {"malformed", false, false, nullptr, {}},
        {"wrongroot", false, false, nullptr, {}},
        {"nocode", false, true, "", {}},
        {"textcode", false, true, "X1", {}},
        {"http500", true, false, nullptr, {}},
        {"huge", true, false, nullptr, {}}, // beyond the reply's size bound
        {"close", true, false, nullptr, {}},
        {"values", false, true, "0", {str("corporation=A&B"), str("updserial=A&B/.."), str("org=../x")}},
        {"charset", false, true, "0", {str("orgntp=1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // The boxes pile up over the cases, and the count below is meant for this one alone.
        ui_.boxes.clear();
        const QString reply = post(c.scenario, "Query", query);
        EXPECT_EQ(reply.isEmpty(), c.emptyReply);
        if (c.emptyReply)
            continue;
        ParseReplyXML(reply);
        EXPECT_EQ(bool(ReplyTAX), c.readable);
        if (!c.readable) {
            // An unreadable reply is told to the user exactly once; a readable one, even with an
            // error code, opens no box in the parser.
            ASSERT_EQ(ui_.boxes.size(), 1);
            EXPECT_TRUE(ui_.boxes[0].text.startsWith(str("回覆無法解讀："))) << ui_.boxes[0].text.toStdString();
            continue;
        }
        EXPECT_TRUE(ui_.boxes.isEmpty());
        EXPECT_EQ(ReplyTAX->Code(), str(c.code));
        for (const QString& item : c.data) {
            // Parted at the first "=", so "updserial=A&B/.." gives the name updserial and the
            // value "A&B/..".
            const qsizetype eq = item.indexOf(u'=');
            const auto data = ReplyTAX->DataList().ItemByName(item.left(eq));
            ASSERT_TRUE(data) << item.toStdString();
            EXPECT_EQ(data->Text(), item.mid(eq + 1));
        }
        if (c.msg) {
            EXPECT_EQ(ReplyTAX->Msg(), str(c.msg));
        }
    }
}

TEST_F(FilingServer, ARequestClosedWithoutAnAnswerIsNotSentAgain)
{
    // The server reads the whole request, then closes the connection without a word: the query, and
    // a piece of 2 MiB.
    const QString query = uploadCtrls_.insertVar(1, str("A"), str("114"), str("12345675"), str("1"), str("Ab12cd34"),
                                                 QString(), QString());
    EXPECT_TRUE(post("close", "Query", query).isEmpty());
    QByteArray piece(2097152, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator generator(11);
    for (char& c : piece)
        c = static_cast<char>(generator.bounded(256));
    const QString seal = base64Lines(piece);
    // uploadSize is the length of the Base64 text with its line ends, not of the piece: 2097152
    // bytes give 2796204 characters in 36793 lines, and with 36792 line ends of two characters
    // 2869788.
    const QString upload =
        uploadCtrls_.insertVar(2, str("A"), str("114"), str("12345675"), str("1"), str("Ab12cd34"), QString(),
                               str("SER-") + tag_) +
        str("&fileSize=1&crc=00000000&isSplitFile=Y&splitTotal=2&splitNo=1&uploadSize=%1&seal=").arg(seal.size()) +
        seal;
    EXPECT_TRUE(post("closepiece1", "Upload", upload).isEmpty());
    const QList<QJsonObject> got = received();
    // One entry for each post. The server logs a request even when it does not answer, so one sent
    // again would show up as a third.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].value(str("kind")).toString(), str("query"));
    EXPECT_EQ(got[1].value(str("kind")).toString(), str("upload"));
    for (const QJsonObject& entry : got)
        EXPECT_TRUE(problemsOf(entry).isEmpty()) << problemsOf(entry).join(u'\n').toStdString();
}

TEST_F(FilingServer, AStallEndsWithTheTimeOut)
{
    // Shortens the client's wait to 1.5 seconds. The bound below leaves ample room for a slow
    // machine and still tells the client's time-out from the server giving up.
    filingClientSeams().timeoutMs = 1500;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(post("stall", "Query", str("ban=12345675")).isEmpty());
    // Far below the server's 30 seconds of silence.
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST_F(FilingServer, ACertificateFromAnotherCaIsRefused)
{
    filingClientSeams().caCertificates = QSslCertificate::fromPath(server().otherCa);
    // An empty list would mean the system's CAs, and the refusal would then prove nothing about
    // the other CA.
    ASSERT_FALSE(filingClientSeams().caCertificates.isEmpty());
    EXPECT_TRUE(post("ok", "Query", str("ban=12345675")).isEmpty());
    // The connection has to fail in the TLS handshake, before any of the request is sent, so the
    // log stays empty.
    EXPECT_TRUE(received().isEmpty());
    // The right CA, but a name the certificate does not carry (it is made for 127.0.0.1).
    filingClientSeams().caCertificates = QSslCertificate::fromPath(server().ca);
    // The same server by another name, so the name is the one thing that does not match.
    filingClientSeams().baseAddress = str("https://localhost:%1/t/").arg(server().port) + tag_;
    EXPECT_TRUE(post("ok", "Query", str("ban=12345675")).isEmpty());
    EXPECT_TRUE(received().isEmpty());
    // The matching name is put back, which leaves the unknown CA as the sole reason for the last
    // refusal.
    filingClientSeams().baseAddress = str("https://127.0.0.1:%1/t/").arg(server().port) + tag_;
    // With the system's CAs only, the test CA is unknown too.
    filingClientSeams().caCertificates.clear();
    EXPECT_TRUE(post("ok", "Query", str("ban=12345675")).isEmpty());
    EXPECT_TRUE(received().isEmpty());
}

// Adds the sending of a whole working copy: it is packed, cut, and posted piece by piece as
// Base64, and the server joins the pieces again.
class FilingPieces : public FilingServer {
protected:
    // The archive of a working copy cut into pieces of the given size, each posted in its own request;
    // the replies' codes.
    QStringList upload(const char* scenario, qsizetype pieceSize)
    {
        const QString copy = tree_.paths().programDir + str("Temp/12345675.a01");
        // Random bytes hardly shrink when packed, so the archive stays near these 3145851 bytes
        // and the number of pieces can be foretold: two of 2 MiB or four of 1 MiB.
        QByteArray content(3 * 1024 * 1024 + 123, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (char& c : content)
            c = static_cast<char>(generator.bounded(256));
        test::writeFile(copy, content);
        // Taken from the content before packing, to be compared with what the server unpacks.
        contentMd5_ = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        EXPECT_TRUE(uploadCtrls_.PrepareZipFile(copy));
        const QByteArray archive = test::readFile(tree_.paths().programDir + str("Temp/12345675.arc"));
        // Rounded up, so a rest gets a piece of its own: 3145851 bytes in pieces of 1048576 give
        // 4.
        const qsizetype n = (archive.size() + pieceSize - 1) / pieceSize;
        // The same for each piece. fileSize and crc describe the working copy, not the archive
        // that is sent.
        QString base = uploadCtrls_.insertVar(2, str("A"), str("114"), str("12345675"), str("1"), str("Ab12cd34"),
                                              QString(), str("SER-") + tag_) +
                       str("&fileSize=%1&crc=").arg(content.size()) + TCRC32::CalcFileByName(copy);
        // A single piece is announced as unsplit, with total "01" and piece number 0; several are
        // numbered from 1.
        base += n <= 1 ? str("&isSplitFile=N&splitTotal=01") : str("&isSplitFile=Y&splitTotal=%1").arg(n);
        QStringList codes;
        for (qsizetype i = 1; i <= n; ++i) {
            const QString seal = base64Lines(archive.mid((i - 1) * pieceSize, pieceSize));
            const QString query = base + str("&splitNo=%1").arg(n <= 1 ? 0 : i) +
                                  str("&uploadSize=%1").arg(seal.size()) + str("&seal=") + seal;
            // The loop goes on after an error code, so the list has one entry for each piece, and
            // an unreadable reply gets a word of its own instead of a code.
            ParseReplyXML(post(scenario, "Upload", query));
            codes << (ReplyTAX ? ReplyTAX->Code() : str("unreadable"));
        }
        return codes;
    }
    QString contentMd5_;
};

TEST_F(FilingPieces, ThePiecesJoinIntoTheArchiveOfTheWorkingCopy)
{
    EXPECT_EQ(upload("ok", 2097152), QStringList({str("0"), str("0")}));
    const QList<QJsonObject> entries = received();
    ASSERT_EQ(entries.size(), 2);
    for (const QJsonObject& entry : entries) {
        EXPECT_TRUE(problemsOf(entry).isEmpty()) << problemsOf(entry).join(u'\n').toStdString();
        // A plain HTTP/1.1 form post whose body goes out at once: no "Expect: 100-continue" wait,
        // which some servers never answer.
        EXPECT_EQ(entry.value(str("http")).toString(), str("HTTP/1.1"));
        // HTTP header names may come in any case, so they are lowered before the lookups.
        QMap<QString, QString> headers;
        for (const QJsonValue& h : entry.value(str("headers")).toArray())
            headers.insert(h.toArray().at(0).toString().toLower(), h.toArray().at(1).toString());
        EXPECT_FALSE(headers.contains(str("expect"))) << headers.value(str("expect")).toStdString();
        EXPECT_EQ(headers.value(str("content-type")), str("application/x-www-form-urlencoded"));
        EXPECT_EQ(headers.value(str("content-length")),
                  QString::number(entry.value(str("body")).toString().toLatin1().size()));
    }
    // The server can unpack the archive once it has the last piece, so the result stands in the
    // last entry.
    const QJsonArray files = entries.last().value(str("archive")).toObject().value(str("files")).toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).toObject().value(str("name")).toString(), str("12345675.a01"));
    EXPECT_EQ(files.at(0).toObject().value(str("md5")).toString(), contentMd5_);
    // Holds the reply to the last piece, since each one replaces the reply before it.
    ASSERT_TRUE(ReplyTAX);
    EXPECT_EQ(ReplyTAX->DataList().ItemByName(str("corporation"))->Text(), str("測試公司"));
}

TEST_F(FilingPieces, AFailedPieceIsAnswered)
{
    // About 3 MiB in pieces of 1 MiB makes four. The second is answered with 8102, and the two
    // after it are still sent and accepted.
    EXPECT_EQ(upload("failpiece2", 1048576), QStringList({str("0"), str("8102"), str("0"), str("0")}));
}

TEST_F(FilingServer, NoSecretReachesTheTrace)
{
    test::CardClientScope scope;
    test::FakeCardToken::Card card(str("12345675"));
    SetCardTokenFactory([&card] { return std::make_unique<test::FakeCardToken>(card); });
    // One PIN is enough: of the three logins only "2" signs with the card, and both posts use the
    // text built once.
    QStringList pins{QString::fromLatin1(card.pin)};
    int asked = 0;
    SetCardPinPrompt(test::AnsweringPinPrompt(pins, asked));
    trustCard(card);
    // The "!" and "#" make the escaped form differ from the plain one, so the trace has to be
    // searched for both.
    const QString password = str("Zq9!Secret#7");
    // Collects the trace from here on, over the building of the texts as well as the posts.
    test::DebugCapture capture;
    for (const char* certtp : {"1", "9", "2"}) {
        const QString query = uploadCtrls_.insertVar(1, str("A"), str("114"), str("12345675"), str(certtp), password,
                                                     str("87654321"), QString());
        post("ok", "Query", query);
        // The failing post matters most here, as it writes an error line that names the address.
        // The line may hold the base address but not the path and query behind it.
        post("http500", "Query", query);
    }
    const QString all = capture.lines().join(u'\n');
    // These two lines have to be there; with an empty capture the search for secrets below would
    // pass without having looked at anything.
    EXPECT_TRUE(all.contains(str("Exception happened when trying to get info from ") + FilingServerBaseAddress()));
    EXPECT_TRUE(all.contains(str("Got Upload attachment query result :")));
    // Besides the secrets themselves, "passwd=" and "a01Query?" are looked for, since either would
    // show that a piece of the query text was written out.
    for (const QString& secret : {password, QString::fromLatin1(QUrl::toPercentEncoding(password)),
                                  QString::fromLatin1(card.pin), str("passwd="), str("a01Query?")})
        EXPECT_FALSE(test::HoldsSecret(all, secret)) << secret.toStdString();
    EXPECT_EQ(asked, 1);
}

} // namespace
