// The route model: legs of road classes, the driving-day schedule with rest stops and refuel
// warnings, fuel, cost and directions; the stop order of Optimize.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/mappoint/sim.h"
#include "runtime/convert.h"
#include "runtime/error.h"

namespace mappoint {

namespace {

constexpr double kLitresPerUsGallon = 3.785411784;
constexpr double kLitresPerUkGallon = 4.54609;
// The values 1 to 5 index Profile::speed directly, so speed[0] is never read for a piece.
enum RoadClass { Interstate = 1, Limited = 2, Other = 3, Arterial = 4, Streets = 5 };

// A route needing more refuel stops than this, or more directions in all, has no route.
constexpr int kMaxRefuels = 1000;
constexpr size_t kMaxDirections = 20000;

// The one road between Alaska and the rest of the continent crosses the border here (the Alaska
// Highway, between Beaver Creek and Tok): a leg into or out of Alaska passes through it.
constexpr double kAlaskaBorderLat = 62.6156, kAlaskaBorderLon = -141.0014;

// One stretch of a leg on a single road class; Schedule::Drive may split it into several
// directions.
struct Piece {
    int road;
    double miles;
    std::string instruction;
};

// Any value outside 1 to 4 reads as local streets.
const char* RoadName(int road) {
    switch (road) {
        case Interstate:
            return "interstate";
        case Limited:
            return "limited-access highway";
        case Other:
            return "highway";
        case Arterial:
            return "arterial road";
        default:
            return "local streets";
    }
}

// The pieces of one leg of `g` great-circle miles under a segment preference.
std::vector<Piece> Leg(double g, int preference, const Profile& p, const std::string& from,
                       const std::string& to) {
    // Only roads entries 1, 3, 4 and 6 feed the model; with the default 0.5 everywhere, the
    // preferred circuity is 1.15 + 0.05 + 0 = 1.20.
    double ila = p.roads[1], oh = p.roads[3], ar = p.roads[4], toll = p.roads[6];
    // A preferred route that likes toll roads takes their shortcuts (up to 2 % of the
    // great-circle distance shorter); one that dislikes them goes as much around.
    double circuity = preference == 0   ? 1.25
                      : preference == 1 ? 1.15
                                        : 1.15 + 0.10 * ila + 0.04 * (0.5 - toll);
    double length = g * circuity;
    // Example: g = 100 under quickest gives length 125; each end gets streets = min(1, 12.5) = 1
    // and arterial = min(3, 18.75) = 3, leaving middle = 125 − 2 − 6 = 117 for the highway pieces.
    double streets = std::min(1.0, 0.1 * length), arterial = std::min(3.0, 0.15 * length);
    double middle = std::max(0.0, length - 2 * streets - 2 * arterial);
    double w[4];  // interstate, limited, other, arterial
    if (preference == 0) {
        w[0] = 0.7, w[1] = 0.2, w[2] = 0.1, w[3] = 0;
    } else if (preference == 1) {
        w[0] = 0.3, w[1] = 0.2, w[2] = 0.5, w[3] = 0;
    } else {
        w[0] = 0.7 * (0.1 + ila), w[1] = 0.3 * (0.1 + ila), w[2] = 0.1 + oh, w[3] = 0.2 * ar;
    }
    // Dividing by sum makes the four middle pieces add up to middle; with default roads the
    // preferred weights are 0.42, 0.18, 0.6 and 0.1, which sum to 1.3.
    double sum = w[0] + w[1] + w[2] + w[3];
    std::vector<Piece> pieces = {
        {Streets, streets, "Depart " + from + " on local streets"},
        {Arterial, arterial, "Turn onto arterial road toward " + to},
        {Interstate, middle * w[0] / sum, "Take interstate toward " + to},
        {Limited, middle * w[1] / sum, "Continue on limited-access highway"},
        {Other, middle * w[2] / sum, "Continue on highway"},
        {Arterial, middle * w[3] / sum, "Continue on arterial road"},
        {Arterial, arterial, "Exit onto arterial road"},
        {Streets, streets, "Turn onto local streets"},
    };
    // Drops the zero-weight arterial piece under quickest and shortest, and every piece when g is
    // 0, so a leg between equal points emits no driving directions.
    std::erase_if(pieces, [](const Piece& x) { return x.miles <= 0; });
    return pieces;
}

// US gallons per mile of one consumption figure.
double GallonsPerMile(double value, int units) {
    // Example: 27 mpg US gives 1/27 ≈ 0.037; 30 mpg UK gives 1.2009/30 ≈ 0.040. Unknown units or a
    // non-positive mpg give 0, which turns off fuel use and refuel splitting in Drive.
    switch (units) {
        case 1:
            return value * kKmPerMile / 100 / kLitresPerUsGallon;
        case 2:
            return value * kKmPerMile / 10 / kLitresPerUsGallon;
        case 3:
            return value > 0 ? 1 / value : 0;
        case 4:
            return value > 0 ? kLitresPerUkGallon / kLitresPerUsGallon / value : 0;
        default:
            return 0;
    }
}

// Days to whole minutes: 15/1440 days gives 15.
std::string Minutes(double days) {
    return runtime::NumberText(std::round(days * 1440));
}

// Walks the pieces in route order on one clock t_, a date serial. CalculateRoute calls StartLeg,
// then Drive for each piece, then Arrive, for every leg, and finally Result.
class Schedule {
  public:
    Schedule(const Profile& p, double today) : p_(p) {
        t_ = today + p.startTime;
        // Converts the tank into US gallons, the unit of GallonsPerMile. Example: 15 US gallons
        // with tankStart 1 and tankWarn 0.3 gives tank 15 and a warning at 4.5.
        double unit = p.tankUnits == 1   ? 1 / kLitresPerUsGallon
                      : p.tankUnits == 3 ? kLitresPerUkGallon / kLitresPerUsGallon
                                         : 1;
        capacity_ = p.tankCapacity * unit;
        tank_ = capacity_ * p.tankStart;
        warnAt_ = capacity_ * p.tankWarn;
        // A warn level at or above a full tank would leave no miles to drive between fills, so
        // such a profile gets no warnings.
        warnings_ = p.refuelWarnings && capacity_ > 0 && p.tankWarn < 1;
    }

