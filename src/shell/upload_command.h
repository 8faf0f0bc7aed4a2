#pragma once

#include <QString>

namespace kalbrin {

// The upload of a clean settlement declaration, from the verify command's confirmation: the login
// dialogs, the wait dialog around the requests and the boxes. mediaFile is the ".a01" working copy;
// recordCount the number of detail records in decimal.
void UploadMediaFile(const QString& mediaType, const QString& mediaFile, const QString& ban, const QString& dataYear,
                     const QString& recordCount);

} // namespace kalbrin
