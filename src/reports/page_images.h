#pragma once

#include "reports/report_pages.h"

#include <QImage>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalbrin {

// A page image as it goes into a PDF file: its pixels deflated once (zlib), with nothing to be
// decoded or compressed again on the way. A page without colour is kept as 16 levels of grey
// (4 bits a pixel), which no reader tells from the 256 it was drawn with at three times the page's
// size; a page with colour as 8-bit RGB.
struct EncodedPage {
    int width = 0;
    int height = 0;
    bool grey = true;
    int bitsPerComponent = 4;
    std::string deflated;
};

// Whether page n (from 1) draws only in black, white and greys. The page is drawn once on a device
// that only looks at the colours of what is drawn and rasterises nothing: a PDF image's colour
// space must be known before its pixels are.
bool PageIsGrey(const TQRPrinter& report, int page);

// Page n drawn at scale times its pixel size and encoded, grey as PageIsGrey found it (a grey
// page is drawn straight into 8-bit grey). canvas is the drawing's image, kept from page to page.
EncodedPage EncodePage(const TQRPrinter& report, int page, int scale, bool grey, QImage& canvas);
// An image already drawn, encoded the same way; grey only when every pixel of it is.
EncodedPage EncodeImage(const QImage& image, bool grey);

// How many threads draw pages of this size at once: one fewer than the processors the calling
// thread may run on (its affinity mask, which taskset or a container may have narrowed; the
// window's thread keeps one), at least one, and no more than a fixed budget for their images
// allows.
int PageThreads(QSize pagePixels, bool anyColour);

// Encodes the pages [0, pages) on several threads, a few pages ahead of the one who takes them,
// so that memory holds a bounded number of pages whatever their count. Pages are best taken in
// order; any order works (a page nobody has started is made by the taker).
class PageEncoder {
public:
    using Encode = std::function<EncodedPage(int page, QImage& canvas)>;

    PageEncoder(int pages, int threads, Encode encode);
    // Stops the threads once their pages in hand are done.
    ~PageEncoder();
    PageEncoder(const PageEncoder&) = delete;
    PageEncoder& operator=(const PageEncoder&) = delete;

    // Page n's encoding, waiting for it; what encoding it raised is raised here.
    EncodedPage take(int page);

private:
    enum class State { Waiting, Making, Made, Taken };
    struct Slot {
        State state = State::Waiting;
        EncodedPage page;
        std::exception_ptr failure;
    };

    void run();

    Encode encode_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    int next_ = 0;  // no page below it is waiting
    int ahead_ = 0; // how many pages may be in hand (being made or made, not taken)
    int inHand_ = 0;
    bool stopping_ = false;
    QImage takerCanvas_;
    std::vector<std::thread> threads_; // last: they start once everything above is made
};

} // namespace kalbrin
