// The gazetteer's searches: the indexes of places by postal code, city and UK outward code, and
// the single-line and multi-part searches over them.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/mappoint/gazetteer.h"
#include "platform/mappoint/gazetteer_internal.h"

namespace mappoint {

namespace {

// The key of a postal code: upper case, no blanks (as Upper(NoBlanks(s))).
std::string_view PostalKey(std::string_view s, std::string& scratch) {
    // Returns s itself when it has no blank, no small letter and no byte of 0x80 or above;
    // otherwise the key is built in scratch, so the view lasts only until scratch is next changed.
    // For example, "sw1a 2aa" gives "SW1A2AA".
    bool plain = true;
    for (char c : s)
        plain =
            plain && c != ' ' && !(c >= 'a' && c <= 'z') && static_cast<unsigned char>(c) < 0x80;
    if (plain) return s;
    scratch.clear();
    for (char c : s)
        if (c != ' ') scratch += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return scratch;
}

// The key of a city: upper case, trimmed, runs of blanks one blank (as Key(s)).
std::string_view CityKey(std::string_view s, std::string& scratch) {
    // An empty text is never plain and goes to Key, giving "". The s[i + 1] test is reached only
    // for a blank, and the last byte is known not to be a blank, so it never reads past the end.
    // For example, "New  York" gives "NEW YORK" through Key.
    bool plain = !s.empty() && s.front() != ' ' && s.back() != ' ';
    for (size_t i = 0; plain && i < s.size(); ++i) {
        char c = s[i];
        plain = c != '\t' && !(c == ' ' && s[i + 1] == ' ') && !(c >= 'a' && c <= 'z') &&
                static_cast<unsigned char>(c) < 0x80;
    }
    if (plain) return s;
    scratch = Key(s);
    return scratch;
}

// FNV-1a over the bytes, then the high bits folded down by the shift, because a bucket is chosen
// only by the low bits (HashText(k) & mask).
uint64_t HashText(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h ^ (h >> 29);
}

// An empty text is not alphanumeric.
bool Alnum(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
}

// A UK-style code: an outward part of two to four letters and digits that starts with a letter
// and holds a digit, a blank, an inward part of a digit and two letters ("SW1A 2AA").
bool LooksUk(std::string_view outward, std::string_view inward) {
    // For example, "SW1A" and "2AA": the outward part is four long, starts with S and holds 1, and
    // the inward part is a digit and two letters, so this is true.
    auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    return outward.size() >= 2 && outward.size() <= 4 && Alnum(outward) && alpha(outward[0]) &&
           std::any_of(outward.begin(), outward.end(), digit) && inward.size() == 3 &&
           digit(inward[0]) && alpha(inward[1]) && alpha(inward[2]);
}

}  // namespace

// Walks the chain of k's bucket. The chain stores row + 1, so 0 ends it. Each row's key is worked
// out again and compared, which drops rows whose key only shares the hash. The walk stops at the
// first row for which f returns true. head.size() must be a power of two (as BuildIndex makes it)
// for the mask to pick a bucket.
template <class KeyOf, class F>
void Gazetteer::EachWithKey(const KeyIndex& index, std::string_view k, KeyOf&& keyOf, F&& f) const {
    std::string scratch;
    std::string_view key;
    for (uint32_t r = index.head[HashText(k) & (index.head.size() - 1)]; r != 0;
         r = index.next[r - 1])
        if (keyOf(static_cast<int>(r - 1), scratch, key) && key == k && f(static_cast<int>(r - 1)))
            return;
}

namespace {

// An index of n rows by keyOf(row, scratch, key) (false: the row has no key).
template <class Index, class KeyOf>
void BuildIndex(Index& index, size_t n, KeyOf&& keyOf) {
    // TableSize gives a power of two at least 2n (at least 16), so masking the hash picks a
    // bucket. next[r] links row r to the next row + 1 in its bucket.
    index.head.assign(TableSize(n), 0);
    index.next.assign(n, 0);
    const size_t mask = index.head.size() - 1;
    std::string scratch;
    std::string_view key;
    // Rows go in last first, so that each bucket chains them in file order.
    for (size_t r = n; r-- > 0;) {
        // A row without a key is in no chain, and its next stays 0.
        if (!keyOf(static_cast<int>(r), scratch, key)) continue;
        uint32_t& head = index.head[HashText(key) & mask];
        index.next[r] = head;
        head = static_cast<uint32_t>(r + 1);
    }
}

}  // namespace

// The key may point into scratch, so a row's key stays valid only until the next call with the
// same scratch.
bool Gazetteer::PostalKeyOf(int row, std::string& scratch, std::string_view& key) const {
    std::string_view postal = Text(rows_[static_cast<size_t>(row)], kPostal);
    if (postal.empty()) return false;
    key = PostalKey(postal, scratch);
    return true;
}

bool Gazetteer::CityKeyOf(int row, std::string& scratch, std::string_view& key) const {
    std::string_view city = Text(rows_[static_cast<size_t>(row)], kCity);
    if (city.empty()) return false;
    key = CityKey(city, scratch);
    return true;
}

// The outward part is the postal key without its last three bytes, for keys of five to seven bytes
// that have the UK shape. For example, "SW1A2AA" gives "SW1A".
bool Gazetteer::OutwardKeyOf(int row, std::string& scratch, std::string_view& key) const {
    if (!PostalKeyOf(row, scratch, key)) return false;
    if (key.size() < 5 || key.size() > 7 ||
        !LooksUk(key.substr(0, key.size() - 3), key.substr(key.size() - 3)))
        return false;
    key = key.substr(0, key.size() - 3);
    return true;
}

const Gazetteer::KeyIndex& Gazetteer::ByPostal() const {
    // call_once builds the index the first time it is asked for, once, even when several threads
    // call these const searches at the same time.
    std::call_once(postalOnce_, [&] {
        BuildIndex(byPostal_, rows_.size(),
                   [&](int r, std::string& scratch, std::string_view& key) {
                       return PostalKeyOf(r, scratch, key);
                   });
    });
    return byPostal_;
}

const Gazetteer::KeyIndex& Gazetteer::ByCity() const {
    std::call_once(cityOnce_, [&] {
        BuildIndex(byCity_, rows_.size(), [&](int r, std::string& scratch, std::string_view& key) {
            return CityKeyOf(r, scratch, key);
        });
    });
    return byCity_;
}

const Gazetteer::KeyIndex& Gazetteer::ByOutward() const {
    std::call_once(outwardOnce_, [&] {
        BuildIndex(byOutward_, rows_.size(),
                   [&](int r, std::string& scratch, std::string_view& key) {
                       return OutwardKeyOf(r, scratch, key);
                   });
    });
    return byOutward_;
}

// The hit is the mean position of the rows, which must not be empty (front() and the division need
// one). The name comes from the first row, the earliest in the file, since the index chains rows
// in file order.
Hit Gazetteer::CityHit(const std::vector<int>& rows) const {
    Hit h;
    h.kind = Hit::City;
    for (int r : rows) {
        h.lat += rows_[static_cast<size_t>(r)].lat;
        h.lon += rows_[static_cast<size_t>(r)].lon;
    }
    h.lat /= static_cast<double>(rows.size());
    h.lon /= static_cast<double>(rows.size());
    const Row& p = rows_[static_cast<size_t>(rows.front())];
    h.name = std::string(Text(p, kCity)) + ", " + std::string(Text(p, kRegion));
    return h;
}

SearchResult Gazetteer::FindCity(const std::string& city, const std::string& region,
                                 const Countries& in) const {
    SearchResult res;
    // Rows of the city, by region.
    std::map<std::string, std::vector<int>> byRegion;
    // f returns false, so every row of the city is visited and grouped if its country is allowed.
    EachWithKey(
        ByCity(), Key(city),
        [&](int r, std::string& scratch, std::string_view& key) {
            return CityKeyOf(r, scratch, key);
        },
        [&](int r) {
            const Row& p = rows_[static_cast<size_t>(r)];
            if (in(Text(p, kCountry))) byRegion[Upper(Text(p, kRegion))].push_back(r);
            return false;
        });
    if (byRegion.empty()) return res;
    if (!region.empty()) {
        // A region the city is in gives that group alone, at quality 1.
        if (auto exact = byRegion.find(Key(region)); exact != byRegion.end()) {
            res.quality = 1;
            res.hits.push_back(CityHit(exact->second));
            return res;
        }
    }
    std::vector<std::pair<std::string, std::vector<int>>> groups(byRegion.begin(), byRegion.end());
    // Regions with more rows come first. The stable sort keeps the map's alphabetical order of
    // regions between groups of the same size.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.second.size() > b.second.size();
    });
    for (const auto& g : groups) res.hits.push_back(CityHit(g.second));
    // A named region the city is not in: only weak matches.
    res.quality = !region.empty() ? 3 : groups.size() == 1 ? 1 : 2;
    return res;
}

