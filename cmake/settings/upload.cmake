kalbrin_setting(CardModulePath "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/opensc-pkcs11.so" "PKCS #11 module through which the certificate card is reached")
kalbrin_setting(CardTokenLabel "" "label of the card's token; empty: the first initialised token")
kalbrin_setting(CardBanSubjectAttribute "serialNumber" "attribute of the certificate's subject that holds the company's business number")
