#pragma once

#include <QtGlobal>

#include <functional>

namespace kalbrin {

// Runs work(piece, from, to) over [0, size) cut into pieces of at least minPiece bytes, at most
// one piece per processor (and no more than eight), each in a thread of its own, the first in the
// caller's. It returns once every piece is done; what a piece raised is raised then (the first
// piece's first). One piece, in the caller's thread, when the size is below two pieces.
void ForEachRange(qint64 size, qint64 minPiece, const std::function<void(int piece, qint64 from, qint64 to)>& work);

// The number of pieces ForEachRange cuts that size into.
int RangePieces(qint64 size, qint64 minPiece);

} // namespace kalbrin
