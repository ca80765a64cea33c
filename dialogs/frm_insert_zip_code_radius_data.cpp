// The radius dialog: a QIPRadius formula (one text, or a two-column array sized by counting the
// ZIP codes in the radius first), or a radius or drive-time map around the centre.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dialogs/map_dialogs.h"
#include "dialogs/radius_count.h"
#include "maps/map_pictures.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

// The index picks the unit: 1 writes "KM", 2 writes "NM", and 0 (miles) writes no unit.
constexpr const char* kUnits[] = {"distance in miles", "distance in kilometers",
                                  "distance in nautical miles"};
// Entries follow the order of Output below, so a list index compares directly with its values.
constexpr const char* kOutputs[] = {"Array Formula", "Single String", "Insert Radius Map",
                                    "Insert DriveTime Map"};
// In Canada mode the index is written as the last formula argument. Index 1, "United States", is
// the only Canada-mode choice whose rows are counted first.
constexpr const char* kDatabases[] = {"US and Canada", "United States", "Canada"};
enum Output { kArray, kSingle, kRadiusMap, kDriveTimeMap };

// A number as it is typed: blanks, a sign, digits with at most one decimal sign (the locale's),
// an exponent, blanks; nothing else (no group separators, no currency, no dates).
bool ParseStrictNumber(const std::string& text, double& value) {
    const std::string t = runtime::Trim(text);
    // With ',' as the decimal sign, a typed '.' ends the scan early and fails the end check.
    const char decimal = runtime::GetLocale().decimal;
    size_t i = 0, digits = 0;
    std::string plain;
    // plain collects the accepted characters with the decimal sign turned into '.', so under a ','
    // locale "1,5" becomes "1.5".
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits)
        plain += t[i];
    if (i < t.size() && t[i] == decimal) {
        plain += '.';
        for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits)
            plain += t[i];
    }
    // Digits on either side of the decimal sign count, so ".5" and "5." pass while "." and "-"
    // fail.
    if (digits == 0) return false;
    // An exponent needs at least one digit: "2E-3" passes and "2E" fails.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
        size_t exponent = 0;
        for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++exponent)
            plain += t[i];
        if (exponent == 0) return false;
    }
    // Anything left over fails, e.g. "5 km" or "1 000".
    if (i != t.size()) return false;
    char* end = nullptr;
    value = std::strtod(plain.c_str(), &end);
    // Out-of-range text such as "1e999" becomes infinite and is refused.
    return end && *end == '\0' && std::isfinite(value);
}

