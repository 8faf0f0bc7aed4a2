#pragma once

#include <QString>

#include <optional>

namespace kalbrin {

// Decrypts the program's tax-office table (P/"TaxAdd.dat") into the plain file given.
void DecryptTaxOffices(const QString& plainFile);

// One office of the table: R_02 office, R_03 address, R_04 branch, trimmed.
struct TaxOfficeRow {
    QString office;
    QString address;
    QString branch;
};

// Loads the plain table into the page data module's mpTaxAdd, looks the office code up in R_01
// and closes the table again, however the look-up ends.
std::optional<TaxOfficeRow> FindTaxOffice(const QString& plainFile, const QString& code);

} // namespace kalbrin
