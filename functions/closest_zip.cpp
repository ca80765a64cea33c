// QIPClosestZip, QIPClosestZipWrapper, the memo of locations they share, and
// CollectionItemExists.
#include <cmath>

#include "functions/common.h"
#include "functions/connect.h"
#include "functions/distance.h"
#include "functions/shared_api.h"
#include "functions/zip_code.h"
#include "platform/com/com.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

// Nearest, second and third candidates of one call.
struct Slot {
    // False until Add fills the slot; Answer then gives an empty Variant for a slot that was asked
    // for but never filled.
    bool filled = false;
    double distance = 0;
    Variant value;  // the distance as ZipDistance gave it
    // The candidate as handed to Add (a cell's displayed text or an argument's default value),
    // returned for outputs 0, 4 and 8.
    Variant code;
};

struct Ranking {
    Slot nearest, second, third;

    // Comparisons are strict, so of equal distances the one met first stays ahead; a nearer
    // candidate moves the others down a place and none is lost.
    void Add(const Variant& d, const Variant& code) {
        // Not-found and error texts from ZipDistance are not numbers, so those candidates are
        // never ranked.
        if (!d.IsNumber()) return;
        const double x = runtime::CDbl(d);
        Slot s{true, x, d, code};
        if (!nearest.filled) {
            nearest = s;
        } else if (x < nearest.distance) {
            third = second;
            second = nearest;
            nearest = s;
        } else if (!second.filled) {
            second = s;
        } else if (x < second.distance) {
            third = second;
            second = s;
        } else if (!third.filled || x < third.distance) {
            third = s;
        }
    }
};

// Within each group of four outputs, 1, 2 and 3 pick "M", "KM" and "NM"; 0, 4, 8 and codes outside
// 0 to 11 pass an empty unit to ZipDistance.
const char* UnitOf(int16_t output) {
    switch (output) {
        case 1:
        case 5:
        case 9:
            return "M";
        case 2:
        case 6:
        case 10:
            return "KM";
        case 3:
        case 7:
        case 11:
            return "NM";
        default:
            return "";
    }
}

Variant Answer(const Ranking& r, int16_t output) {
    const Slot* slot = &r.nearest;
    bool distance = false;
    if (output >= 0 && output <= 11) {
        // Example: output 6 is below 8 but not below 4, so the second slot, and 6 % 4 = 2 asks for
        // its distance; output 4 gives that slot's code, and an output outside 0 to 11 gives the
        // nearest code.
        slot = output < 4 ? &r.nearest : output < 8 ? &r.second : &r.third;
        distance = output % 4 != 0;
    }
    if (!slot->filled) return Variant();
    return distance ? slot->value : slot->code;
}

bool IsRange(const Variant& v) {
    return v.IsObject() && v.Obj();
}

int32_t CellCount(const Variant& range) {
    return runtime::CLng(com::CallByName(range.Obj(), "Count", runtime::CallKind::PropertyGet));
}

Variant Cell(const Variant& range, int32_t index) {
    return com::CallByName(range.Obj(), "Item", runtime::CallKind::PropertyGet, {Variant(index)});
}

Variant DisplayedText(const Variant& cell) {
    if (!IsRange(cell)) runtime::Raise(runtime::errObjectRequired);
    return com::CallByName(cell.Obj(), "Text", runtime::CallKind::PropertyGet);
}

// Ranks one argument of candidates: each cell of a range of several cells by its displayed text,
// anything else by its value; an array here raises "Object required".
template <class Distance>
void AddCandidates(Ranking& ranking, const Variant& arg, Distance distance) {
    // ClosestZip's handler turns this raise into an error text for the whole call.
    if (arg.IsArray()) runtime::Raise(runtime::errObjectRequired);
    // A one-cell range takes the default-value branch, as a plain value does.
    if (IsRange(arg) && CellCount(arg) > 1) {
        const int32_t count = CellCount(arg);
        for (int32_t i = 1; i <= count; ++i) {
            Variant text = DisplayedText(Cell(arg, i));
            std::string candidate = runtime::CStr(text);
            // candidate is a local copy because ZipDistance normalizes its second argument in
            // place; the ranking keeps the text as displayed.
            ranking.Add(distance(candidate), text);
        }
    } else {
        Variant value = runtime::DefaultValue(arg);
        std::string candidate = runtime::CStr(value);
        ranking.Add(distance(candidate), value);
    }
}

}  // namespace

