# Built-in passwords and derivation suffixes of the encrypted formats. Peers' and stored files are
# made with these values, so they must stay as they are.
kalbrin_setting(AesKeySuffixSetting "Kolvemarstrandy" "suffix appended to a password before the AES key and vector are derived")
kalbrin_setting(CbcKeySuffixSetting "Tolvexamberink" "suffix appended to the password of the CBC-style format before its key blocks are derived")
kalbrin_setting(AesHeaderPasswordSetting "rolq19880315BTK384" "password of the AES container's encrypted header")
kalbrin_setting(CipherOpenDialogTitleSetting "請選擇來源檔案進行加/解密動作" "default title of the file ciphers' open dialog")
kalbrin_setting(CipherSaveDialogTitleSetting "加/解密結果存檔" "default title of the file ciphers' save dialog")
# The encryption component's container (the program's own data files).
kalbrin_setting(EncryptQelPasswordSetting "w/9pxq5tme8" "built-in key text of the encryption component for tax type Qel")
kalbrin_setting(EncryptTebPasswordSetting "73rx/8e,5h9kbw41m2" "built-in key text of the encryption component for tax type Teb")
kalbrin_setting(EncryptDefaultPasswordSetting "Tulip Tulip" "the encryption component's initial password")
kalbrin_setting(EncryptHeadTextASetting "KbrHeadA10" "head text A of the encryption component's container (10 ASCII characters, tax type Dol)")
kalbrin_setting(EncryptHeadTextBSetting "KalbrinDataHdB" "head text B of the encryption component's container (14 ASCII characters, tax types Zub, Kiv, Fam, Ruj)")
kalbrin_setting(DataFilePasswordSetting "purlimoxe" "password of the program's own data files a01.dat and TaxAdd.dat")
