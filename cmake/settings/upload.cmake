kalbrin_setting(CardModulePath "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/opensc-pkcs11.so" "PKCS #11 module through which the certificate card is reached")
kalbrin_setting(CardTokenLabel "" "label of the card's token; empty: the first initialised token")
kalbrin_setting(CardBanSubjectAttribute "serialNumber" "attribute of the certificate's subject that holds the company's business number")
# The filing server: production and test origins (the test one only under the debug switch), the
# CA files that their certificates may also come from besides the system's CAs (empty: the system's
# CAs alone), and the time-out of one request in seconds.
kalbrin_setting(FilingServerProductionAddress "https://filing.example.gov.tw" "origin of the production filing server")
kalbrin_setting(FilingServerTestAddress "https://filing-test.example.gov.tw" "origin of the test filing server, used only under the debug switch")
kalbrin_setting(FilingServerCaFile "" "CA file the filing server's certificate may come from besides the system's CAs; empty: the system's CAs alone")
kalbrin_setting(FilingServerTestCaFile "" "CA file for the test filing server's certificate; empty: the system's CAs")
kalbrin_setting(FilingRequestTimeoutSeconds "60" "time-out of one filing-server request in seconds")
kalbrin_setting(InternetProbeAddress "http://www.example.com/" "public address that the upload data module's connectivity checker probes")
kalbrin_setting(PasswordResetPageAddress "https://etax.example.gov.tw/ruj/fchoice.jsp" "the tax authority's password-reset page, offered when a login password is too weak")
