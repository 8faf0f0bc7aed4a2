#pragma once

// Collects every line of debug output and of the trace, with the debug switch on, while it lives;
// for tests that look for secrets in traces. Include only in tests that link kalbrin_services.

#include "services/startup_settings.h"
#include "support/trace_capture.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kalbrin::test {

// Whether the debug text holds the secret. The toolkit's own debug lines name objects by their
// addresses, in whose hexadecimal digits a PIN of digits may stand by chance
// ("TfrmVerifyTypeChoose(0x7fff12345680"): the addresses are left out before the text is searched.
inline bool HoldsSecret(const QString& text, const QString& secret)
{
    static const QRegularExpression address(QStringLiteral("0x[0-9a-fA-F]+"));
    return QString(text).remove(address).contains(secret);
}

class DebugCapture {
public:
    DebugCapture()
    {
        captured().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        previous_ =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) { captured() << msg; });
        DebugMode = true;
    }
    ~DebugCapture()
    {
        DebugMode = false;
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    QStringList lines() const { return captured() + traces_.lines(); }

private:
    static QStringList& captured()
    {
        static QStringList lines;
        return lines;
    }
    QtMessageHandler previous_ = nullptr;
    TraceCapture traces_;
};

} // namespace kalbrin::test
