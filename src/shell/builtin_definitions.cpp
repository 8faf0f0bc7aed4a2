/*
 * Loads the built-in format definition by its fixed name through LoadFormatDefinition.
 */
#include "checks/interim_dependencies.h"
#include "shell/main_window.h"

namespace kalbrin {

std::unique_ptr<QJsonObject> LoadBuiltInDefinitions()
{
    return LoadFormatDefinition(QStringLiteral("Qel_Def_114"));
}

} // namespace kalbrin
