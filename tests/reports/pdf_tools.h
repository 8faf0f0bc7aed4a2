#pragma once

// Reads PDF files back with tools that did not write them: qpdf's command line and poppler's.

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kalbrin::test {

struct ToolRun {
    int exitCode = -1;
    QString out;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAll());
    return run;
}

inline QStringList passwordArgs(const QString& password)
{
    return password.isNull() ? QStringList() : QStringList{QStringLiteral("-upw"), password};
}

// pdfinfo's value of a field ("Pages", "Page size"), empty when it failed.
inline QString pdfInfo(const QString& pdf, const QString& field, const QString& password = QString())
{
    const ToolRun run = runTool(QStringLiteral("pdfinfo"), passwordArgs(password) << pdf);
    if (run.exitCode != 0)
        return QString();
    const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(field) + QStringLiteral(":\\s*(.*)$"),
                                QRegularExpression::MultilineOption);
    return re.match(run.out).captured(1).trimmed();
}

// Page n of the PDF rendered by poppler at the given resolution; null when it failed.
inline QImage pdfPage(const QString& pdf, int page, int dpi, const QString& password = QString())
{
    QTemporaryDir dir;
    const QString prefix = dir.path() + QStringLiteral("/page");
    const ToolRun run =
        runTool(QStringLiteral("pdftoppm"),
                passwordArgs(password) << QStringLiteral("-png") << QStringLiteral("-r") << QString::number(dpi)
                                       << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                                       << QString::number(page) << QStringLiteral("-singlefile") << pdf << prefix);
    return run.exitCode == 0 ? QImage(prefix + QStringLiteral(".png")) : QImage();
}

// Share of pixels whose grey level differs by more than a quarter between two images of one size.
inline double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1.0;
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    qint64 differing = 0;
    for (int y = 0; y < ga.height(); ++y) {
        const uchar* ra = ga.constScanLine(y);
        const uchar* rb = gb.constScanLine(y);
        for (int x = 0; x < ga.width(); ++x)
            if (qAbs(int(ra[x]) - int(rb[x])) > 64)
                ++differing;
    }
    return double(differing) / (double(ga.width()) * ga.height());
}

} // namespace kalbrin::test
