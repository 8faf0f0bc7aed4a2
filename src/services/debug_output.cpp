/*
 * Writes text unquoted to a category whose warning threshold drops debug messages by default.
 */
#include "services/debug_output.h"

#include <QLoggingCategory>

namespace kalbrin {

namespace {
Q_LOGGING_CATEGORY(lcDebugOutput, "kalbrin.debug", QtWarningMsg)
}

void DebugOutput(const QString& text)
{
    qCDebug(lcDebugOutput).noquote() << text;
}

} // namespace kalbrin