    void Drive(const Piece& piece) {
        // Arterial roads and streets use the city figure, the other classes the highway figure.
        double speed = p_.speed[piece.road];
        double gpm =
            GallonsPerMile(piece.road >= Arterial ? p_.fuelCity : p_.fuelHighway, p_.fuelUnits);
        double rem = piece.miles;
        bool first = true;
        // guard also counts the passes that only start a new day.
        for (size_t guard = 0; rem > 1e-9; ++guard) {
            // A tank too small or stops too many for the trip: no route, before the
            // directions grow without bound.
            if (refuels_ > kMaxRefuels || dirs_.size() > kMaxDirections ||
                guard > 4 * kMaxDirections)
                runtime::Raise(kErrNoRoute, NoRouteDescription(leg_), "MapPoint");
            double end = DayEnd();
            // Once the day's driving window has closed, the clock jumps to the next start and the
            // step is retried.
            if (t_ >= end - 1e-9) {
                NewDay();
                continue;
            }
            // Example: 117 miles at 65 mph needs 1.8 hours, which is 0.075 days.
            double need = rem / speed / 24;
            // The piece is finished in one go if it overruns the day's end by at most flexibility.
            // Example: 0.075 days needed with one hour left, and 0.0417 + 0.0104 < 0.075, so this
            // step drives 0.0417 days, which is 65 miles.
            double time = need <= end - t_ + p_.flexibility ? need : end - t_;
            bool rest = false, fuel = false;
            // If a rest falls due within this step, the step is cut to end when it falls due; an
            // overdue rest gives a zero-length step.
            if (p_.restStops && p_.timeBetweenRests > 0 &&
                p_.timeBetweenRests - sinceRest_ <= time) {
                time = std::max(0.0, p_.timeBetweenRests - sinceRest_);
                rest = true;
            }
            double miles = time >= need ? rem : time * speed * 24;
            // Stops the step where the tank reaches the warn level. Example: (15 − 4.5) × 27 =
            // 283.5 highway miles. The rest is kept only if it is still due within the shorter
            // time.
            if (warnings_ && gpm > 0 && (tank_ - warnAt_) / gpm < miles) {
                miles = std::max(0.0, (tank_ - warnAt_) / gpm);
                time = miles / speed / 24;
                fuel = true;
                rest = rest && p_.timeBetweenRests - sinceRest_ <= time;
            }
            // A zero-mile step emits no driving direction but can still rest or refuel.
            if (miles > 1e-9) {
                Emit(first ? piece.instruction : std::string("Continue on ") + RoadName(piece.road),
                     miles);
                first = false;
                // Only driving time adds to driving_ and sinceRest_, while Advance adds every step
                // to trip_.
                Advance(time);
                driving_ += time;
                sinceRest_ += time;
                elapsed_ += miles;
                rem -= miles;
                tank_ -= miles * gpm;
                fuel_ += miles * gpm;
                sinceFill_ += miles;
            }
            if (rest) {
                Emit("Rest stop (" + Minutes(p_.restDuration) + " minutes)", 0);
                Advance(p_.restDuration);
                sinceRest_ = 0;
            }
            // Refuelling takes no clock time; the tank is filled to capacity whatever it held.
            if (fuel) {
                Emit("Refuel (last fill was " + runtime::NumberText(runtime::Round(sinceFill_, 1)) +
                         " miles ago)",
                     0);
                tank_ = capacity_;
                sinceFill_ = 0;
                ++refuels_;
            }
        }
    }

