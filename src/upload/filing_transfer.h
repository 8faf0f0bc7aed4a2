#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QString>

#include <chrono>
#include <utility>

namespace kalbrin {

// Every limit on how long one filing post may take, kept together so that the client applies them
// in one place.
struct FilingTimeouts {
    // Connecting may take this long; afterwards fewer than minBytes moved within such a span end the
    // post: silence does, and so does a server that drips its answer.
    std::chrono::milliseconds silence{60000};
    qint64 minBytes = 1024;
    // The whole post may take base plus the time its request takes at lineBytesPerSecond.
    std::chrono::milliseconds base{120000};
    qint64 lineBytesPerSecond = 8192;

    // The whole post's limit for a request of that many bytes.
    std::chrono::milliseconds overallFor(qint64 requestBytes) const;
};

// One filing post as it goes out. The body and the form parts may hold a password: the caller
// moves them in and they are wiped when the post has ended.
struct FilingPost {
    QByteArray url;         // the address, without the query text
    QByteArray contentType; // of body; a post with a file sends formParts and the file instead
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> formParts; // name, value (UTF-8)
    QString fileName;                                   // sent as the part "uploadFile" when not empty
    QByteArray caPem;                                   // the only CAs a server certificate may come from
    QNetworkProxy proxy;                                // NoProxy: a direct connection
    FilingTimeouts timeouts;
    qint64 maxReplyBytes = 0;
};

struct FilingAnswer {
    bool ok = false; // a whole answer with a 2xx status, within the size bound
    QByteArray body;
    QByteArray contentType;
};

// Sends the post exactly once, over a connection of its own that is closed afterwards: nothing is
// sent again, whatever the server does (it may have taken a request that it never answered). The
// transfer runs on a thread of its own while a local event loop that handles no user input waits
// for it, so windows keep painting. Never raises.
FilingAnswer SendFilingPost(FilingPost& post);

} // namespace kalbrin
