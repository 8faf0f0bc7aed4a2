#include "support/gui_app.h"
#include "support/test_support.h"

#include "reports/barcode.h"

#include <QFontMetrics>
#include <QImage>
#include <QMap>
#include <QPainter>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

// The table written by tests/fixtures/code39_table.py: character to its nine elements.
QMap<QString, QString> referenceTable()
{
    QMap<QString, QString> table;
    const QString text =
        QString::fromLatin1(test::readFile(test::dataPath(QStringLiteral("reports/code39_table.txt"))));
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        table.insert(line.mid(1, 1), line.mid(4));
    return table;
}

QImage draw(const TBarcode& barcode, int height)
{
    QImage image(barcode.BarcodeWidth() + 20, height, QImage::Format_RGB32);
    image.fill(Qt::red); // what the barcode leaves untouched stays red
    QPainter painter(&image);
    barcode.DrawBarcode(painter);
    painter.end();
    return image;
}

// Reads a row of the image back into an element string: runs of black and white, each as narrow
// or wide by its width against the narrowest run, stopping at the first pixel the barcode left.
QString readElements(const QImage& image, int y)
{
    QList<int> runs;
    QList<bool> black;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (p != qRgb(0, 0, 0) && p != qRgb(255, 255, 255))
            break;
        const bool b = p == qRgb(0, 0, 0);
        if (!black.isEmpty() && black.last() == b)
            ++runs.last();
        else {
            runs << 1;
            black << b;
        }
    }
    const int narrow = *std::min_element(runs.begin(), runs.end());
    QString elements;
    for (int w : runs)
        elements += w > narrow * 3 / 2 ? u'1' : u'0';
    return elements;
}

// Splits an element string into characters (nine elements and a gap each) by the reference table.
QString decode(const QString& elements, const QMap<QString, QString>& table)
{
    QString text;
    for (qsizetype at = 0; at < elements.size(); at += 10) {
        const QString pattern = elements.mid(at, 9);
        const QString c = table.key(pattern, QStringLiteral("?"));
        text += c;
        if (at + 9 < elements.size() && elements[at + 9] != u'0')
            return text + QStringLiteral("!gap");
    }
    return text;
}

TEST(Barcode, EveryCharacterHasThePatternOfTheIndependentTable)
{
    const QMap<QString, QString> table = referenceTable();
    ASSERT_EQ(table.size(), 44);
    for (auto it = table.begin(); it != table.end(); ++it)
        EXPECT_EQ(Code39Pattern(it.key()[0]), it.value()) << it.key().toStdString();
    for (const QChar c : QStringLiteral("az#_\u4e2d"))
        EXPECT_TRUE(Code39Pattern(c).isEmpty()) << int(c.unicode());
}

TEST(Barcode, DefaultsAndWidths)
{
    TBarcode barcode;
    EXPECT_EQ(barcode.FontSize, 10);
    EXPECT_EQ(barcode.LineHeight, 20);
    EXPECT_EQ(barcode.LineWidth, 1);
    EXPECT_EQ(barcode.ShowType, TBarCodeShowType::bcoNone);
    EXPECT_EQ(barcode.Version(), QStringLiteral("20090116-001"));
    EXPECT_EQ(barcode.Text, QStringLiteral("123456789"));
    // Eleven characters of 12 pixels and ten gaps; 10 x 11 - 1 elements.
    EXPECT_EQ(barcode.BarcodeWidth(), 142);
    EXPECT_EQ(barcode.ElementString().size(), 109);
    barcode.Text.clear();
    EXPECT_EQ(barcode.BarcodeWidth(), 25);
    barcode.LineWidth = 3;
    EXPECT_EQ(barcode.BarcodeWidth(), 75);
    // Characters without a pattern are left out whole: the width is that of the rest.
    barcode.LineWidth = 1;
    barcode.Text = QStringLiteral("a1b2");
    TBarcode plain;
    plain.Text = QStringLiteral("12");
    EXPECT_EQ(barcode.ElementString(), plain.ElementString());
}

