// Fuzzes the comma-separated reader: any bytes give lines of cells (every line at least one
// cell, no cell longer than the text) or an encoding error.
#include "records/csv_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const kalbrin::OptionalEncoding encoding :
         {kalbrin::OptionalEncoding(), kalbrin::OptionalEncoding(kalbrin::TextEncoding::Utf8)}) {
        kalbrin::TCSVParser parser;
        try {
            parser.LoadFromBytes(bytes, encoding);
        } catch (const kalbrin::EncodingError&) {
            continue;
        }
        for (int i = 0; i < parser.Count(); ++i) {
            const kalbrin::TCSVParserColumns& line = parser.GetLine(i);
            if (line.Count() < 1)
                std::abort();
            for (int c = 0; c < line.Count(); ++c)
                if (line.GetColumn(c).size() > qsizetype(size))
                    std::abort();
        }
    }
    return 0;
}
