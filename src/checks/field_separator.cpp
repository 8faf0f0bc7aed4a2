#include "checks/field_separator.h"

#include "checks/byte_line_reader.h"
#include "platform/exception.h"
#include "platform/private_files.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace kalbrin {

using namespace privatefiles;

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Number of UTF-16 code units the UTF-8 sequence starting with this byte stands for.
int utf16Units(unsigned char lead)
{
    return lead >= 0xF0 && lead <= 0xF7 ? 2 : 1;
}

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Output of the "|" insertion, written out in large blocks.
class LineWriter {
public:
    LineWriter(int fd, const QString& path, qsizetype capacity)
        : fd_(fd), path_(path), buffer_(capacity, Qt::Uninitialized)
    {
    }

    // One line with "|" after its twelfth character, then CR LF.
    void line(const char* text, qsizetype size)
    {
        const qsizetype pos = FieldSeparatorOffset(std::string_view(text, size_t(size)));
        reserve(size + 3);
        char* out = buffer_.data() + used_;
        std::memcpy(out, text, size_t(pos));
        out[pos] = '|';
        std::memcpy(out + pos + 1, text + pos, size_t(size - pos));
        out[size + 1] = '\r';
        out[size + 2] = '\n';
        used_ += size + 3;
    }

    void flush()
    {
        writeAll(fd_, buffer_.constData(), used_, path_);
        used_ = 0;
    }

private:
    void reserve(qsizetype more)
    {
        if (used_ + more <= buffer_.size())
            return;
        flush();
        if (more > buffer_.size())
            buffer_.resize(more);
    }

    int fd_;
    QString path_;
    QByteArray buffer_;
    qsizetype used_ = 0;
};

} // namespace

qsizetype FieldSeparatorOffset(std::string_view line)
{
    const auto* text = reinterpret_cast<const unsigned char*>(line.data());
    const qsizetype size = qsizetype(line.size());
    qsizetype pos = 0;
    int units = 0;
    while (pos < size && units < 12) {
        units += utf16Units(text[pos]);
        ++pos;
        while (pos < size && isContinuation(text[pos]))
            ++pos;
    }
    return pos;
}

struct SeparatedLineSource::Reader {
    ByteLineReader lines;
};

SeparatedLineSource::SeparatedLineSource(QFile& file, const QString& fileName)
    : reader_(new Reader{ByteLineReader(file, QStringLiteral("無法讀取檔案:") + fileName)})
{
}

SeparatedLineSource::~SeparatedLineSource() = default;

bool SeparatedLineSource::next(QByteArray& line)
{
    std::string_view text;
    if (!reader_->lines.next(text))
        return false;
    const qsizetype size = qsizetype(text.size());
    const qsizetype pos = FieldSeparatorOffset(text);
    line.resize(size + 1);
    char* out = line.data();
    std::memcpy(out, text.data(), size_t(pos));
    out[pos] = '|';
    std::memcpy(out + pos + 1, text.data() + pos, size_t(size - pos));
    return true;
}

void InsertFieldSeparator(const QString& fileName)
{
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("無法讀取檔案:") + fileName);
    const QString partName = fileName + QStringLiteral(".part");
    ::unlink(nativePath(partName).constData());
    Fd out(createPrivateFile(partName));
    auto dropPart = qScopeGuard([&] { ::unlink(nativePath(partName).constData()); });

    // Buffers no larger than a small file needs (a line grows by at most three bytes).
    const qsizetype readSize = qsizetype(std::min<qint64>(kChunk, in.size() + 16));
    LineWriter writer(out.get(), partName, std::min<qsizetype>(kChunk * 2, readSize * 3 + 16));
    ByteLineReader reader(in, QStringLiteral("無法讀取檔案:") + fileName);
    std::string_view line;
    while (reader.next(line))
        writer.line(line.data(), qsizetype(line.size()));
    writer.flush();
    out.close(partName);
    if (::rename(nativePath(partName).constData(), nativePath(fileName).constData()) != 0)
        throw Exception(QStringLiteral("無法寫入檔案:") + fileName);
    dropPart.dismiss();
}

} // namespace kalbrin