TEST(Barcode, DrawnBarsReadBackAsTheText)
{
    const QMap<QString, QString> table = referenceTable();
    struct Case {
        QString text;
        int lineWidth;
    } cases[] = {{QStringLiteral("123456789"), 1}, {QStringLiteral("KALBRIN-114 $/+%."), 2}, {QString(), 3}};
    for (const Case& c : cases) {
        TBarcode barcode;
        barcode.Text = c.text;
        barcode.LineWidth = c.lineWidth;
        const QImage image = draw(barcode, 30);
        // No quiet zone: the first bar starts at x = 0, and the bars end at the width told.
        EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(barcode.BarcodeWidth(), 0), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(0, barcode.LineHeight), qRgb(255, 0, 0));
        const QString elements = readElements(image, 10);
        EXPECT_EQ(elements, barcode.ElementString());
        EXPECT_EQ(decode(elements, table), QStringLiteral("*") + c.text + QStringLiteral("*"));
    }
}

TEST(Barcode, TextBelowTheBars)
{
    TBarcode barcode;
    barcode.ShowType = TBarCodeShowType::bcoBoth;
    barcode.LineHeight = 45;
    barcode.FontSize = 8;
    barcode.Text = QStringLiteral("123");
    const QImage image = draw(barcode, 60);
    // 45 - (8 + 8): the bars are 29 pixels high, the text starts at y = 29.
    EXPECT_EQ(image.pixel(0, 28), qRgb(0, 0, 0));
    EXPECT_NE(image.pixel(0, 29), qRgb(0, 0, 0));
    int firstInk = -1;
    for (int y = 29; y < image.height() && firstInk < 0; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128 && image.pixel(x, y) != qRgb(255, 0, 0)) {
                firstInk = y;
                break;
            }
    EXPECT_GE(firstInk, 29);
    EXPECT_LT(firstInk, 29 + 12);
    barcode.ShowType = TBarCodeShowType::bcoNone;
    EXPECT_EQ(draw(barcode, 60).pixel(0, 44), qRgb(0, 0, 0));
}

// The rows of the image that hold ink (dark pixels) other than bars drawn over the whole width.
QList<int> inkRows(const QImage& image)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                rows << y;
                break;
            }
    return rows;
}

// The kit's barcode: bars fitted to the area's width in whole pixels, captions above and below.
TEST(Barcode, KitBarcodeFitsItsAreaBetweenItsCaptions)
{
    const QMap<QString, QString> table = referenceTable();
    struct Case {
        const char* name;
        bool upper;
        bool bottom;
        int width;
        int moduleWidth;
    };
    const Case cases[] = {
        // "*A01*" is 64 narrow elements wide.
        {"both captions", true, true, 300, 4},
        {"caption below only", false, true, 200, 3},
        {"no caption, an area narrower than the code", false, false, 50, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TpsBarcodeSettings settings;
        settings.BarCode = QStringLiteral("A01");
        settings.CaptionUpper = c.upper;
        settings.CaptionBottom = c.bottom;
        const TpsBarcode barcode(settings);
        EXPECT_EQ(barcode.BarcodeSymbology, TpsBarcodeSymbology::Code39);
        const QRect area(0, 0, c.width, 120);
        EXPECT_EQ(barcode.ModuleWidth(area), c.moduleWidth);
        QImage image(c.width + 200, 120, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const int textHeight = QFontMetrics(painter.font()).height();
        barcode.Paint(painter, area);
        painter.end();
        // The bars, centred when they fit, read back from the middle row, are the code of "*A01*".
        const int left = std::max(0, (c.width - 64 * c.moduleWidth) / 2);
        EXPECT_EQ(image.pixel(left, 60), qRgb(0, 0, 0));
        if (left > 0) {
            EXPECT_EQ(image.pixel(left - 1, 60), qRgb(255, 255, 255));
        }
        const QImage middle = image.copy(left, 60, 64 * c.moduleWidth, 1);
        EXPECT_EQ(decode(readElements(middle, 0), table), QStringLiteral("*A01*"));
        // The bars take the rows the captions leave; the captions hold text.
        const QList<int> rows = inkRows(image);
        ASSERT_FALSE(rows.isEmpty());
        const int barsTop = c.upper ? textHeight : 0;
        const int barsBottom = c.bottom ? 119 - textHeight : 119;
        EXPECT_EQ(image.pixel(left, barsTop), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(left, barsBottom), qRgb(0, 0, 0));
        if (c.upper) {
            EXPECT_LT(rows.first(), barsTop);
            EXPECT_NE(image.pixel(left, barsTop - 1), qRgb(0, 0, 0));
        }
        if (c.bottom) {
            EXPECT_GT(rows.last(), barsBottom);
            EXPECT_NE(image.pixel(left, barsBottom + 1), qRgb(0, 0, 0));
        }
    }
}

} // namespace
} // namespace kalbrin
