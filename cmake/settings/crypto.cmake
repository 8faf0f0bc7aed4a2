# Built-in passwords and derivation suffixes of the encrypted formats. Peers' and stored files are
# made with these values, so they must stay as they are.
kalbrin_setting(AesKeySuffixSetting "Kolvemarstrandy" "suffix appended to a password before the AES key and vector are derived")
kalbrin_setting(CbcKeySuffixSetting "Tolvexamberink" "suffix appended to the password of the CBC-style format before its key blocks are derived")
kalbrin_setting(AesHeaderPasswordSetting "rolq19880315BTK384" "password of the AES container's encrypted header")
kalbrin_setting(CipherOpenDialogTitleSetting "請選擇來源檔案進行加/解密動作" "default title of the file ciphers' open dialog")
kalbrin_setting(CipherSaveDialogTitleSetting "加/解密結果存檔" "default title of the file ciphers' save dialog")