SearchResult Gazetteer::FindPostal(const std::string& postal, const Countries& in) const {
    SearchResult res;
    std::string key = Upper(NoBlanks(postal));
    // Gives the first row in file order with key k whose country is allowed, or -1 when there is
    // none.
    auto first = [&](const KeyIndex& index, std::string_view k, auto&& keyOf) {
        int row = -1;
        EachWithKey(index, k, keyOf, [&](int r) {
            if (!in(Text(rows_[static_cast<size_t>(r)], kCountry))) return false;
            row = r;
            return true;
        });
        return row;
    };
    auto postalKey = [&](int r, std::string& scratch, std::string_view& k) {
        return PostalKeyOf(r, scratch, k);
    };
    int row = first(ByPostal(), key, postalKey);
    // ZIP+4 and full Canadian codes fall back on their first part.
    if (row < 0 && key.size() == 10 && key[5] == '-' && AllDigits(key.substr(0, 5)))
        row = first(ByPostal(), key.substr(0, 5), postalKey);
    // Any six-byte key that found nothing tries its first three bytes, as "K1A0A2" tries "K1A".
    if (row < 0 && key.size() == 6) row = first(ByPostal(), key.substr(0, 3), postalKey);
    // A UK code falls back on a place of its outward part.
    if (row < 0 && key.size() >= 5 && key.size() <= 7 &&
        LooksUk(std::string_view(key).substr(0, key.size() - 3),
                std::string_view(key).substr(key.size() - 3)))
        row = first(ByOutward(), key.substr(0, key.size() - 3),
                    [&](int r, std::string& scratch, std::string_view& k) {
                        return OutwardKeyOf(r, scratch, k);
                    });
    if (row < 0) return res;
    const Row& p = rows_[static_cast<size_t>(row)];
    Hit h;
    h.kind = Hit::Postal;
    h.lat = p.lat;
    h.lon = p.lon;
    // The postal text is the row's own, so after a fallback it can differ from the code searched
    // for.
    h.name = std::string(Text(p, kCity)) + ", " + std::string(Text(p, kRegion)) + " " +
             std::string(Text(p, kPostal));
    res.quality = 1;
    res.hits.push_back(h);
    return res;
}