    // leg_ names the leg in the no-route message: leg k runs from stop k to stop k+1.
    void StartLeg(int stop) { leg_ = stop; }

    void Arrive(const Stop& s, bool last) {
        Emit("Arrive " + s.name, 0);
        // The last stop's stopTime is not added to the trip.
        if (!last && s.stopTime > 0) {
            Emit("Wait at " + s.name + " (" + Minutes(s.stopTime) + " minutes)", 0);
            Advance(s.stopTime);
        }
    }

    // dirs_ is moved out, so a second call returns no directions.
    RouteResult Result() {
        RouteResult r;
        r.miles = elapsed_;
        r.drivingDays = driving_;
        r.tripDays = trip_;
        double perCost = 0;
        // fuel_ is in US gallons. Example: 10 US gallons at 2.75 per US gallon costs 27.5. An
        // unknown costUnits gives a cost of 0.
        switch (p_.costUnits) {
            case 0:
                perCost = elapsed_ * p_.cost;
                break;
            case 1:
                perCost = fuel_ * kLitresPerUsGallon * p_.cost;
                break;
            case 2:
                perCost = fuel_ * p_.cost;
                break;
            case 3:
                perCost = fuel_ * kLitresPerUsGallon / kLitresPerUkGallon * p_.cost;
                break;
        }
        r.cost = perCost;
        r.directions = std::move(dirs_);
        return r;
    }

  private:
    double DayEnd() const {
        // An end time at or before the start time sets no daily limit, so NewDay is never reached.
        if (p_.endTime <= p_.startTime) return std::numeric_limits<double>::infinity();
        return std::floor(t_) + p_.endTime;
    }
    void NewDay() {
        // Example: t_ = 5.72, after 17:00, gives next = 5 + 0.375 = 5.375, which is not ahead of
        // t_, so the next start is 6.375.
        double next = std::floor(t_) + p_.startTime;
        if (next <= t_) next += 1;
        Advance(next - t_);
        // day_ starts at 1, so the first new day reads "Day 2".
        ++day_;
        Emit("Day " + std::to_string(day_) + ": resume driving", 0);
    }
    // Trip time adds up the same steps as driving time, so driving never exceeds the trip.
    void Advance(double days) {
        t_ += days;
        trip_ += days;
    }
    void Emit(std::string instruction, double miles) {
        // Drive emits before it advances, so start is when the step begins and elapsed is the
        // miles covered before it.
        dirs_.push_back({std::move(instruction), t_, miles, elapsed_});
    }

