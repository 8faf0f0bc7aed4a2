#pragma once

#include <QString>

class QNetworkReply;

namespace kalbrin {

// Waits until the reply has finished, through a local event loop that handles no user input.
void WaitForReply(QNetworkReply* reply);

// The texts a request's failure carries: the status table of the get component, and a network
// failure's own text after the no-answer text.
QString HttpStatusErrorText(int status);
QString NoHostAnswerText(const QString& detail = QString());

} // namespace kalbrin
