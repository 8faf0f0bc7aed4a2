#pragma once

#include "platform/exception.h"
#include "platform/private_files.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// The JSON format definitions of the declaration family and the check of a declaration file's
// lines against them.
namespace kalbrin {

// The built-in definition document of the given name ("QEL_DEF_113", "QEL_DEF_114"), found
// without regard to case, as stored (UTF-8 with a byte-order mark); empty when there is none.
QByteArray FormatDefinitionResource(const QString& name);

// Parses a definition document; a leading byte-order mark is skipped. Null when the text is not
// a JSON object.
std::unique_ptr<QJsonObject> ParseFormatDefinition(const QByteArray& text);

// FormatDefinitionResource + ParseFormatDefinition; null when the document is missing or does
// not parse.
std::unique_ptr<QJsonObject> LoadFormatDefinition(const QString& name);

// Receives the gathered messages of a check as one text (Sender is always null).
using TCheckMessageEvent = std::function<void(QObject* Sender, const QString& Msg)>;

// The declaration file is not UTF-8 text; it is not checked.
class InvalidUtf8Error : public Exception {
public:
    InvalidUtf8Error();
};

// A definition that the check reads has a value of the wrong kind or lacks a field definition.
// The check stops; the messages gathered so far have been handed over before it is raised.
class FormatDefinitionError : public Exception {
public:
    using Exception::Exception;
};

// Checks every line of the file against the definitions. Result: 0 no error found (or nothing
// checked: no such file, no definitions), 1 field counts differ, 2 fields too long (field checks
// only), 3 lines whose table or serial number has no definition, 5 only value-constraint errors.
// The messages go to OnMessage as one text, every line ended by CR LF.
// Raises InvalidUtf8Error, FormatDefinitionError, or Exception when the file cannot be read. A
// file that is still being written (growing) is checked as its bytes become final.
int CheckMediaFileFormat(const QString& FileName, const QJsonObject* Definitions, bool FieldCheck,
                         const QString& TableFilter, const TCheckMessageEvent& OnMessage,
                         const privatefiles::GrowingFile* growing = nullptr);

// Whether the value passes the named constraint; DefinitionText is the field's range, else its
// decdefinition, else empty. An unknown name never passes.
bool CheckFieldConstraint(const QString& Value, const QString& ConstraintName, const QString& DefinitionText);

} // namespace kalbrin
