/*
 * Decrypts the tax-office table to a plain file and looks up single offices in it. A caller runs
 * DecryptTaxOffices first and hands FindTaxOffice the same path; the look-up fills the shared
 * mpTaxAdd table afresh from that file.
 */
#include "reports/tax_offices.h"

#include "checks/page_data_module.h"
#include "kalbrin/build_settings.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "records/data_parsing.h"
#include "upload/file_crypt.h"

#include <QScopeGuard>

namespace kalbrin {

void DecryptTaxOffices(const QString& plainFile)
{
    CryptFileEnDe(appPaths().programDir + QStringLiteral("TaxAdd.dat"), plainFile,
                  QString::fromUtf8(settings::DataFilePasswordSetting), TTaxType::Ruj, TCryptMode::Decrypt);
}

std::optional<TaxOfficeRow> FindTaxOffice(const QString& plainFile, const QString& code)
{
    TMemoryParsing& table = *dmAllPages->mpTaxAdd();
    table.Open();
    auto close = qScopeGuard([&table] { table.Close(); });
    table.LoadFromCSV(plainFile, false, false);
    const QString r01 = QStringLiteral("R_01");
    // The row found is compared again, trimmed, so only an exact code gives an office; a code
    // passed with outer blanks finds nothing.
    if (!table.Locate({r01}, {code}) || DelphiTrim(table.GetText(r01)) != code)
        return std::nullopt;
    return TaxOfficeRow{DelphiTrim(table.GetText(QStringLiteral("R_02"))),
                        DelphiTrim(table.GetText(QStringLiteral("R_03"))),
                        DelphiTrim(table.GetText(QStringLiteral("R_04")))};
}

} // namespace kalbrin