// A number as a formula writes it, whatever the locale: "." as the decimal sign, no grouping.
std::string FormulaNumber(double value) {
    char text[32];
    // For example, 2.5 gives "2.5" and 1e20 gives "1e+20".
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace

frmInsertZipCodeRadiusData::frmInsertZipCodeRadiusData()
    : FormulaDialogForm("frmInsertZipCodeRadiusData") {
    StandardButtons(cmdOK, cmdCancel);
    cmbResultOut.Click.Connect([this] { ResultOutClick(); });
    cmdOK.Click.Connect([this] { OkAction(); });
}

void frmInsertZipCodeRadiusData::Designer() {
    // The client area of the shorter window without Canadian data; the database row below the
    // others shows only in the taller one with it.
    DialogWindow("Insert Zip Code Radius", true, 6855, 2145);
    CornerButtons(cmdOK, cmdCancel);
    lblInstructions.Move(120, 120, 5115, 255);
    Label1.Caption("Zip Code:");
    Label1.Move(120, 645, 1755, 255);
    txtZipCode1.Move(1920, 600, 2295, 315);
    Label2.Caption("Distance Unit");
    Label2.Move(120, 1125, 1755, 255);
    cmbDistanceIn.Move(1920, 1080, 2295, 315);
    Label3.Caption("Radius");
    Label3.Move(4350, 1125, 1230, 255);
    txtRadius.Move(5625, 1080, 1095, 315);
    Label4.Caption("Result Output");
    Label4.Move(120, 1605, 1755, 255);
    cmbResultOut.Move(1920, 1560, 2295, 315);
    Label5.Caption("Maximum Rows");
    Label5.Move(4350, 1605, 1230, 255);
    // Defaults to 1000 until Loadvars puts the stored value in.
    txtNumber.Text("1000");
    txtNumber.Move(5625, 1560, 1095, 315);
    lblDatabase.Caption("Database");
    lblDatabase.Move(120, 2085, 1755, 255);
    cmbDatabase.Move(1920, 2040, 2295, 315);
    // All three lists are drop-down lists, so their text is always one of the added entries.
    for (forms::ComboBox* list : {&cmbDistanceIn, &cmbResultOut, &cmbDatabase})
        list->Style(forms::vbComboDropdownList);
}

void frmInsertZipCodeRadiusData::Form_Load() {
    // Each step is guarded on its own, so one failure does not stop the rest. If the flag cannot
    // be read, it keeps its prior value.
    IgnoreErrors([&] { Canada_flg = DialogSettings().CanadaFlag(); });
    // Canadian data gets the taller window, which shows the database row.
    IgnoreErrors([&] { Height(Canada_flg ? 2900 : 2460); });
    IgnoreErrors([&] { cmbDatabase.Visible(Canada_flg); });
    IgnoreErrors([&] { lblDatabase.Visible(Canada_flg); });
    IgnoreErrors([&] {
        lblInstructions.Caption(Canada_flg ? "Return the Zips (Postal Codes) within a radius"
                                           : "Return the zip codes within a radius");
    });
    IgnoreErrors([&] { Label1.Caption(Canada_flg ? "Zip (Postal Code):" : "Zip Code:"); });
    IgnoreErrors([&] {
        Caption(Canada_flg ? "Insert Zip (Postal Code) Radius" : "Insert Zip Code Radius");
    });
    // Entries are added in the order of the constant arrays, and index 0 of each is the default.
    for (const char* unit : kUnits) IgnoreErrors([&] { cmbDistanceIn.AddItem(unit); });
    IgnoreErrors([&] { cmbDistanceIn.ListIndex(0); });
    for (const char* output : kOutputs) IgnoreErrors([&] { cmbResultOut.AddItem(output); });
    IgnoreErrors([&] { cmbResultOut.ListIndex(0); });
    for (const char* database : kDatabases) IgnoreErrors([&] { cmbDatabase.AddItem(database); });
    IgnoreErrors([&] { cmbDatabase.ListIndex(0); });
}

void frmInsertZipCodeRadiusData::LoadFields() {
    IgnoreErrors([&] { txtZipCode1.Text(CellValueText(objExcel->ActiveCell()->Value())); });
}

void frmInsertZipCodeRadiusData::Loadvars() {
    clsSettings& settings = DialogSettings();
    IgnoreErrors([&] { cmbDistanceIn.ListIndex(settings.ZipCodeRadius()); });
    IgnoreErrors([&] { cmbResultOut.ListIndex(settings.RadiusOut()); });
    IgnoreErrors([&] { txtNumber.Text(runtime::CStr(Variant(settings.RadiusMaxNum()))); });
    IgnoreErrors([&] { cmbDatabase.ListIndex(settings.QIPDatabase()); });
}

void frmInsertZipCodeRadiusData::ResultOutClick() {
    // Only the two formula outputs use the maximum and the database; the map outputs disable both.
    const bool formula = cmbResultOut.ListIndex() == kArray || cmbResultOut.ListIndex() == kSingle;
    txtNumber.Enabled(formula);
    cmbDatabase.Enabled(formula);
    // For the drive-time map the number box holds minutes, not a radius.
    Label3.Caption(cmbResultOut.ListIndex() == kDriveTimeMap ? "Minutes" : "Radius");
}

void frmInsertZipCodeRadiusData::OkAction() {
    try {
        // Ok writes or inserts everything. The choices are saved only after it succeeds, and
        // hiding comes after the write.
        if (!Ok()) return;
        Hide();
        clsSettings& settings = DialogSettings();
        settings.SetZipCodeRadius(cmbDistanceIn.ListIndex());
        settings.SetRadiusOut(cmbResultOut.ListIndex());
        // Ok has already written the rounded maximum back into the box, so this reads that value.
        settings.SetRadiusMaxNum(runtime::CDbl(Variant(txtNumber.Text())));
        settings.SetQIPDatabase(cmbDatabase.ListIndex());
    } catch (const runtime::Error& e) {
        // Any error is shown and the dialog is hidden. Settings saved before the error stay saved.
        forms::MsgBox(e.Description(), forms::vbOKOnly);
        IgnoreErrors([&] { Hide(); });
    }
}

bool frmInsertZipCodeRadiusData::Ok() {
    const int output = cmbResultOut.ListIndex();
    if (txtZipCode1.Text().empty()) {
        MissingData("You must enter a zip code in order to continue.", txtZipCode1);
        return false;
    }
    double radius = 0;
    const std::string radiusText = txtRadius.Text();
    // Parsed once; the two branches below differ only in their messages and limits.
    const bool numeric = ParseStrictNumber(radiusText, radius);
    if (output == kDriveTimeMap) {
        // The first failing test names the problem: "abc" gives the numeric message, "-5" the > 0
        // message and "1200" the <= 998 message.
        const char* message = radiusText.empty()
                                  ? "You must enter the number of minutes in order to continue."
                              : !numeric   ? "You must enter a numeric value in order to continue."
                              : radius < 0 ? "You must enter minutes > 0 in order to continue."
                              : radius > 998 ? "You must enter minutes <= 998 in order to continue."
                                             : nullptr;
        if (message) {
            MissingData(message, txtRadius);
            return false;
        }
    } else {
        // A radius has no upper bound here.
        const char* message = radiusText.empty() ? "You must enter a radius in order to continue."
                              : !numeric ? "You must enter a numeric radius in order to continue."
                              : radius < 0
                                  ? "You must enter a numeric radius > 0 in order to continue."
                                  : nullptr;
        if (message) {
            MissingData(message, txtRadius);
            return false;
        }
    }

    // The maximum box is checked for every output; with a map chosen it is disabled, and the
    // focus goes to the output list instead.
    forms::Control& numberFocus =
        txtNumber.Enabled() ? static_cast<forms::Control&>(txtNumber) : cmbResultOut;
    const std::string number = txtNumber.Text();
    const char* numberMessage = nullptr;
    double maximum = 0;
    // Tests run in order: empty, not numeric, below 1, above 65000. "0.5" is refused as below 1
    // and "70000" as above 65000.
    if (number.empty()) {
        numberMessage =
            Canada_flg
                ? "You must enter the number of returned Zips (Postal Codes) in order to continue."
                : "You must enter the number of returned zip codes in order to continue.";
    } else if (!runtime::IsNumeric(Variant(number))) {
        numberMessage = Canada_flg ? "You must enter a positive value for the number of returned "
                                     "Zips (Postal Codes) in order to continue."
                                   : "You must enter a positive value for the number of returned "
                                     "zip codes in order to continue.";
    } else {
        maximum = runtime::CDbl(Variant(number));
        if (maximum < 1)
            numberMessage = "You must enter a numeric value > 1 in order to continue.";
        else if (maximum > 65000)
            numberMessage = "You must enter a numeric value <= 65000 in order to continue.";
    }
    if (numberMessage) {
        MissingData(numberMessage, numberFocus);
        return false;
    }
    // Rounded, then written back so the box and the stored setting hold the same value.
    maximum = runtime::RoundEven(maximum);
    txtNumber.Text(runtime::CStr(Variant(maximum)));

    std::string zipArgument, centre;
    const std::string zipText = txtZipCode1.Text();
    // A reference goes bare into the formula, and its cell text becomes the centre for maps and
    // counting. Typed text is quoted for the formula and used as it is for the centre.
    if (IsRangeRef(zipText)) {
        zipArgument = zipText;
        centre = runtime::CStr(objExcel->Range(zipText)->Text());
    } else {
        zipArgument = FormulaText(zipText);
        centre = zipText;
    }
    // Without Canadian data the database is 0, and the formula carries no database argument.
    const int database = Canada_flg ? cmbDatabase.ListIndex() : 0;
    const int unit = cmbDistanceIn.ListIndex();

    // The maps write no formula, although the maximum was still checked above.
    if (output == kDriveTimeMap) {
        InsertDriveTimeMap(objExcel, centre, radius);
        return true;
    }
    if (output == kRadiusMap) {
        // Maps take miles: 10 km gives 6.21371192 miles and 10 nautical miles gives 11.5078.
        double miles = unit == 1 ? radius * 0.621371192 : unit == 2 ? radius * 1.15078 : radius;
        InsertRadiusMap(objExcel, centre, miles);
        return true;
    }

    const std::string unitArgument = unit == 1 ? "\"KM\"" : unit == 2 ? "\"NM\"" : "";
    // With zip argument Z and radius 5, a non-Canada array in miles gives "=QIPRadius(Z,5)" and in
    // km "=QIPRadius(Z,5,"KM")". A non-Canada single string in miles gives "=QIPRadius(Z,5,,1)".
    // In Canada mode, an array in miles with database 0 gives "=QIPRadius(Z,5,,,0)", and a single
    // string in km with database 2 gives "=QIPRadius(Z,5,"KM",1,2)".
    std::string formula = "=QIPRadius(" + zipArgument + "," + FormulaNumber(radius);
    if (!Canada_flg && output == kArray) {
        if (!unitArgument.empty()) formula += "," + unitArgument;
    } else if (!Canada_flg) {
        formula += "," + unitArgument + ",1";
    } else {
        formula +=
            "," + unitArgument + (output == kArray ? "," : ",1") + "," + std::to_string(database);
    }
    formula += ")";
    if (output == kSingle) {
        // A single string goes into the active cell alone.
        WriteFormula(formula);
        return true;
    }

    // The block starts at the maximum and shrinks to the counted ZIP codes when there are fewer: a
    // maximum of 1000 with 37 codes in the radius gives 37 rows.
    int32_t rows = static_cast<int32_t>(maximum);
    if (!Canada_flg || database == 1) {
        // Counting runs only outside Canada mode or for "United States". A string result leaves
        // the row count at the maximum.
        Variant count = CountZipsInRadius(centre, radius, unit == 1 ? "KM" : unit == 2 ? "NM" : "");
        if (!count.IsString() && runtime::CDbl(count) < maximum) rows = runtime::CLng(count);
    }
    // Each row spans two columns.
    return WriteArrayFormula(formula, rows, 2, true);
}

}  // namespace qip
