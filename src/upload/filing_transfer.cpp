#include "upload/filing_transfer.h"

#include "platform/secure_wipe.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kalbrin {

std::chrono::milliseconds FilingTimeouts::overallFor(qint64 requestBytes) const
{
    const qint64 line = std::max<qint64>(1, lineBytesPerSecond);
    return base + std::chrono::milliseconds(std::max<qint64>(0, requestBytes) * 1000 / line);
}

namespace {

struct Receiver {
    QByteArray body;
    qint64 max = 0;
};

size_t receive(char* data, size_t size, size_t count, void* arg)
{
    auto* receiver = static_cast<Receiver*>(arg);
    const size_t bytes = size * count;
    if (receiver->body.size() + qint64(bytes) > receiver->max)
        return 0; // anything but bytes ends the transfer
    receiver->body.append(data, qsizetype(bytes));
    return bytes;
}

// A form part read from the caller's buffer, so that libcurl keeps no copy of a password.
struct PartReader {
    const QByteArray* data = nullptr;
    qsizetype at = 0;
};

size_t readPart(char* buffer, size_t size, size_t count, void* arg)
{
    auto* reader = static_cast<PartReader*>(arg);
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), reader->data->size() - reader->at);
    std::copy_n(reader->data->constData() + reader->at, n, buffer);
    reader->at += n;
    return size_t(n);
}

int seekPart(void* arg, curl_off_t offset, int origin)
{
    auto* reader = static_cast<PartReader*>(arg);
    if (origin != SEEK_SET || offset < 0 || offset > reader->data->size())
        return CURL_SEEKFUNC_CANTSEEK;
    reader->at = qsizetype(offset);
    return CURL_SEEKFUNC_OK;
}

// The only place where the limits of FilingTimeouts reach the transfer.
void applyTimeouts(CURL* curl, const FilingTimeouts& timeouts, qint64 requestBytes)
{
    const long silenceMs = std::max(1L, long(timeouts.silence.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, silenceMs);
    // libcurl measures speed in bytes a second over whole seconds: the span's bytes spread over it.
    const long spanSeconds = std::max(1L, (silenceMs + 999) / 1000);
    const long floor = std::max(1L, long((std::max<qint64>(1, timeouts.minBytes) * 1000 + silenceMs - 1) / silenceMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, floor);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, spanSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, timeouts.overallFor(requestBytes).count())));
}

// What the request sends: its body, or its form parts and its file.
qint64 requestBytes(const FilingPost& post)
{
    qint64 bytes = post.body.size();
    for (const auto& [name, value] : post.formParts)
        bytes += name.size() + value.size();
    if (!post.fileName.isEmpty())
        bytes += QFileInfo(post.fileName).size();
    return bytes;
}

void applyProxy(CURL* curl, const QNetworkProxy& proxy, QByteArray& user, QByteArray& password)
{
    if (proxy.type() != QNetworkProxy::HttpProxy) {
        // An empty proxy also keeps libcurl from taking one from the environment on its own.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        return;
    }
    const QString host = proxy.hostName().contains(u':') ? u'[' + proxy.hostName() + u']' : proxy.hostName();
    const QByteArray address = QStringLiteral("http://%1:%2").arg(host).arg(proxy.port()).toUtf8();
    curl_easy_setopt(curl, CURLOPT_PROXY, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    // Whether the host goes direct was decided with the proxy; the environment is not asked again.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    if (!proxy.user().isEmpty()) {
        user = proxy.user().toUtf8();
        password = proxy.password().toUtf8();
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
}

struct CurlHandles {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    ~CurlHandles()
    {
        curl_mime_free(mime);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
};

// Runs on the transfer's thread; touches nothing but the post and its own data.
FilingAnswer transfer(const FilingPost& post) noexcept
{
    FilingAnswer answer;
    try {
        CurlHandles h;
        if (!h.curl)
            return answer;
        CURL* curl = h.curl;
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_URL, post.url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        // A connection for this request alone: no earlier one is reused and none is kept, so
        // libcurl has no dead connection to try the request on again.
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);

        curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_blob ca{const_cast<char*>(post.caPem.constData()), size_t(post.caPem.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);

        QByteArray proxyUser, proxyPassword;
        WipeOnExit wipeUser(proxyUser), wipePassword(proxyPassword);
        applyProxy(curl, post.proxy, proxyUser, proxyPassword);
        applyTimeouts(curl, post.timeouts, requestBytes(post));

        // The headers the post always had; libcurl's own "Accept" and the "Expect: 100-continue"
        // it adds to large bodies go (a server that ignores it holds every piece a second).
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0");
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        h.headers = curl_slist_append(h.headers, "Expect:");
        h.headers = curl_slist_append(h.headers, "Accept:");

        std::vector<PartReader> readers;
        if (post.fileName.isEmpty()) {
            h.headers = curl_slist_append(h.headers, ("Content-Type: " + post.contentType).constData());
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post.body.constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post.body.size()));
        } else {
            if (!QFile::exists(post.fileName))
                return answer;
            h.mime = curl_mime_init(curl);
            readers.resize(size_t(post.formParts.size()));
            for (qsizetype i = 0; i < post.formParts.size(); ++i) {
                readers[size_t(i)].data = &post.formParts[i].second;
                curl_mimepart* part = curl_mime_addpart(h.mime);
                curl_mime_name(part, post.formParts[i].first.constData());
                curl_mime_data_cb(part, curl_off_t(post.formParts[i].second.size()), readPart, seekPart, nullptr,
                                  &readers[size_t(i)]);
            }
            curl_mimepart* file = curl_mime_addpart(h.mime);
            curl_mime_name(file, "uploadFile");
            if (curl_mime_filedata(file, QFile::encodeName(post.fileName).constData()) != CURLE_OK)
                return answer;
            curl_easy_setopt(curl, CURLOPT_MIMEPOST, h.mime);
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h.headers);

        Receiver receiver;
        receiver.max = post.maxReplyBytes;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);

        if (curl_easy_perform(curl) != CURLE_OK)
            return answer;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299)
            return answer;
        char* contentType = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
        answer.contentType = QByteArray(contentType);
        answer.body = std::move(receiver.body);
        answer.ok = true;
    } catch (...) {
        answer = FilingAnswer();
    }
    return answer;
}

bool curlReady()
{
    // Once, on the main thread, before any transfer's thread starts.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

} // namespace

FilingAnswer SendFilingPost(FilingPost& post)
{
    struct WipePost {
        FilingPost& post;
        ~WipePost()
        {
            WipeBytes(post.body);
            for (auto& [name, value] : post.formParts)
                WipeBytes(value);
        }
    } wipe{post};
    FilingAnswer answer;
    try {
        if (!curlReady())
            return answer;
        QEventLoop loop;
        std::unique_ptr<QThread> worker(QThread::create([&] { answer = transfer(post); }));
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        auto join = qScopeGuard([&] { worker->wait(); });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } catch (...) {
        answer = FilingAnswer();
    }
    return answer;
}

} // namespace kalbrin
