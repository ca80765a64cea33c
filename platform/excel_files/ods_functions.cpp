// Function names of an .ods's formulas in the spreadsheet format, as LibreOffice's own .xlsx of
// the same book writes them: its prefixes dropped or kept, the names the two spell otherwise, and
// the format's list of the functions added after 2007, which it writes with "_xlfn.". Part of the
// workbook file module.
#include "platform/excel_files/ods_functions.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

namespace excel {
namespace {

using Names = std::pair<std::string_view, std::string_view>;

// The functions the format writes with "_xlfn.": those added after 2007, and BAHTTEXT and
// ENCODEURL, which LibreOffice writes so.
constexpr std::string_view kAddedLater[] = {"ACOT",
                                            "ACOTH",
                                            "AGGREGATE",
                                            "ANCHORARRAY",
                                            "ARABIC",
                                            "BAHTTEXT",
                                            "BASE",
                                            "BETA.DIST",
                                            "BETA.INV",
                                            "BINOM.DIST",
                                            "BINOM.DIST.RANGE",
                                            "BINOM.INV",
                                            "BITAND",
                                            "BITLSHIFT",
                                            "BITOR",
                                            "BITRSHIFT",
                                            "BITXOR",
                                            "CEILING.MATH",
                                            "CEILING.PRECISE",
                                            "CHISQ.DIST",
                                            "CHISQ.DIST.RT",
                                            "CHISQ.INV",
                                            "CHISQ.INV.RT",
                                            "CHISQ.TEST",
                                            "COMBINA",
                                            "CONCAT",
                                            "CONFIDENCE.NORM",
                                            "CONFIDENCE.T",
                                            "COT",
                                            "COTH",
                                            "COVARIANCE.P",
                                            "COVARIANCE.S",
                                            "CSC",
                                            "CSCH",
                                            "DAYS",
                                            "DECIMAL",
                                            "ENCODEURL",
                                            "ERF.PRECISE",
                                            "ERFC.PRECISE",
                                            "EXPON.DIST",
                                            "F.DIST",
                                            "F.DIST.RT",
                                            "F.INV",
                                            "F.INV.RT",
                                            "F.TEST",
                                            "FILTERXML",
                                            "FLOOR.MATH",
                                            "FLOOR.PRECISE",
                                            "FORECAST.ETS",
                                            "FORECAST.ETS.CONFINT",
                                            "FORECAST.ETS.SEASONALITY",
                                            "FORECAST.ETS.STAT",
                                            "FORECAST.LINEAR",
                                            "FORMULATEXT",
                                            "GAMMA",
                                            "GAMMA.DIST",
                                            "GAMMA.INV",
                                            "GAMMALN.PRECISE",
                                            "GAUSS",
                                            "HYPGEOM.DIST",
                                            "IFNA",
                                            "IFS",
                                            "IMCOSH",
                                            "IMCOT",
                                            "IMCSC",
                                            "IMCSCH",
                                            "IMSEC",
                                            "IMSECH",
                                            "IMSINH",
                                            "IMTAN",
                                            "ISFORMULA",
                                            "ISOWEEKNUM",
                                            "LAMBDA",
                                            "LET",
                                            "LOGNORM.DIST",
                                            "LOGNORM.INV",
                                            "MAXIFS",
                                            "MINIFS",
                                            "MODE.MULT",
                                            "MODE.SNGL",
                                            "MUNIT",
                                            "NEGBINOM.DIST",
                                            "NORM.DIST",
                                            "NORM.INV",
                                            "NORM.S.DIST",
                                            "NORM.S.INV",
                                            "NUMBERVALUE",
                                            "PDURATION",
                                            "PERCENTILE.EXC",
                                            "PERCENTILE.INC",
                                            "PERCENTRANK.EXC",
                                            "PERCENTRANK.INC",
                                            "PERMUTATIONA",
                                            "PHI",
                                            "POISSON.DIST",
                                            "QUARTILE.EXC",
                                            "QUARTILE.INC",
                                            "QUERYSTRING",
                                            "RANDARRAY",
                                            "RANK.AVG",
                                            "RANK.EQ",
                                            "RRI",
                                            "SEC",
                                            "SECH",
                                            "SEQUENCE",
                                            "SHEET",
                                            "SHEETS",
                                            "SINGLE",
                                            "SKEW.P",
                                            "SORTBY",
                                            "STDEV.P",
                                            "STDEV.S",
                                            "SWITCH",
                                            "T.DIST",
                                            "T.DIST.2T",
                                            "T.DIST.RT",
                                            "T.INV",
                                            "T.INV.2T",
                                            "T.TEST",
                                            "TEXTJOIN",
                                            "UNICHAR",
                                            "UNICODE",
                                            "UNIQUE",
                                            "VAR.P",
                                            "VAR.S",
                                            "WEBSERVICE",
                                            "WEIBULL.DIST",
                                            "XLOOKUP",
                                            "XMATCH",
                                            "XOR",
                                            "Z.TEST"};

// Functions of the format's worksheets' own that it writes with "_xlfn._xlws.".
constexpr std::string_view kWorksheetOnes[] = {"FILTER", "SORT"};

// OpenFormula's names that the format spells otherwise. BINOM.DIST.RANGE is not here: the format
// names it so (LibreOffice's .xlsx writes its own name, B, which no other program knows).
constexpr Names kOpenFormulaNames[] = {
    {"CEILING", "CEILING.MATH"}, {"FDIST", "F.DIST"},        {"FINV", "F.INV"},
    {"FLOOR", "FLOOR.MATH"},     {"FORMULA", "FORMULATEXT"}, {"MULTIPLE.OPERATIONS", "TABLE"},
    {"SKEWP", "SKEW.P"}};

// The names of OpenOffice.org's grammar that OpenFormula spells otherwise.
constexpr Names kOpenOfficeNames[] = {
    {"B", "BINOM.DIST.RANGE"},
    {"CEILING.XCL", "COM.MICROSOFT.CEILING"},
    {"COLOR", "ORG.LIBREOFFICE.COLOR"},
    {"CONVERT", "ORG.OPENOFFICE.CONVERT"},
    {"CURRENT", "ORG.OPENOFFICE.CURRENT"},
    {"DURATION", "PDURATION"},
    {"EASTERSUNDAY", "ORG.OPENOFFICE.EASTERSUNDAY"},
    {"EFFECTIVE", "EFFECT"},
    {"ERRORTYPE", "ORG.OPENOFFICE.ERRORTYPE"},
    {"FDIST", "LEGACY.FDIST"},
    {"FINV", "LEGACY.FINV"},
    {"FLOOR.XCL", "COM.MICROSOFT.FLOOR"},
    {"FORECAST.ETS.ADD", "COM.MICROSOFT.FORECAST.ETS"},
    {"FORECAST.ETS.MULT", "ORG.LIBREOFFICE.FORECAST.ETS.MULT"},
    {"FORECAST.ETS.PI.ADD", "COM.MICROSOFT.FORECAST.ETS.CONFINT"},
    {"FORECAST.ETS.PI.MULT", "ORG.LIBREOFFICE.FORECAST.ETS.PI.MULT"},
    {"FORECAST.ETS.STAT.ADD", "COM.MICROSOFT.FORECAST.ETS.STAT"},
    {"FORECAST.ETS.STAT.MULT", "ORG.LIBREOFFICE.FORECAST.ETS.STAT.MULT"},
    {"FOURIER", "ORG.LIBREOFFICE.FOURIER"},
    {"GOALSEEK", "ORG.OPENOFFICE.GOALSEEK"},
    {"MULTIRANGE", "ORG.OPENOFFICE.MULTIRANGE"},
    {"RAND.NV", "ORG.LIBREOFFICE.RAND.NV"},
    {"RANDBETWEEN.NV", "ORG.LIBREOFFICE.RANDBETWEEN.NV"},
    {"RAWSUBTRACT", "ORG.LIBREOFFICE.RAWSUBTRACT"},
    {"REGEX", "ORG.LIBREOFFICE.REGEX"},
    {"ROUNDSIG", "ORG.LIBREOFFICE.ROUNDSIG"},
    {"STYLE", "ORG.OPENOFFICE.STYLE"},
    {"TABLE", "MULTIPLE.OPERATIONS"},
    {"WEEKNUM_OOO", "ORG.LIBREOFFICE.WEEKNUM_OOO"},
    {"ZGZ", "RRI"}};

// The date functions' add-in: its members, as OpenOffice.org's grammar calls them, by their names
// in OpenFormula, which the format's files of LibreOffice use as they are.
constexpr Names kDateAddIn[] = {{"GETDAYSINMONTH", "ORG.OPENOFFICE.DAYSINMONTH"},
                                {"GETDAYSINYEAR", "ORG.OPENOFFICE.DAYSINYEAR"},
                                {"GETDIFFMONTHS", "ORG.OPENOFFICE.MONTHS"},
                                {"GETDIFFWEEKS", "ORG.OPENOFFICE.WEEKS"},
                                {"GETDIFFYEARS", "ORG.OPENOFFICE.YEARS"},
                                {"GETISLEAPYEAR", "ORG.OPENOFFICE.ISLEAPYEAR"},
                                {"GETROT13", "ORG.OPENOFFICE.ROT13"},
                                {"GETWEEKSINYEAR", "ORG.OPENOFFICE.WEEKSINYEAR"}};

std::optional<std::string_view> Lookup(std::span<const Names> table, std::string_view name) {
    for (const auto& [from, to] : table)
        if (from == name) return to;
    return std::nullopt;
}

bool Listed(std::span<const std::string_view> list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

// OpenOffice.org's name of a function as OpenFormula names it: an add-in's member
// ("com.sun.star.sheet.addin.Analysis.getEdate") by its function's name; none for a member of
// another add-in.
std::optional<std::string> FromOpenOffice(const std::string& name) {
    constexpr std::string_view kAddIns = "COM.SUN.STAR.SHEET.ADDIN.";
    constexpr std::string_view kAnalysis = "ANALYSIS.GET";
    if (!name.starts_with(kAddIns)) {
        auto renamed = Lookup(kOpenOfficeNames, name);
        return renamed ? std::string(*renamed) : name;
    }
    const std::string_view member = std::string_view(name).substr(kAddIns.size());
    if (member.starts_with(kAnalysis)) return std::string(member.substr(kAnalysis.size()));
    if (member.starts_with("DATEFUNCTIONS."))
        if (auto dated = Lookup(kDateAddIn, member.substr(14))) return std::string(*dated);
    return std::nullopt;
}

}  // namespace

std::string XlsxFunctionName(std::string_view written, OdsGrammar grammar) {
    std::string name = Upper(written);
    if (grammar == OdsGrammar::kOpenOffice) {
        auto open = FromOpenOffice(name);
        if (!open) return std::string(written);
        name = std::move(*open);
    }
    if (auto renamed = Lookup(kOpenFormulaNames, name)) {
        name = *renamed;
    } else {
        // Gnumeric names the functions OpenFormula lacks with a prefix of its own.
        for (std::string_view prefix : {"COM.MICROSOFT.", "LEGACY.", "ORG.GNUMERIC."})
            if (name.starts_with(prefix)) name.erase(0, prefix.size());
    }
    // LibreOffice's own functions: its .xlsx marks them as unknown to older programs, but for the
    // date add-in's, which it writes and reads back as they are.
    if (name.starts_with("ORG.OPENOFFICE.") || name.starts_with("ORG.LIBREOFFICE.")) {
        for (const auto& [member, dated] : kDateAddIn)
            if (dated == name) return name;
        return "_xlfn." + name;
    }
    if (Listed(kWorksheetOnes, name)) return "_xlfn._xlws." + name;
    if (Listed(kAddedLater, name)) return "_xlfn." + name;
    // A name of no known function (an add-in's) as it was written.
    return name == Upper(written) ? std::string(written) : name;
}

}  // namespace excel