Variant Connect::ZipDistance(std::string Zip1, std::string& Zip2, const std::string& Units) {
    try {
        if (Zip1.empty() || Zip2.empty()) return Variant("Zip Code Fields Can Not Be Blank");
        // Zip1 is a copy, but Zip2 is the caller's string and stays normalized after the call.
        base::Normalize(Zip1);
        base::Normalize(Zip2);
        // Called for its effect: an open that fails, or failed earlier in this burst of calls,
        // raises into the handler below.
        MainConnection();
        if (!ZipCollection) ZipCollection = runtime::Make<runtime::Collection>();
        std::string result;
        std::string lat[2], lon[2];
        const std::string* codes[2] = {&Zip1, &Zip2};
        for (int k = 0; k < 2; ++k) {
            const std::string& code = *codes[k];
            runtime::Ref<clsZipCode> memo;
            const std::string key = runtime::UCase(code);
            // The index is tried first; the collection itself is searched only when its count and
            // the index's size differ.
            if (auto it = zipIndex_.find(key); it != zipIndex_.end())
                memo = it->second;
            else if (ZipCollection->Count() != static_cast<int32_t>(zipIndex_.size()) &&
                     ZipCollection->HasKey(code))
                memo = ZipCollection->Item(Variant(code)).ObjAs<clsZipCode>();
            // A record with an empty UniqueZip is not used; the position is read again and
            // recorded anew.
            if (memo && !memo->UniqueZip.empty()) {
                lat[k] = memo->Latitude;
                lon[k] = memo->Longitude;
            } else if (ReadPosition(code, true, lat[k], lon[k])) {
                auto record = runtime::Make<clsZipCode>();
                record->UniqueZip = code;
                record->Latitude = lat[k];
                record->Longitude = lon[k];
                ZipCollection->Add(Variant(record), Variant(code));
                zipIndex_[key] = record;
            } else {
                // Example: both codes missing gives "Zip Code1 Not Found" at k = 0, then the
                // combined message at k = 1; only the second missing gives "Zip Code2 Not Found".
                result = k == 0                            ? "Zip Code1 Not Found"
                         : result == "Zip Code1 Not Found" ? "Zip Code1 and Zip Code2 Not Found"
                                                           : "Zip Code2 Not Found";
                continue;
            }
            // A position reading as zero answers at once, even when the other code has not been
            // read yet.
            if (ReadsAsZero(lat[k]) || ReadsAsZero(lon[k]))
                return Variant("Location data not available for " + code);
        }
        if (!result.empty()) return Variant(result);
        Variant a(lat[0]), b(lon[0]), c(lat[1]), d(lon[1]);
        Variant g = GreatCircleDistance(a, b, c, d, Variant(Units));
        // Only a double is rounded; a text or other Variant from GreatCircleDistance is passed on
        // as it is.
        return g.IsDouble() ? Variant(RoundDistance(g.Dbl())) : g;
    } catch (const runtime::Error& e) {
        // A file that cannot be read makes no candidate invalid: the search names it.
        if (ado::FileUnreadable(e)) throw;
        // FailDamaged raises, so a damaged file's error leaves this function instead of becoming a
        // text.
        if (MustHoldTable(e)) ado::FailDamaged();
        // Other errors become text, which the ranking then skips as not a number.
        return Variant("Error: " + e.Description());
    }
}

Variant Connect::ClosestZip(Variant& TargetZip, int16_t Output, const CandidateFeed& feed) {
    try {
        // No stamp is taken, so LastCallTime stays as the last stamping call set it.
        Begin(1, true, false);
        const Variant target = runtime::DefaultValue(TargetZip);
        if (runtime::VarEquals(target, Variant("")))
            return Variant("Target Zip Field Can Not Be Blank");
        const std::string targetText = runtime::CStr(target);
        const std::string unit = UnitOf(Output);
        Ranking ranking;
        auto distance = [&](std::string& candidate) {
            return ZipDistance(targetText, candidate, unit);
        };
        // The feed calls the sink once per argument in its own order, and that order decides ties.
        feed([&](const Variant& arg) { AddCandidates(ranking, arg, distance); });
        Variant result =
            ranking.nearest.filled ? Answer(ranking, Output) : Variant("Error - Invalid Zip Codes");
        sys::DoEvents();
        return result;
    } catch (const runtime::Error& e) {
        // The errors ZipDistance passes on for an unreadable or damaged file are caught here too
        // and answered as text.
        return Variant("Error: " + e.Description());
    }
}

Variant Connect::QIPClosestZip(Variant& TargetZip, int16_t& Output, std::span<Variant> Zips) {
    return ClosestZip(TargetZip, Output, [&](const CandidateSink& add) {
        for (Variant& arg : Zips) add(arg);
    });
}

Variant Connect::QIPClosestZipWrapper(Variant& TargetZip, int16_t& Output, Variant Zips) {
    return ClosestZip(TargetZip, Output, [&](const CandidateSink& add) {
        if (IsRange(Zips)) {
            const int32_t count = CellCount(Zips);
            for (int32_t i = 1; i <= count; ++i) add(Cell(Zips, i));
        } else if (Zips.IsArray()) {
            const runtime::Array& a = Zips.Arr();
            // In storage order, the first index running fastest.
            if (a.Dims() == 1) {
                for (int i = a.LBound(1); i <= a.UBound(1); ++i) add(a(i));
            } else if (a.Dims() == 2) {
                // Example: a 2 by 2 array based at 1 feeds (1,1), (2,1), (1,2), (2,2); an array of
                // three or more dimensions feeds nothing, giving the invalid-codes message.
                for (int j = a.LBound(2); j <= a.UBound(2); ++j)
                    for (int i = a.LBound(1); i <= a.UBound(1); ++i) add(a(i, j));
            }
        } else {
            // A single value is a type mismatch, answered as an error text.
            runtime::Raise(runtime::errTypeMismatch);
        }
    });
}

bool Connect::CollectionItemExists(Variant& vIndex, Variant& oCollection, Variant& vItem) {
    // Cleared first, to Nothing when it held an object and to Empty otherwise, so a failed lookup
    // leaves it cleared.
    vItem = vItem.IsObject() ? Variant::Nothing() : Variant();
    try {
        auto collection = oCollection.IsObject() ? oCollection.ObjAs<runtime::Collection>()
                                                 : runtime::Ref<runtime::Collection>();
        if (!collection) runtime::Raise(runtime::errObjectRequired);
        // A position beyond 32 bits overflows (6) and so answers False.
        Variant index = vIndex.IsString()
                            ? vIndex
                            : Variant(runtime::CLng(Variant(std::floor(runtime::CDbl(vIndex)))));
        // Numbers are floored before CLng, so 2.7 asks for item 2 and -0.5 for item -1; any raise
        // from Item answers False.
        vItem = collection->Item(index);
        return true;
    } catch (const runtime::Error&) {
        return false;
    }
}

}  // namespace qip
