// Encrypts one of the program's own data files at build time:
//   kalbrin_datafile_builder <plain source> <container destination>
// in the container the program reads them in (tax type Ruj, AES body, CRC prefix, the data-file
// password).

#include "crypto/encrypt.h"

#include "kalbrin/build_settings.h"
#include "platform/exception.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: kalbrin_datafile_builder SOURCE DESTINATION\n");
        return 2;
    }
    kalbrin::TEncrypt encrypt;
    encrypt.Tax = kalbrin::TTaxType::Ruj;
    encrypt.PW = QString::fromUtf8(kalbrin::settings::DataFilePasswordSetting);
    encrypt.FileSource = args[1];
    encrypt.FileDestination = args[2];
    try {
        encrypt.Encrypt();
    } catch (const kalbrin::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), e.what());
        return 1;
    }
    return 0;
}
