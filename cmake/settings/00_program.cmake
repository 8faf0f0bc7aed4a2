kalbrin_setting(DataYearSetting "114" "ROC year whose declarations the program checks")
kalbrin_setting(FilingPeriodEndSetting "1150601" "last day of the filing period, ROC yyyMMdd")
