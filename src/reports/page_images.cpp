/*
 * Turns report pages into deflated pixel rows, 4-bit grey for a page without colour and 8-bit RGB
 * for one with it. A page is first drawn on a paint device that records colours alone; that answer
 * then picks the canvas format and the encoder for the real drawing, so it must come first. Both
 * encoders pack one scan line at a time and feed it to a single zlib stream. PageEncoder spreads
 * such work over threads: workers claim slots in page order and the taker empties them, with slot
 * states and counters shared under one mutex.
 */
#include "reports/page_images.h"

#include "platform/exception.h"
#include "platform/processors.h"

#include <QPaintEngine>
#include <QPainter>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <system_error>

namespace kalbrin {

namespace {

// The page images drawn at once may take this much memory together.
constexpr qint64 kImageBudget = 256LL * 1024 * 1024;

// Alpha is ignored: a half-transparent grey still counts as grey.
bool isGrey(const QColor& colour)
{
    const QRgb rgb = colour.rgba();
    return qRed(rgb) == qGreen(rgb) && qGreen(rgb) == qBlue(rgb);
}

// Takes every drawing call and notes whether any of it can put a colour on the page: a pen, brush,
// background, gradient or picture that is not grey. Every blend the painter knows works on each
// channel alike, so grey in gives grey out.
class ColourProbeEngine final : public QPaintEngine {
public:
    // Claiming all features makes QPainter hand its calls over as they are, not emulate missing
    // ones with pictures, so pens and brushes arrive with their own colours.
    ColourProbeEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // Once false it stays false, because each update is ANDed with the old value; that also spares
    // later pictures the pixel scan.
    bool grey = true;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawRects(const QRect*, int) override { strokeAndFill(); }
    void drawRects(const QRectF*, int) override { strokeAndFill(); }
    void drawLines(const QLine*, int) override { stroke(); }
    void drawLines(const QLineF*, int) override { stroke(); }
    void drawEllipse(const QRectF&) override { strokeAndFill(); }
    void drawEllipse(const QRect&) override { strokeAndFill(); }
    void drawPath(const QPainterPath&) override { strokeAndFill(); }
    void drawPoints(const QPointF*, int) override { stroke(); }
    void drawPoints(const QPoint*, int) override { stroke(); }
    void drawPolygon(const QPointF*, int, PolygonDrawMode mode) override { polygon(mode); }
    void drawPolygon(const QPoint*, int, PolygonDrawMode mode) override { polygon(mode); }
    void drawTextItem(const QPointF&, const QTextItem&) override { stroke(); }
    void drawPixmap(const QRectF&, const QPixmap& pixmap, const QRectF&) override { picture(pixmap.toImage()); }
    void drawTiledPixmap(const QRectF&, const QPixmap& pixmap, const QPointF&) override { picture(pixmap.toImage()); }
    void drawImage(const QRectF&, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override
    {
        picture(image);
    }

private:
    void polygon(PolygonDrawMode mode)
    {
        stroke();
        if (mode != PolylineMode)
            fill();
    }
    void strokeAndFill()
    {
        stroke();
        fill();
    }
    void stroke()
    {
        if (painter()->pen().style() != Qt::NoPen)
            brush(painter()->pen().brush());
        background();
    }
    void fill()
    {
        brush(painter()->brush());
        background();
    }
    // In opaque mode the painter also fills the gaps of dashed lines, patterns and text with the
    // background brush, so its colour can reach the page too.
    void background()
    {
        if (painter()->backgroundMode() == Qt::OpaqueMode)
            brush(painter()->background());
    }
    void brush(const QBrush& b)
    {
        switch (b.style()) {
        case Qt::NoBrush:
            return;
        case Qt::LinearGradientPattern:
        case Qt::RadialGradientPattern:
        case Qt::ConicalGradientPattern:
            // A gradient only blends between its stops, so grey stops are enough to prove it grey.
            for (const QGradientStop& stop : b.gradient()->stops())
                grey = grey && isGrey(stop.second);
            return;
        case Qt::TexturePattern:
            picture(b.textureImage());
            return;
        default:
            grey = grey && isGrey(b.color());
        }
    }
    void picture(const QImage& image) { grey = grey && (image.isNull() || image.allGray()); }
};

// A device of the page's size and resolution that draws nothing.
class ColourProbe final : public QPaintDevice {
public:
    explicit ColourProbe(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    bool grey() const { return engine_.grey; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        constexpr int dpi = 96;
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            // Millimetres follow from pixels at the fixed resolution: 794 pixels give 794 * 25.4 /
            // 96 = 210.08, so 210.
            return qRound(size_.width() * 25.4 / dpi);
        case PdmHeightMM:
            return qRound(size_.height() * 25.4 / dpi);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    // Mutable because paintEngine() is const yet must hand out an engine that drawing changes.
    mutable ColourProbeEngine engine_;
};

// zlib's deflate over rows given one at a time. Run-length matching only: on a page image (long
// runs of white, the same glyph edges row under row) it compresses within a few per cent of
// deflate's best at a fraction of the time.
class Deflater {
public:
    Deflater()
    {
        // 15 window bits ask for the zlib header and checksum around the data, the form that PDF's
        // FlateDecode expects.
        if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
            throw Exception(QStringLiteral("無法壓縮頁面影像"));
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void add(const uchar* data, size_t size) { run(data, size, Z_NO_FLUSH); }
    // Ends the stream, so it is called once, after the last row. The buffer is larger than the
    // data and is cut to the bytes really written.
    std::string finish()
    {
        run(nullptr, 0, Z_FINISH);
        out_.resize(stream_.total_out);
        out_.shrink_to_fit();
        return std::move(out_);
    }

private:
    // out_.size() is the room available and total_out the end of the data. Growing may move the
    // buffer, so next_out is worked out afresh on each pass.
    void run(const uchar* data, size_t size, int flush)
    {
        stream_.next_in = const_cast<uchar*>(data);
        stream_.avail_in = uInt(size);
        for (;;) {
            if (out_.size() - stream_.total_out < 4096)
                out_.resize(std::max<size_t>(out_.size() * 2, 256 * 1024));
            stream_.next_out = reinterpret_cast<uchar*>(out_.data()) + stream_.total_out;
            stream_.avail_out = uInt(out_.size() - stream_.total_out);
            const int result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR)
                throw Exception(QStringLiteral("無法壓縮頁面影像"));
            // A row is done when its input is used up and output room is left over; a full buffer
            // could mean that more is pending. Finishing goes on until zlib reports the end of the
            // stream.
            if (flush == Z_FINISH ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out > 0)
                return;
        }
    }

    z_stream stream_{};
    std::string out_;
};

// 8-bit grey to the nearest of 16 levels, two pixels a byte.
EncodedPage encodeGrey(const QImage& image)
{
    static const std::array<uchar, 256> level = [] {
        std::array<uchar, 256> l{};
        // Levels lie 17 greys apart and 127 rounds to the nearest: 8 gives 247 / 255 = 0, 9 gives
        // 262 / 255 = 1, and 255 gives 15.
        for (int v = 0; v < 256; ++v)
            l[size_t(v)] = uchar((v * 15 + 127) / 255);
        return l;
    }();
    EncodedPage page{image.width(), image.height(), true, 4, {}};
    Deflater deflater;
    // Rounded up to whole bytes, since each row of a PDF image starts on a new byte: 5 pixels take
    // 3 bytes.
    std::vector<uchar> row(size_t(image.width() + 1) / 2);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        const int pairs = image.width() / 2;
        for (int x = 0; x < pairs; ++x)
            row[size_t(x)] = uchar(level[in[2 * x]] << 4 | level[in[2 * x + 1]]);
        // The last pixel of an odd width goes in the high half of its byte; the low half is
        // padding.
        if (image.width() % 2 != 0)
            row.back() = uchar(level[in[image.width() - 1]] << 4);
        deflater.add(row.data(), row.size());
    }
    page.deflated = deflater.finish();
    return page;
}

// Expects 32-bit pixels, as its callers supply. Alpha is dropped, and rows are copied tightly at 3
// bytes a pixel.
EncodedPage encodeRgb(const QImage& image)
{
    EncodedPage page{image.width(), image.height(), false, 8, {}};
    Deflater deflater;
    std::vector<uchar> row(size_t(image.width()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            row[size_t(x) * 3] = uchar(qRed(in[x]));
            row[size_t(x) * 3 + 1] = uchar(qGreen(in[x]));
            row[size_t(x) * 3 + 2] = uchar(qBlue(in[x]));
        }
        deflater.add(row.data(), row.size());
    }
    page.deflated = deflater.finish();
    return page;
}

} // namespace

bool PageIsGrey(const TQRPrinter& report, int page)
{
    ColourProbe probe(report.PageSize());
    QPainter painter(&probe);
    report.DrawPage(page, painter);
    painter.end();
    return probe.grey();
}

EncodedPage EncodePage(const TQRPrinter& report, int page, int scale, bool grey, QImage& canvas)
{
    // A page with colour is drawn as the page images of the preview and the tests are.
    DrawPageImage(report, page, scale, grey ? QImage::Format_Grayscale8 : QImage::Format_ARGB32, canvas);
    return grey ? encodeGrey(canvas) : encodeRgb(canvas);
}

EncodedPage EncodeImage(const QImage& image, bool grey)
{
    return grey ? encodeGrey(image.convertToFormat(QImage::Format_Grayscale8))
                : encodeRgb(image.convertToFormat(QImage::Format_ARGB32));
}

int PageThreads(QSize pagePixels, bool anyColour)
{
    // Widened before multiplying so that large pages don't overflow int. The minimum of 1 keeps an
    // empty size from dividing by zero. At 2382 x 3369 in colour an image takes about 32 million
    // bytes, so 8 fit the budget.
    const qint64 imageBytes =
        std::max<qint64>(1, qint64(pagePixels.width()) * pagePixels.height() * (anyColour ? 4 : 1));
    const qint64 fit = std::max<qint64>(1, kImageBudget / imageBytes);
    return int(std::clamp<qint64>(UsableProcessors() - 1, 1, fit));
}

PageEncoder::PageEncoder(int pages, int threads, Encode encode)
    : encode_(std::move(encode)), slots_(size_t(std::max(pages, 0)))
{
    threads = std::clamp(threads, 1, std::max(pages, 1));
    // Set before any thread starts, as workers read it. Three threads may have six pages in hand.
    ahead_ = 2 * threads;
    try {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those started do the work, else the taker does.
    }
}

PageEncoder::~PageEncoder()
{
    {
        // The flag is set under the lock so that a worker about to wait can't miss it; the lock is
        // released before joining because workers need it to finish.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void PageEncoder::run()
{
    // One canvas per worker, reused for its pages and never shared, so drawing needs no lock.
    QImage canvas;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Skips pages the taker has already made for itself.
        while (next_ < int(slots_.size()) && slots_[size_t(next_)].state != State::Waiting)
            ++next_;
        if (stopping_ || next_ >= int(slots_.size()))
            return;
        if (inHand_ >= ahead_) {
            // Waits for room, then starts over, since the stop flag and the next page may have
            // changed meanwhile.
            changed_.wait(lock);
            continue;
        }
        const int page = next_++;
        slots_[size_t(page)].state = State::Making;
        ++inHand_;
        lock.unlock();
        EncodedPage made;
        std::exception_ptr failure;
        // An exception leaving a thread would end the program, so it is kept in the slot for
        // take().
        try {
            made = encode_(page, canvas);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        Slot& slot = slots_[size_t(page)];
        slot.page = std::move(made);
        slot.failure = failure;
        slot.state = State::Made;
        // Workers waiting for room and the taker share this condition, so waking just one could
        // wake the wrong one.
        changed_.notify_all();
    }
}

// Call it from one thread at a time: takerCanvas_ is used without the lock. A page number out of
// range throws from at().
EncodedPage PageEncoder::take(int page)
{
    std::unique_lock lock(mutex_);
    Slot& slot = slots_.at(size_t(page));
    // Making a waiting page here also avoids a deadlock: with the limit reached by other pages, no
    // worker would ever start it. Marking it taken before unlocking keeps workers off it.
    if (slot.state == State::Waiting || slot.state == State::Taken) {
        // Not started (asked out of order) or asked again: made here.
        slot.state = State::Taken;
        lock.unlock();
        return encode_(page, takerCanvas_);
    }
    changed_.wait(lock, [&slot] { return slot.state == State::Made; });
    slot.state = State::Taken;
    // The place is given back before any failure is rethrown, so a failed page doesn't hold up the
    // workers.
    --inHand_;
    changed_.notify_all();
    if (slot.failure)
        std::rethrow_exception(slot.failure);
    return std::move(slot.page);
}

} // namespace kalbrin
