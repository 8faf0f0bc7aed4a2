kalbrin_setting(DataYearSetting "114" "ROC year whose declarations the program checks")
kalbrin_setting(ReceiptPdfYearSetting "114" "year in front of a receipt PDF's name; fixed, not the data year")
kalbrin_setting(FilingPeriodEndSetting "1150601" "last day of the filing period, ROC yyyMMdd")
