#pragma once

#include <QtGlobal>

#include <functional>

namespace kalbrin {

// How many pieces of at least minPiece bytes [0, size) is cut into: at most one per processor
// the caller may run on (UsableProcessors), and no more than eight; one when the size is below two pieces.
int RangePieces(qint64 size, qint64 minPiece);

// Runs work(piece, from, to) over [0, size) cut into that many equal pieces, each in a thread of
// its own (the first in the caller's). It returns once every piece is done; what a piece raised
// is raised then (the first piece's first).
void ForEachRange(qint64 size, int pieces, const std::function<void(int piece, qint64 from, qint64 to)>& work);

} // namespace kalbrin
