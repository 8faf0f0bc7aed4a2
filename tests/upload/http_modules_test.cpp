// The HTTP components as the data modules configure them: the get component's and the uploader's
// events reach the reply handlers.

#include "upload/tax_com.h"
#include "upload/upload_ctrls.h"

#include "kalbrin/build_settings.h"
#include "loopback_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kalbrin {
namespace {

// The settings are read straight after construction, with no call in between, so they are what the
// constructors leave.
TEST(HttpModules, TheComponentsStandOnTheModulesWithTheirSettings)
{
    test::ProgramTree tree;
    TdmTAXCom com;
    EXPECT_TRUE(com.HTTPGet.WaitThread);
    EXPECT_FALSE(com.HTTPGet.UseProxy);
    EXPECT_FALSE(com.HTTPGet.UseCache);
    EXPECT_FALSE(com.HTTPGet.BinaryData);
    EXPECT_EQ(com.HTTPGet.AcceptTypes, u"*/*");
    EXPECT_EQ(com.HTTPGet.Agent, u"HTTPGet");
    EXPECT_EQ(com.FileUpload.TimerInterval, 180000);
    EXPECT_TRUE(com.FileUpload.ClientUploadTimeOutOpen);
    EXPECT_EQ(com.FileUpload.ClientTestTimeOut, 0);
    EXPECT_EQ(com.FileUpload.ClientUploadTimeOut, 0);
    // The two modules start with different probe lists: this one has none, the upload module has
    // the one address from the settings. With no list, a check without a target raises an error.
    EXPECT_TRUE(com.INetCheck.CheckURLList().isEmpty());
    TdmUploadCtrls ctrls;
    EXPECT_EQ(ctrls.INetCheck1.CheckURLList(), QStringList{QString::fromUtf8(settings::InternetProbeAddress)});
}

TEST(HttpModules, RepliesAndFailuresReachTheHandlersAsText)
{
    test::ProgramTree tree;
    test::LoopbackServer server(false);
    TdmTAXCom com;
    // ReplyMode is a global that the reply handlers read, so it is set before the request. In mode
    // 0 the reply's text goes to ReplyText.
    ReplyMode = 0;
    com.HTTPGet.URL = server.url(QStringLiteral("/big5"));
    com.HTTPGet.GetString(THTTPGet::clWinInet);
    EXPECT_EQ(ReplyText, u"臺北");

    // A failure is never read as success: its text is the error.
    ReplyErrorText.clear();
    com.HTTPGet.URL = server.url(QStringLiteral("/missing"));
    com.HTTPGet.GetString(THTTPGet::clWinInet);
    EXPECT_EQ(ReplyErrorText, u"404( 找不到網頁！)");

    // ReplyText still holds the text of the first request. Clearing it makes sure the check below
    // sees the upload's own reply.
    ReplyText.clear();
    QTemporaryDir dir;
    test::writeFile(dir.filePath(QStringLiteral("a.arc")), "x");
    com.FileUpload.InitParamData({QStringLiteral("name=臺北")}, {}, server.url(QStringLiteral("/upload")),
                                 dir.filePath(QStringLiteral("a.arc")), false, {}, 0, {});
    com.FileUpload.DoUpload();
    // The parameter "name=臺北" was cut at the equals sign: the server reports a field called
    // "name".
    EXPECT_TRUE(ReplyText.contains(u"\"name\": \"name\"")) << ReplyText.toStdString();
    ReplyText.clear();
}

} // namespace
} // namespace kalbrin
