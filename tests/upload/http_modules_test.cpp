// The HTTP components as the data modules configure them: the get component's and the uploader's
// events reach the reply handlers. Their settings are read back from the modules the start-up
// makes (tests/shell/startup_sequence_gui_test.cpp).

#include "upload/tax_com.h"

#include "loopback_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kalbrin {
namespace {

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
