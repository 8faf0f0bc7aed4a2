#pragma once

// Reads PDF files back with tools that did not write them: qpdf's command line and poppler's.

#include "support/golden_image.h"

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

} // namespace kalbrin::test
