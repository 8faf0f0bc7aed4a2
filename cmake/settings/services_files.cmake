kalbrin_setting(UploadPathRegistryKey "Software\\Zemtra\\Qel" "registry key of the current user that holds the upload folder value")