namespace {

// A text that has the shape of a postal code of some country.
bool LooksPostal(const std::string& upper) {
    // The shapes are four or five digits, ZIP+4, three or six bytes alternating letter and digit
    // ("K1A0A2"), or a UK code. The UK test uses the text with its blanks and needs exactly one
    // blank between the parts.
    std::string k = NoBlanks(upper);
    if (AllDigits(k) && k.size() >= 4 && k.size() <= 5) return true;
    if (k.size() == 10 && k[5] == '-' && AllDigits(k.substr(0, 5)) && AllDigits(k.substr(6)))
        return true;
    auto canadian = [](const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i)
            if (i % 2 == 0 ? !std::isalpha(static_cast<unsigned char>(s[i]))
                           : !std::isdigit(static_cast<unsigned char>(s[i])))
                return false;
        return true;
    };
    if ((k.size() == 6 || k.size() == 3) && canadian(k)) return true;
    size_t blank = upper.find(' ');
    return blank != std::string::npos && upper.find(' ', blank + 1) == std::string::npos &&
           LooksUk(std::string_view(upper).substr(0, blank),
                   std::string_view(upper).substr(blank + 1));
}

// n separators give n + 1 parts, each collapsed; an empty text gives one empty part.
std::vector<std::string> SplitTrim(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    for (char c : s) {
        if (c == sep) {
            out.push_back(Collapse(part));
            part.clear();
        } else {
            part += c;
        }
    }
    out.push_back(Collapse(part));
    return out;
}

}  // namespace

