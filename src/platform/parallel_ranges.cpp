#include "platform/parallel_ranges.h"

#include "platform/processors.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace kalbrin {

int RangePieces(qint64 size, qint64 minPiece)
{
    const qint64 most = std::clamp<qint64>(UsableProcessors(), 1, 8);
    return int(std::clamp<qint64>(minPiece > 0 ? size / minPiece : 1, 1, most));
}

void ForEachRange(qint64 size, int pieces, const std::function<void(int piece, qint64 from, qint64 to)>& work)
{
    // Rounded down, so the last piece also takes the remainder: size 10 in 4 pieces starts at 0,
    // 2, 4 and 6, and the last runs from 6 to 10.
    const auto bounds = [size, pieces](int piece) { return size / pieces * piece; };
    if (pieces <= 1) {
        work(0, 0, size);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<size_t>(pieces));
    const auto run = [&](int piece) {
        // An exception that left a thread's function would end the program.
        try {
            work(piece, bounds(piece), piece + 1 == pieces ? size : bounds(piece + 1));
        } catch (...) {
            failures[size_t(piece)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(pieces) - 1);
    int started = 1;
    try {
        for (; started < pieces; ++started)
            threads.emplace_back(run, started);
    } catch (const std::system_error&) {
        // No thread to be had: the caller runs the pieces that have none.
    }
    for (int piece = started; piece < pieces; ++piece)
        run(piece);
    run(0);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

} // namespace kalbrin
