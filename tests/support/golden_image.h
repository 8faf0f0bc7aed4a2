#pragma once

// Drawings against golden PNG files below tests/data. A drawing matches when only a small share of
// its pixels differ from the golden's by more than a quarter in a colour channel: a font or toolkit
// update that moves a few edge pixels passes, a text, rule or colour that changed does not.

#include "support/test_support.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kalbrin::test {

inline bool pixelsDiffer(QRgb a, QRgb b)
{
    constexpr int kQuarter = 64;
    return std::abs(qRed(a) - qRed(b)) > kQuarter || std::abs(qGreen(a) - qGreen(b)) > kQuarter ||
           std::abs(qBlue(a) - qBlue(b)) > kQuarter;
}

// Share of the pixels that differ between two images of one size (1 when the sizes differ).
inline double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage ra = a.convertToFormat(QImage::Format_RGB32);
    const QImage rb = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int y = 0; y < ra.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(ra.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(rb.constScanLine(y));
        for (int x = 0; x < ra.width(); ++x)
            if (pixelsDiffer(pa[x], pb[x]))
                ++differing;
    }
    return double(differing) / (double(ra.width()) * ra.height());
}

// The golden faded to a light grey, with every pixel that differs from the drawing in red; where
// the sizes differ, the drawing alone on a red ground as large as both.
inline QImage differenceImage(const QImage& drawn, const QImage& golden)
{
    const QImage d = drawn.convertToFormat(QImage::Format_RGB32);
    const QImage g = golden.convertToFormat(QImage::Format_RGB32);
    if (d.size() != g.size()) {
        QImage out(d.size().expandedTo(g.size()), QImage::Format_RGB32);
        out.fill(QColor(255, 0, 0));
        for (int y = 0; y < d.height(); ++y)
            std::copy_n(reinterpret_cast<const QRgb*>(d.constScanLine(y)), d.width(),
                        reinterpret_cast<QRgb*>(out.scanLine(y)));
        return out;
    }
    QImage out(d.size(), QImage::Format_RGB32);
    for (int y = 0; y < d.height(); ++y) {
        const auto* pd = reinterpret_cast<const QRgb*>(d.constScanLine(y));
        const auto* pg = reinterpret_cast<const QRgb*>(g.constScanLine(y));
        auto* po = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < d.width(); ++x) {
            const int grey = 192 + qGray(pg[x]) / 4;
            po[x] = pixelsDiffer(pd[x], pg[x]) ? qRgb(255, 0, 0) : qRgb(grey, grey, grey);
        }
    }
    return out;
}

// Where a drawing that differs from the golden <name> goes, with the difference image beside it.
inline QString goldenCandidate(const QString& name)
{
    return QStringLiteral(KALBRIN_BINARY_DIR "/golden-candidates/") + name;
}

// A failure when more than maxShare of the pixels differ; the drawing and the difference image
// then go to <build>/golden-candidates/<name>.png and <name>.diff.png.
inline void expectMatchesImage(const QImage& drawn, const QImage& expected, const QString& name, double maxShare)
{
    const double share = differingShare(drawn, expected);
    if (share <= maxShare)
        return;
    const QString candidate = goldenCandidate(name);
    QDir().mkpath(QFileInfo(candidate).path());
    drawn.save(candidate + QStringLiteral(".png"), "PNG");
    differenceImage(drawn, expected).save(candidate + QStringLiteral(".diff.png"), "PNG");
    ADD_FAILURE() << "the drawing differs from the golden " << name.toStdString() << " in " << share * 100
                  << "% of its pixels (at most " << maxShare * 100 << "% may); see " << candidate.toStdString()
                  << ".png and, with the differing pixels in red, " << candidate.toStdString() << ".diff.png";
}

// Compares a drawing with tests/data/<name>.png. KALBRIN_UPDATE_GOLDEN=1 writes the drawing there
// first (look at it before committing).
inline void expectMatchesGolden(const QImage& drawn, const QString& name, double maxShare)
{
    const QString golden = dataPath(name + QStringLiteral(".png"));
    const QImage image = drawn.convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("KALBRIN_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(golden).path());
        ASSERT_TRUE(image.save(golden, "PNG")) << golden.toStdString();
    }
    const QImage expected(golden);
    ASSERT_FALSE(expected.isNull()) << "missing golden file " << golden.toStdString()
                                    << " (run with KALBRIN_UPDATE_GOLDEN=1 to write it)";
    expectMatchesImage(image, expected, name, maxShare);
}

} // namespace kalbrin::test
