kalbrin_setting(CardModulePath "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/opensc-pkcs11.so" "PKCS #11 module through which the certificate card is reached")
kalbrin_setting(CardTokenLabel "" "label of the card's token; empty: the first initialised token")
kalbrin_setting(CardBanSubjectAttribute "serialNumber" "attribute of the certificate's subject that holds the company's business number")
# The filing server: production and test origins (the test one only under the debug switch), the
# CA files that their certificates may also come from besides the system's CAs (empty: the system's
# CAs alone), and the limits of one request: the time-out (no data moved for that long, or fewer
# than FilingMinimumBytesPerTimeout bytes, ends it) and its whole length, FilingRequestBaseSeconds
# for connecting, the server's work and the reply plus the time its request body takes at
# FilingMinimumLineBytesPerSecond. The line speed is that of a slow line (64 kbit/s): the largest
# request, a 2 MiB piece signed by the card, is about 4.4 MB and gets some 660 s, an account
# login's about 3.2 MB and 510 s; a query gets some 120 s.
kalbrin_setting(FilingServerProductionAddress "https://filing.example.gov.tw" "origin of the production filing server")
kalbrin_setting(FilingServerTestAddress "https://filing-test.example.gov.tw" "origin of the test filing server, used only under the debug switch")
kalbrin_setting(FilingServerCaFile "" "CA file the filing server's certificate may come from besides the system's CAs; empty: the system's CAs alone")
kalbrin_setting(FilingServerTestCaFile "" "CA file for the test filing server's certificate; empty: the system's CAs")
kalbrin_setting(FilingRequestTimeoutSeconds "60" "time-out of one filing-server request in seconds")
kalbrin_setting(FilingMinimumBytesPerTimeout "1024" "fewer bytes than this moved within one time-out span end a filing-server request")
kalbrin_setting(FilingRequestBaseSeconds "120" "part of a filing-server request's whole length that does not depend on its size, in seconds")
kalbrin_setting(FilingMinimumLineBytesPerSecond "8192" "slowest line (bytes a second) on which a filing-server request still gets the time to send its body")
kalbrin_setting(InternetProbeAddress "http://www.example.com/" "public address that the upload data module's connectivity checker probes")
kalbrin_setting(PasswordResetPageAddress "https://etax.example.gov.tw/ruj/fchoice.jsp" "the tax authority's password-reset page, offered when a login password is too weak")
