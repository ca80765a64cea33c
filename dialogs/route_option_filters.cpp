// The text boxes of the route options dialog accept only what their settings can hold: a key
// filter on every typed character, a change filter on every change of the text, and a step at
// focus loss that refills an empty box, clamps its number into range and rounds it.
#include <optional>
#include <string>

#include "dialogs/frame.h"
#include "dialogs/frm_route_options.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/common.h"
#include "settings/store.h"

namespace qip {

using runtime::IgnoreErrors;
using runtime::Variant;

namespace {

constexpr int16_t kBackspace = 8;
constexpr const char* kDigits = "0123456789";

enum class Kind { Digits, Decimal };

char SeparatorChar() {
    return DecimalSeparator() == "." ? '.' : ',';
}

std::string AllowedSet(Kind kind) {
    return kind == Kind::Digits ? kDigits : std::string(kDigits) + SeparatorChar();
}

void KeyFilter(forms::TextBox& box, Kind kind, int16_t& keyAscii) {
    if ((keyAscii >= '0' && keyAscii <= '9') || keyAscii == kBackspace) return;
    if (kind == Kind::Decimal && keyAscii == SeparatorChar() &&
        box.Text().find(SeparatorChar()) == std::string::npos)
        return;
    keyAscii = 0;
}

void ChangeFilter(forms::TextBox& box, Kind kind) {
    const std::string allowed = AllowedSet(kind);
    std::string kept;
    for (char c : box.Text())
        if (allowed.find(c) != std::string::npos) kept += c;
    if (kept == box.Text()) return;
    box.Text(kept);
    box.SelStart(static_cast<int32_t>(kept.size()));
}

std::optional<double> NumberOf(const forms::TextBox& box) {
    double d = 0;
    if (!runtime::ParseNumber(box.Text(), d)) return std::nullopt;
    return d;
}

std::string Text(double d) {
    return runtime::CStr(Variant(d));
}

// The focus-loss step of a numeric box. A text that does not convert counts as outside both
// bounds, so it ends at the first bound that is checked.
struct Range {
    double (clsSettings::*stored)();
    std::optional<double> low;
    std::optional<double> high;
    int places;
};

void FocusLoss(forms::TextBox& box, const Range& range) {
    if (box.Text().empty())
        IgnoreErrors([&] { box.Text(Text((DialogSettings().*range.stored)())); });
    if (range.low) {
        std::optional<double> n = NumberOf(box);
        if (!n || *n < *range.low) box.Text(Text(*range.low));
    }
    if (range.high) {
        std::optional<double> n = NumberOf(box);
        if (!n || *n > *range.high) box.Text(Text(*range.high));
    }
    if (std::optional<double> n = NumberOf(box)) box.Text(Text(runtime::Round(*n, range.places)));
}

void Filter(forms::TextBox& box, Kind kind, bool change) {
    box.KeyPress.Connect([&box, kind](int16_t& keyAscii) { KeyFilter(box, kind, keyAscii); });
    if (change) box.Change.Connect([&box, kind] { ChangeFilter(box, kind); });
}

}  // namespace

void frmRouteOptions::AttachFilters() {
    struct Speed {
        forms::TextBox& box;
        double (clsSettings::*stored)();
    };
    for (const Speed& s : {Speed{txtInterstateHighway, &clsSettings::InterstateHighway},
                           Speed{txtLimitedAccess, &clsSettings::LimitedAccess},
                           Speed{txtOtherHighway, &clsSettings::OtherHighway},
                           Speed{txtArterialRoads, &clsSettings::ArterialRoads},
                           Speed{txtStreets, &clsSettings::Streets}}) {
        Filter(s.box, Kind::Digits, true);
        forms::TextBox& box = s.box;
        Range range{s.stored, 5, 100, 0};
        box.LostFocus.Connect([&box, range] { FocusLoss(box, range); });
    }
    struct Decimal {
        forms::TextBox& box;
        double (clsSettings::*stored)();
        std::optional<double> low;
    };
    for (const Decimal& d : {Decimal{txtCity, &clsSettings::CityMPG, 0.4},
                             Decimal{txtHighway, &clsSettings::HighwayMPG, 0.4},
                             Decimal{txtFuel, &clsSettings::CostFuel, std::nullopt},
                             Decimal{txtFixed, &clsSettings::CostFixedRate, std::nullopt}}) {
        Filter(d.box, Kind::Decimal, true);
        forms::TextBox& box = d.box;
        Range range{d.stored, d.low, 200, 2};
        box.LostFocus.Connect([&box, range] { FocusLoss(box, range); });
    }
    Filter(txtTankCapacity, Kind::Decimal, true);
    // The minutes box has no change filter; emptied, it takes the stored minutes again.
    Filter(txtStopTime, Kind::Digits, false);
    txtStopTime.LostFocus.Connect([this] {
        if (txtStopTime.Text().empty())
            IgnoreErrors([&] { txtStopTime.Text(std::to_string(DialogSettings().StopTime())); });
    });
}

}  // namespace qip