    // Held by reference, so the Profile must outlive the Schedule, as it does within
    // CalculateRoute.
    const Profile& p_;
    double t_ = 0, trip_ = 0, driving_ = 0, sinceRest_ = 0, elapsed_ = 0;
    double capacity_ = 0, tank_ = 0, warnAt_ = 0, fuel_ = 0, sinceFill_ = 0;
    bool warnings_ = false;
    int day_ = 1, leg_ = 1, refuels_ = 0;
    std::vector<DirectionData> dirs_;
};

}  // namespace

std::string NoRouteDescription(int stop) {
    return "Unable to find a route between stop " + std::to_string(stop) + " and stop " +
           std::to_string(stop + 1) + ".";
}

RouteResult CalculateRoute(const Gazetteer& gazetteer, Edition edition,
                           const std::vector<Stop>& stops, const Profile& profile, double today) {
    if (stops.size() < 2) runtime::Raise(kErrTooFewStops, kDescTooFewStops, "MapPoint");
    // A stop far from every place, or a leg between road networks, has no route.
    int n = static_cast<int>(stops.size());
    std::vector<std::string_view> networks;
    std::vector<bool> alaska;
    for (int i = 0; i < n; ++i) {
        int p = gazetteer.NearestPlace(stops[i].lat, stops[i].lon, 100, edition);
        if (p < 0)
            runtime::Raise(kErrNoRoute, NoRouteDescription(std::min(i + 1, n - 1)), "MapPoint");
        const PlaceView place = gazetteer.PlaceAt(p);
        networks.push_back(place.network);
        alaska.push_back(place.country == "US" && place.region == "AK");
    }
    for (int i = 0; i + 1 < n; ++i)
        if (networks[i] != networks[i + 1])
            runtime::Raise(kErrNoRoute, NoRouteDescription(i + 1), "MapPoint");

    Schedule s(profile, today);
    for (int i = 0; i + 1 < n; ++i) {
        const Stop &a = stops[i], &b = stops[i + 1];
        // A leg between an Alaska stop and a non-Alaska stop is measured through the border point.
        double g = alaska[i] == alaska[i + 1]
                       ? SphereMiles(a.lat, a.lon, b.lat, b.lon)
                       : SphereMiles(a.lat, a.lon, kAlaskaBorderLat, kAlaskaBorderLon) +
                             SphereMiles(kAlaskaBorderLat, kAlaskaBorderLon, b.lat, b.lon);
        s.StartLeg(i + 1);
        for (const Piece& piece : Leg(g, a.segmentPreference, profile, a.name, b.name))
            s.Drive(piece);
        s.Arrive(b, i + 2 == n);
    }
    return s.Result();
}

std::vector<size_t> OptimizeOrder(const std::vector<std::pair<double, double>>& pts) {
    size_t n = pts.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // With at most one stop between the ends, there is nothing to reorder.
    if (n <= 3) return order;
    auto length = [&](const std::vector<size_t>& o) {
        double sum = 0;
        for (size_t i = 0; i + 1 < o.size(); ++i)
            sum += SphereMiles(pts[o[i]].first, pts[o[i]].second, pts[o[i + 1]].first,
                               pts[o[i + 1]].second);
        return sum;
    };
    std::vector<size_t> best = order;
    double bestLength = length(best);
    // Up to 8 stops between the ends, at most 8! = 40320 orders. next_permutation starts from the
    // sorted identity order, so it visits each order once and then returns false.
    if (n - 2 <= 8) {
        // Every order of the stops between; the first of equal length wins.
        while (std::next_permutation(order.begin() + 1, order.end() - 1)) {
            double l = length(order);
            if (l < bestLength - 1e-9) {
                best = order;
                bestLength = l;
            }
        }
        return best;
    }
    // Nearest neighbour, then 2-opt.
    std::vector<size_t> tour = {0};
    std::vector<bool> used(n, false);
    used[0] = used[n - 1] = true;
    // Greedy walk from stop 0 over the unused middle stops; on equal distances the lower index
    // wins because the comparison is strict.
    for (size_t k = 1; k + 1 < n; ++k) {
        size_t from = tour.back(), pick = 0;
        double d = std::numeric_limits<double>::infinity();
        for (size_t j = 1; j + 1 < n; ++j) {
            if (used[j]) continue;
            double dj = SphereMiles(pts[from].first, pts[from].second, pts[j].first, pts[j].second);
            if (dj < d) d = dj, pick = j;
        }
        used[pick] = true;
        tour.push_back(pick);
    }
    tour.push_back(n - 1);
    // Reverses each middle stretch i..j and keeps the reversal if the route gets shorter by more
    // than 1e-9. Each kept change strictly shortens the route, so the loop ends after a pass with
    // no change.
    for (bool improved = true; improved;) {
        improved = false;
        for (size_t i = 1; i + 2 < n; ++i)
            for (size_t j = i + 1; j + 1 < n; ++j) {
                std::vector<size_t> t = tour;
                std::reverse(t.begin() + static_cast<long>(i),
                             t.begin() + static_cast<long>(j) + 1);
                double l = length(t);
                if (l < length(tour) - 1e-9) {
                    tour = std::move(t);
                    improved = true;
                }
            }
    }
    return tour;
}

// Finds by bisection the great-circle distance whose quickest-model leg time equals days; this
// ignores day limits, rests and fuel.
double ReachableMiles(const Profile& profile, double days) {
    auto time = [&](double g) {
        double t = 0;
        for (const Piece& p : Leg(g, 0, profile, "", "")) t += p.miles / profile.speed[p.road] / 24;
        return t;
    };
    // The answer is capped at 5000 miles.
    double lo = 0, hi = 5000;
    if (time(hi) <= days) return hi;
    // Leg time grows with g, so lo stays reachable; 60 halvings shrink the 5000-mile interval to
    // about 4e-15 miles.
    for (int i = 0; i < 60; ++i) {
        double mid = (lo + hi) / 2;
        (time(mid) < days ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace mappoint