SearchResult Gazetteer::Find(std::string_view text, Edition edition) const {
    Countries in{edition, {}};
    std::string t = Collapse(text);
    std::string u = Upper(t);
    if (t.empty()) return {};
    // Without a comma the whole text is either a postal code or a city name.
    if (u.find(',') == std::string::npos) {
        if (LooksPostal(u)) return FindPostal(u, in);
        return FindCity(u, "", in);
    }
    std::vector<std::string> parts = SplitTrim(u, ',');
    // "ST", "ST 02134", "ON K1A 0A2" or "England SW1A 2AA" after the city: the postal code is
    // the last word, or the last two when together they have a postal code's shape.
    std::string region, postal;
    // A two-part text that starts with a digit gets no region or postal code, since its second
    // part is taken as the city of a street.
    if (parts.size() >= 3 ||
        (parts.size() == 2 && !std::isdigit(static_cast<unsigned char>(parts[0][0])))) {
        std::vector<std::string> words = SplitTrim(parts.back(), ' ');
        size_t n = words.size();
        // code counts the trailing words that make up the postal code. For example, "ON K1A 0A2"
        // as a whole is not postal, but "K1A 0A2" is, so code is 2, the region is "ON" and the
        // postal code is "K1A 0A2". With one word, code is 0 and the word is the region.
        size_t code = LooksPostal(parts.back())                                  ? n
                      : n >= 3 && LooksPostal(words[n - 2] + " " + words[n - 1]) ? 2
                      : n >= 2                                                   ? 1
                                                                                 : 0;
        // The words before the last code words join, with blanks, into the region; the rest join
        // into the postal code.
        for (size_t i = 0; i < n; ++i) {
            std::string& to = i < n - code ? region : postal;
            if (!to.empty()) to += ' ';
            to += words[i];
        }
        // Several words with no code in them: the region is the first (as "MA" of "MA USA").
        if (code == 1 && !LooksPostal(postal)) {
            region = words[0];
            postal = words.back();
        }
    }
    // A street: letters with a house number, in front ("1 Oxford St") or, with a city and more
    // after it, anywhere ("Unter den Linden 1").
    auto hasLetter = [](const std::string& t) {
        return std::any_of(t.begin(), t.end(),
                           [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    };
    auto numberWord = [](const std::string& t) {
        for (const std::string& w : SplitTrim(t, ' '))
            if (!w.empty() && std::isdigit(static_cast<unsigned char>(w[0]))) return true;
        return false;
    };
    // The first part must hold a letter, and either start with a digit or, with three or more
    // parts, hold a word that starts with one.
    if (!parts[0].empty() && hasLetter(parts[0]) &&
        (std::isdigit(static_cast<unsigned char>(parts[0][0])) ||
         (parts.size() >= 3 && numberWord(parts[0])))) {
        std::string city = parts.size() >= 2 ? parts[1] : std::string();
        if (parts.size() == 2) region.clear();
        return FindAddress(parts[0], city, region, postal, 0, edition);
    }
    // With no row of the city, the postal code is searched instead; a hit there counts only as a
    // weak match.
    if (parts.size() == 2 || parts.size() == 3) {
        SearchResult r = FindCity(parts[0], region, in);
        if (r.quality == 4 && !postal.empty()) {
            r = FindPostal(postal, in);
            if (r.quality == 1) r.quality = 3;
        }
        return r;
    }
    return {};
}

SearchResult Gazetteer::FindAddress(std::string_view street, std::string_view city,
                                    std::string_view region, std::string_view postal, int country,
                                    Edition edition) const {
    // A non-zero country narrows the search to that one country. An unknown code, or a country
    // outside the edition, gives an empty result.
    Countries in{edition, {}};
    if (country != 0) {
        in.only = CountryOfCode(country);
        if (in.only.empty() || !InEdition(in.only, edition)) return {};
    }
    // Each filter is normalised the same way as the address field it is compared with below.
    std::string s = Key(street), c = Key(city), r = Key(region), p = Upper(NoBlanks(postal));
    if (!s.empty()) {
        // A linear scan in file order: the first address that passes every filter given wins, and
        // an empty filter passes anything.
        for (size_t i = 0; i < addresses_.size(); ++i) {
            const Address& a = addresses_[i];
            if (!in(a.country) || Key(a.street) != s) continue;
            if (!c.empty() && Key(a.city) != c) continue;
            if (!r.empty() && Key(a.region) != r) continue;
            if (!p.empty() && Upper(NoBlanks(a.postal)) != p) continue;
            SearchResult res;
            res.quality = 1;
            Hit h;
            h.kind = Hit::Street;
            h.lat = a.lat;
            h.lon = a.lon;
            h.name = a.Value();
            h.address = static_cast<int>(i);
            res.hits.push_back(h);
            return res;
        }
        // The street is unknown: the place alone is a weak match.
        SearchResult res = !p.empty() ? FindPostal(p, in) : SearchResult{};
        // The city is searched only when the postal search left quality 4 and a city was given.
        // Any result found this way is then marked quality 3.
        if (res.quality == 4 && !c.empty()) res = FindCity(c, r, in);
        if (res.quality != 4) res.quality = 3;
        return res;
    }
    // Without a street, the postal code is searched first, then the city.
    if (!p.empty()) return FindPostal(p, in);
    if (!c.empty()) return FindCity(c, r, in);
    return {};
}

}  // namespace mappoint
