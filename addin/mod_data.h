#pragma once
// The launchers of the formula insertion dialogs: each closes the quick start guide, loads and
// prepares its dialog, shows it modally and unloads it when it closes.
#include <string>

#include "platform/excel/excel.h"

namespace qip {

using ExcelApp = runtime::Ref<excel::Application>;

// The dialog a data feed opens: the place, city, county and ACS county feeds have their own;
// every other name (compared exactly, with case) opens "frmInsertCFData".
std::string DataFeedDialogName(const std::string& feed);

void ShowDataFeedDialog(ExcelApp& objExcel, std::string feed);
void ShowRouteDialog(ExcelApp& objExcel);
void ShowLocateDialog(ExcelApp& objExcel);
void ShowDistanceWPDialog(ExcelApp& objExcel);
void ShowClosestZipDialog(ExcelApp& objExcel);
void ShowZipCodeDistanceDialog(ExcelApp& objExcel);
void ShowZipCodeRadiusDialog(ExcelApp& objExcel);
void ShowFindZipDialog(ExcelApp& objExcel);
void ShowZipListDialog(ExcelApp& objExcel);

}  // namespace qip
