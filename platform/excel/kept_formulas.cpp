// Formulas that wait, and formulas kept unevaluated that show old values: the formulas that wait
// on a formula kept as the workbook wrote it without a value (KeepWaitingFormulas), the kept
// formulas whose inputs changed this run or as the book opened (StaleKeptFormulas), found from
// what they read, and why a formula holds no value (WhyNoValue).
#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/excel/formula_eval.h"
#include "runtime/strings.h"

namespace excel {

namespace {

using Reads = std::vector<std::pair<Worksheet*, Rect>>;

// "B2" or "B2:C9", with its sheet ("'My ZIPs'!B2") when that is not `from`.
std::string BlockName(const Worksheet& ws, const Rect& r, const Worksheet* from) {
    std::string text = ColumnLetters(r.c1) + std::to_string(r.r1);
    if (r.r2 != r.r1 || r.c2 != r.c1) text += ":" + ColumnLetters(r.c2) + std::to_string(r.r2);
    if (&ws == from) return text;
    const std::string& name = ws.Name();
    const bool plain = std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
    });
    return (plain ? name : "'" + runtime::Replace(name, "'", "''") + "'") + "!" + text;
}

// The block a defined name refers to, added to `out`; nothing when it names no block.
void AddNameRead(Worksheet& ws, const std::string& name, Reads& out) {
    Workbook* book = ws.Book();
    Ref<Name> nm = book ? book->Names()->Find(name) : nullptr;
    if (!nm) return;
    try {
        auto rg = nm->RefersToRange();
        out.push_back(
            {rg->Worksheet().get(), {rg->Row(), rg->Column(), rg->LastRow(), rg->LastColumn()}});
    } catch (const runtime::Error&) {
    }
}

// Where the bracket at s[open] closes; s.size() when it does not. A quote escapes the character
// after it ("'[" in a column's name).
size_t BracketEnd(std::string_view s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == '\'') {
            ++i;
        } else if (s[i] == '[') {
            ++depth;
        } else if (s[i] == ']' && --depth == 0) {
            return i + 1;
        }
    }
    return s.size();
}

// The parts of a reference to a table's parts, between its outer brackets, split at commas and
// colons outside brackets: "[#All],[City]" gives "#All", "," "City"; "[A]:[B]" gives "A", ":",
// "B"; "@City" gives itself. Each part without its brackets, quotes and outer blanks.
std::vector<std::string> TableRefParts(std::string_view inBrackets) {
    std::vector<std::string> parts(1);
    int depth = 0;
    for (size_t i = 0; i < inBrackets.size(); ++i) {
        const char ch = inBrackets[i];
        if (ch == '\'' && i + 1 < inBrackets.size()) {
            parts.back() += inBrackets[++i];
        } else if (ch == '[') {
            ++depth;
        } else if (ch == ']') {
            --depth;
        } else if (depth == 0 && (ch == ',' || ch == ':')) {
            parts.push_back(std::string(1, ch));
            parts.emplace_back();
        } else if (depth > 0 || ch != ' ') {
            parts.back() += ch;
        }
    }
    for (std::string& part : parts) part = runtime::Trim(part);
    return parts;
}

// Adds the block that a reference to the table `name` reads ("T" or "T[...]", `inBrackets` what
// stands between the brackets): its data, or the rows and columns it names ("#All", "#Headers",
// "#Data", "#Totals", "#This Row" or "@" taken as the whole column, columns by name or as a
// range). False when no table has that name; a column it lacks reads nothing.
bool TableRead(Worksheet& ws, const std::string& name, std::string_view inBrackets, Reads& out) {
    Workbook* book = ws.Book();
    if (!book) return false;
    const auto table = std::find_if(book->tables.begin(), book->tables.end(),
                                    [&](const auto& t) { return runtime::IEquals(t.name, name); });
    if (table == book->tables.end()) return false;
    const std::string& refersTo = table->refersTo;
    const size_t bang = refersTo.rfind('!');
    if (bang == std::string::npos) return true;
    std::string sheet = refersTo.substr(1, bang - 1);
    if (sheet.size() >= 2 && sheet.front() == '\'')
        sheet = runtime::Replace(sheet.substr(1, sheet.size() - 2), "''", "'");
    Worksheet* on = FindSheet(ws, sheet);
    Rect data;
    Application* app = ws.App();
    if (!on || !ParseAreaA1(refersTo.substr(bang + 1), app->MaxRows(), app->MaxColumns(), data))
        return true;
    const Rect all{data.r1 - table->headings, data.c1, data.r2 + table->totals, data.c2};
    Rect rows{0, 0, -1, 0};  // the rows its specials name, none yet
    auto addRows = [&](int32_t r1, int32_t r2) {
        if (r1 > r2) return;
        rows = rows.r1 > rows.r2 ? Rect{r1, 0, r2, 0}
                                 : Rect{std::min(rows.r1, r1), 0, std::max(rows.r2, r2), 0};
    };
    int32_t c1 = 0, c2 = -1;  // the columns it names, none yet
    for (std::string part : TableRefParts(inBrackets)) {
        if (part.empty() || part == "," || part == ":") continue;
        if (runtime::IEquals(part, "#All")) {
            addRows(all.r1, all.r2);
        } else if (runtime::IEquals(part, "#Headers")) {
            addRows(all.r1, data.r1 - 1);
        } else if (runtime::IEquals(part, "#Totals")) {
            addRows(data.r2 + 1, all.r2);
        } else if (runtime::IEquals(part, "#Data") || runtime::IEquals(part, "#This Row") ||
                   part == "@") {
            addRows(data.r1, data.r2);
        } else {
            if (part.front() == '@') part = runtime::Trim(part.substr(1));
            const auto& columns = table->columns;
            const auto it = std::find_if(columns.begin(), columns.end(),
                                         [&](const auto& c) { return runtime::IEquals(c, part); });
            if (it == columns.end() || it - columns.begin() > data.c2 - data.c1) return true;
            const int32_t c = data.c1 + static_cast<int32_t>(it - columns.begin());
            c1 = c2 < c1 ? c : std::min(c1, c);
            c2 = std::max(c2, c);
        }
    }
    if (rows.r1 > rows.r2) addRows(data.r1, data.r2);
    if (c1 > c2) {
        c1 = data.c1;
        c2 = data.c2;
    }
    out.push_back({on, {std::max(rows.r1, 1), c1, rows.r2, c2}});
    return true;
}

// The cells a compiled formula in ws at r, c reads, from its code, without running it.
void CodeReads(const FormulaCode& code, Worksheet& ws, int32_t r, int32_t c, Reads& out) {
    for (const FormulaCode::Step& step : code.steps) {
        if (step.op == FormulaCode::Reference) {
            const FormulaCode::Ref& ref = code.refs[step.index];
            Worksheet* on = ref.sheet < 0 ? &ws : FindSheet(ws, code.strings[size_t(ref.sheet)]);
            if (on) out.push_back({on, code.RectAt(ref, r, c)});
        } else if (step.op == FormulaCode::Name) {
            AddNameRead(ws, code.strings[step.index], out);
        }
    }
}

// The cells a formula kept as the workbook wrote it reads: the references and names in its
// text (texts, functions' names and other workbooks' parts passed over).
void TextReads(const std::string& text, Worksheet& ws, Reads& out) {
    const std::string_view s = text;
    auto part = [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return std::isalnum(u) || ch == '_' || ch == '.' || ch == '$' || u >= 0x80;
    };
    auto quotedEnd = [&](size_t i) {  // past the closing quote of the run at s[i]
        const char quote = s[i++];
        while (i < s.size() && !(s[i] == quote && (i + 1 >= s.size() || s[i + 1] != quote)))
            i += s[i] == quote ? 2 : 1;
        return std::min(i + 1, s.size());
    };
    Application* app = ws.App();
    size_t i = 0;
    while (i < s.size()) {
        const char ch = s[i];
        if (ch == '"') {
            i = quotedEnd(i);
            continue;
        }
        if (ch == '[') {
            const size_t close = s.find(']', i);
            i = close == std::string_view::npos ? s.size() : close + 1;
            continue;
        }
        std::string sheet;
        bool onSheet = false;
        if (ch == '\'') {
            const size_t end = quotedEnd(i);
            if (end >= s.size() || s[end] != '!' || end < i + 2) {
                i = end;
                continue;
            }
            sheet = runtime::Replace(std::string(s.substr(i + 1, end - i - 2)), "''", "'");
            onSheet = true;
            i = end + 1;
        } else if (!part(ch)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && (part(s[j]) || s[j] == ':')) ++j;
        std::string token(s.substr(i, j - i));
        if (!onSheet && j < s.size() && s[j] == '!') {  // a plain sheet name before its cells
            sheet = token;
            onSheet = true;
            i = j + 1;
            j = i;
            while (j < s.size() && (part(s[j]) || s[j] == ':')) ++j;
            token = s.substr(i, j - i);
        }
        i = j;
        if (!onSheet && !token.empty() && j < s.size() && s[j] == '[') {  // a table's parts
            i = BracketEnd(s, j);
            TableRead(ws, token, s.substr(j + 1, std::max(i, j + 2) - j - 2), out);
            continue;
        }
        if (token.empty() || (j < s.size() && s[j] == '(')) continue;  // a function's name
        Worksheet* on = onSheet ? FindSheet(ws, sheet) : &ws;
        if (!on) continue;
        Rect rect;
        if (ParseAreaA1(token, app->MaxRows(), app->MaxColumns(), rect)) {
            // A block read again right after itself is one read ("=A1+A1").
            if (out.empty() || out.back() != std::make_pair(on, rect)) out.push_back({on, rect});
        } else if (!onSheet && !TableRead(ws, token, "", out)) {
            AddNameRead(ws, token, out);
        }
    }
}

// The formula cell that holds the formula of the cell at k (its array's first cell for a cell
// of an array block); null when none.
Cell* FormulaCell(SheetData& d, CellKey& k) {
    Cell* x = d.Find(k.first, k.second);
    if (!x) return nullptr;
    if (auto anchor = d.AnchorOf(k.first, k.second, *x); anchor && *anchor != k) {
        k = *anchor;
        x = d.Find(k.first, k.second);
    }
    return x && x->formula ? x : nullptr;
}

using Place = std::pair<Worksheet*, CellKey>;

// The kept formulas without a value that formulas wait on, through formulas that wait
// themselves. Each formula is walked once, in dependency order and with a stack of its own: a
// chain of formulas may be as long as the sheet.
class WaitWalk {
  public:
    // The cell kept unevaluated without a value that the formula at `at` waits on (itself when it
    // is one); none when it waits on none (it has no value for another reason).
    std::optional<Place> RootOf(Place at) {
        std::optional<Place> root;
        bool known = Visit(at, root);
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (known && root) f.root = root;
            known = false;
            if (!f.root && f.next < f.inputs.size()) {
                const Place in = f.inputs[f.next++];
                if (Valueless(in.first->Data(), in.second.first, in.second.second))
                    known = Visit(in, root);
                continue;
            }
            root = f.root;
            known = true;
            done_[f.at] = {true, f.root};
            stack_.pop_back();
        }
        return root;
    }

  private:
    struct Frame {
        Place at;
        std::vector<Place> inputs;  // the formula cells it reads, in order
        size_t next = 0;
        std::optional<Place> root;
    };
    struct Walked {
        bool done = false;  // false while its frame is on the stack: a circle waits on nothing
        std::optional<Place> root;
    };

    // Whether the answer for `at` is known at once (in `root`); else its frame is pushed.
    bool Visit(Place at, std::optional<Place>& root) {
        Cell* x = FormulaCell(at.first->Data(), at.second);
        root.reset();
        if (!x) return true;
        auto [it, added] = done_.try_emplace(at);
        if (!added) {
            if (it->second.done) root = it->second.root;
            return true;
        }
        if (x->formula->unevaluated) {
            it->second = {true, at};
            root = at;
            return true;
        }
        Frame f{at, {}, 0, {}};
        Reads reads;
        CodeReads(*x->formula, *at.first, at.second.first, at.second.second, reads);
        std::vector<CellKey> cells;
        for (const auto& [on, rect] : reads) {
            cells.clear();
            FormulaCellsIn(on->Data(), rect, cells);
            for (const CellKey& k : cells) f.inputs.push_back({on, k});
        }
        stack_.push_back(std::move(f));
        return false;
    }

    std::map<Place, Walked> done_;
    std::vector<Frame> stack_;
};

}  // namespace

size_t KeepWaitingFormulas(Workbook& book, size_t few, std::vector<std::string>& first) {
    AppData& app = book.App()->Data();
    if (!app.keptFormulas) return 0;
    struct Waiting {
        Worksheet* ws;
        CellKey k;
        Place root;
    };
    std::vector<Waiting> waiting;
    WaitWalk walk;
    for (auto& sheet : book.SheetList())
        for (const auto& [k, cell] : sheet->Data().cells) {
            if (!cell.formula || cell.formula->unevaluated || cell.dirty || !cell.value.IsEmpty())
                continue;
            if (auto root = walk.RootOf({sheet.get(), k}))
                waiting.push_back({sheet.get(), k, *root});
        }
    for (const Waiting& w : waiting) {
        Cell* x = w.ws->Data().Find(w.k.first, w.k.second);
        x->formula = UnevaluatedFormula(x->formula->Text(w.k.first, w.k.second));
        if (first.size() >= few) continue;
        const Rect at{w.k.first, w.k.second, w.k.first, w.k.second};
        const Rect root{w.root.second.first, w.root.second.second, w.root.second.first,
                        w.root.second.second};
        first.push_back(BlockName(*w.ws, at, nullptr) + " (waits on " +
                        BlockName(*w.root.first, root, w.ws) + ")");
    }
    return waiting.size();
}

namespace {

// The blocks kept formulas read, found by what they meet. Each block is filed along its shorter
// side, as an interval in the list of every row or column it covers, so that a cell finds the
// blocks that hold it with one search in its row's list and one in its column's; a block both
// wider and taller than kMostLines is filed whole, among the few searched one by one. A block is
// found once: taking it drops its intervals from the search.
class BlockFinder {
  public:
    void Add(uint32_t id, const Rect& r) {
        const int64_t width = int64_t(r.c2) - r.c1 + 1, height = int64_t(r.r2) - r.r1 + 1;
        if (std::min(width, height) > kMostLines) {
            whole_.push_back({id, r});
        } else if (width <= height) {
            for (int32_t c = r.c1; c <= r.c2; ++c) columns_[c].Add(r.r1, r.r2, id);
        } else {
            for (int32_t row = r.r1; row <= r.r2; ++row) rows_[row].Add(r.c1, r.c2, id);
        }
    }
    void Build() {
        for (auto& [at, line] : columns_) line.Build();
        for (auto& [at, line] : rows_) line.Build();
    }
    // Hands every block not taken before that meets `q` to `taken` (a block filed on several
    // lines may come more than once).
    template <typename F>
    void Take(const Rect& q, F&& taken) {
        for (auto it = columns_.lower_bound(q.c1); it != columns_.end() && it->first <= q.c2; ++it)
            it->second.Take(q.r1, q.r2, taken);
        for (auto it = rows_.lower_bound(q.r1); it != rows_.end() && it->first <= q.r2; ++it)
            it->second.Take(q.c1, q.c2, taken);
        for (size_t i = 0; i < whole_.size();) {
            if (!whole_[i].second.Intersects(q)) {
                ++i;
                continue;
            }
            taken(whole_[i].first);
            whole_[i] = whole_.back();
            whole_.pop_back();
        }
    }

  private:
    static constexpr int64_t kMostLines = 64;
    static constexpr int32_t kGone = INT32_MIN;

    // The intervals of one row or column by their starts, with a tree of the largest end of each
    // run of them: the ones that meet [lo, hi] are found without looking at the others.
    struct Line {
        struct Interval {
            int32_t lo, hi;
            uint32_t id;
        };
        std::vector<Interval> items;
        std::vector<int32_t> most;  // the tree; kGone where every interval below is taken
        size_t leaves = 0;

        void Add(int32_t lo, int32_t hi, uint32_t id) { items.push_back({lo, hi, id}); }
        void Build() {
            std::sort(items.begin(), items.end(),
                      [](const Interval& a, const Interval& b) { return a.lo < b.lo; });
            leaves = std::bit_ceil(items.size());
            most.assign(2 * leaves, kGone);
            for (size_t i = 0; i < items.size(); ++i) most[leaves + i] = items[i].hi;
            for (size_t n = leaves; n-- > 1;) most[n] = std::max(most[2 * n], most[2 * n + 1]);
        }
        template <typename F>
        void Take(int32_t lo, int32_t hi, F& taken) {
            const auto end =
                std::upper_bound(items.begin(), items.end(), hi,
                                 [](int32_t v, const Interval& i) { return v < i.lo; });
            Collect(1, 0, leaves, static_cast<size_t>(end - items.begin()), lo, taken);
        }
        // The intervals under node n (leaves [b, e)) before `stop` that end at or after lo.
        template <typename F>
        void Collect(size_t n, size_t b, size_t e, size_t stop, int32_t lo, F& taken) {
            if (b >= stop || most[n] == kGone || most[n] < lo) return;
            if (e - b == 1) {
                taken(items[b].id);
                most[n] = kGone;
                return;
            }
            const size_t mid = b + (e - b) / 2;
            Collect(2 * n, b, mid, stop, lo, taken);
            Collect(2 * n + 1, mid, e, stop, lo, taken);
            most[n] = std::max(most[2 * n], most[2 * n + 1]);
        }
    };
    std::map<int32_t, Line> columns_, rows_;
    std::vector<std::pair<uint32_t, Rect>> whole_;
};

}  // namespace

namespace {

// StaleKeptFormulas of the sheet `only`, or of every sheet of the book (null).
size_t StaleKept(Workbook* book, Worksheet* only, size_t few, std::vector<std::string>& first) {
    AppData& app = book->App()->Data();
    if (!app.keptFormulas) return 0;
    struct Kept {
        Worksheet* ws;
        CellKey k;
        std::string why;  // "" while it shows what its inputs give
    };
    // Each block read once, with the kept formulas that read it.
    struct Block {
        Worksheet* ws;
        Rect rect;
        bool taken = false;
    };
    struct BlockHash {
        size_t operator()(const std::pair<Worksheet*, Rect>& b) const {
            const Rect& r = b.second;
            uint64_t h = std::hash<Worksheet*>()(b.first);
            for (int32_t v : {r.r1, r.c1, r.r2, r.c2}) h = (h ^ uint32_t(v)) * 0x100000001b3ULL;
            return static_cast<size_t>(h ^ h >> 29);
        }
    };
    std::vector<Kept> kept;
    std::vector<Block> blocks;
    std::unordered_map<std::pair<Worksheet*, Rect>, uint32_t, BlockHash> blockOf;
    std::vector<std::pair<uint32_t, uint32_t>> reads;       // block, kept formula
    std::unordered_map<const FormulaCode*, Reads> readsOf;  // of texts cells share unmoved
    Reads own;
    for (auto& ws : book->SheetList())
        for (const auto& [k, cell] : ws->Data().cells) {
            if (!cell.formula || !cell.formula->unevaluated) continue;
            const uint32_t f = static_cast<uint32_t>(kept.size());
            kept.push_back({ws.get(), k, cell.value.IsEmpty() ? "no value" : ""});
            Reads* its = &own;
            bool fresh = true;
            if (cell.formula.use_count() > 1 && !cell.formula->anchor.row) {
                auto [at, added] = readsOf.try_emplace(cell.formula.get());
                its = &at->second;
                fresh = added;
            }
            if (fresh) {
                its->clear();
                TextReads(cell.formula->Text(k.first, k.second), *ws, *its);
            }
            for (const auto& read : *its) {
                auto [at, added] = blockOf.try_emplace(read, uint32_t(blocks.size()));
                if (added) blocks.push_back({read.first, read.second});
                if (reads.empty() || reads.back() != std::make_pair(at->second, f))
                    reads.push_back({at->second, f});
            }
        }
    readsOf.clear();
    blockOf.clear();
    // The kept formulas that read each block, in the order of their cells.
    std::vector<uint32_t> start(blocks.size() + 1, 0), readers(reads.size());
    for (const auto& [b, f] : reads) ++start[b + 1];
    for (size_t b = 0; b < blocks.size(); ++b) start[b + 1] += start[b];
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (const auto& [b, f] : reads) readers[fill[b]++] = f;
    }
    reads = {};
    std::map<Worksheet*, BlockFinder> finders;
    for (uint32_t b = 0; b < blocks.size(); ++b) finders[blocks[b].ws].Add(b, blocks[b].rect);
    for (auto& [ws, finder] : finders) finder.Build();
    // Staleness spreads from the formulas without a value and the blocks this run changed, each
    // formula and block once: a formula that shows an old value makes every block holding its
    // cell old, and a block changed or old every formula that reads it.
    std::vector<uint32_t> stale;
    for (uint32_t f = 0; f < kept.size(); ++f)
        if (!kept[f].why.empty()) stale.push_back(f);
    auto spread = [&](uint32_t b, const char* how) {
        Block& block = blocks[b];
        if (block.taken) return;
        block.taken = true;
        for (uint32_t i = start[b]; i < start[b + 1]; ++i) {
            Kept& f = kept[readers[i]];
            if (!f.why.empty()) continue;
            f.why = "reads " + BlockName(*block.ws, block.rect, f.ws) + how;
            stale.push_back(readers[i]);
        }
    };
    for (const auto& [ws, rect] : app.changed)
        if (auto it = finders.find(ws); it != finders.end())
            it->second.Take(rect, [&](uint32_t b) { spread(b, ", which this run changed"); });
    for (const auto& [ws, rect] : app.computedAnew)
        if (auto it = finders.find(ws); it != finders.end())
            it->second.Take(rect,
                            [&](uint32_t b) { spread(b, ", which this host computed anew"); });
    for (size_t next = 0; next < stale.size(); ++next) {
        const Kept& f = kept[stale[next]];
        auto it = finders.find(f.ws);
        if (it == finders.end()) continue;
        it->second.Take({f.k.first, f.k.second, f.k.first, f.k.second},
                        [&](uint32_t b) { spread(b, ", which shows an old value"); });
    }
    size_t count = 0;
    for (const Kept& f : kept) {
        if ((only && f.ws != only) || f.why.empty()) continue;
        if (++count <= few)
            first.push_back(BlockName(*f.ws, {f.k.first, f.k.second, f.k.first, f.k.second}, only) +
                            " (" + f.why + ")");
    }
    return count;
}

}  // namespace

size_t StaleKeptFormulas(Worksheet& sheet, size_t few, std::vector<std::string>& first) {
    Workbook* book = sheet.Book();
    return book ? StaleKept(book, &sheet, few, first) : 0;
}

bool KeptFormulasAskRecalculation(Workbook& book) {
    AppData& app = book.App()->Data();
    if (!app.keptFormulas) return false;
    // Where the run changed nothing and the host computed nothing anew, only a formula without a
    // value asks: no formula's reads need working out (a filled-down one's are each its own).
    if (app.changed.empty() && app.computedAnew.empty()) {
        for (auto& ws : book.SheetList())
            for (const auto& [k, cell] : ws->Data().cells)
                if (cell.formula && cell.formula->unevaluated && cell.value.IsEmpty()) return true;
        return false;
    }
    std::vector<std::string> none;
    return StaleKept(&book, nullptr, 0, none) > 0;
}

void CalculateOpenedBook(Workbook& book) {
    AppData& app = book.App()->Data();
    // The values the file held for the formulas computed here, before any is computed (one
    // sheet's formulas may compute another's).
    std::vector<std::vector<std::pair<CellKey, Variant>>> held;
    if (app.keptFormulas)
        for (auto& ws : book.SheetList()) {
            auto& sheetHeld = held.emplace_back();
            for (const auto& [k, cell] : ws->Data().cells)
                if ((cell.formula && !cell.formula->unevaluated) || cell.inArray)
                    sheetHeld.push_back({k, Variant(cell.value)});
        }
    for (auto& ws : book.SheetList()) ws->Calculate();
    for (size_t i = 0; i < held.size(); ++i) {
        Worksheet* ws = book.SheetList()[i].get();
        for (const auto& [k, before] : held[i]) {
            const Cell* x = ws->Data().Find(k.first, k.second);
            if (x && !(Variant(x->value) == before))
                NoteBlock(app.computedAnew, ws, {k.first, k.second, k.first, k.second});
        }
    }
}

namespace {

// What in a formula kept as written this host does not compute: "the function RIGHT" (the first
// function no add-in has), "the operator *", or "the name Rate".
std::string Uncomputed(Application& app, Workbook& book, const std::string& text) {
    auto part = [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return std::isalnum(u) || ch == '_' || ch == '.' || ch == '$' || u >= 0x80;
    };
    std::string op, name;
    char before = '=';  // the last character that is no blank, outside texts
    for (size_t i = text.starts_with('=') ? 1 : 0; i < text.size();) {
        const char ch = text[i];
        if (ch == '"' || ch == '\'') {  // a text, or a quoted sheet's name
            const size_t close = text.find(ch, i + 1);
            i = close == std::string::npos ? text.size() : close + 1;
            before = 'x';
            continue;
        }
        if (!part(ch)) {
            // A sign after "=", "(", "," or another operator is the value's own.
            const bool sign = (ch == '-' || ch == '+') && std::strchr("=(,+-*/^&<>%", before);
            if (op.empty() && !sign && std::strchr("+-*/^&=<>%", ch)) op = std::string(1, ch);
            if (ch != ' ') before = ch;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && part(text[j])) ++j;
        std::string token = text.substr(i, j - i);
        i = j;
        before = 'x';
        if (i < text.size() && text[i] == '(') {
            Ref<runtime::Object> object;
            std::shared_ptr<const runtime::MemberInfo> member;
            if (!app.AddIns()->FindFunction(token, object, member)) {
                for (const char* prefix : {"_xlfn.", "_xlws."})
                    if (token.starts_with(prefix)) token.erase(0, std::strlen(prefix));
                return "the function " + token;
            }
        } else if (name.empty() && i < text.size() && text[i] == '!') {
            ++i;  // a sheet's name
        } else if (Rect r; name.empty() && !std::isdigit(static_cast<unsigned char>(token[0])) &&
                           !runtime::IEquals(token, "TRUE") && !runtime::IEquals(token, "FALSE") &&
                           !ParseAreaA1(token, app.MaxRows(), app.MaxColumns(), r) &&
                           !book.Names()->Find(token)) {
            name = token;
        }
    }
    if (!op.empty()) return "the operator " + op;
    return name.empty() ? "its formula" : "the name " + name;
}

}  // namespace

bool WhyNoValue(Worksheet& ws, int32_t row, int32_t col, NoValue& out) {
    CellKey k{row, col};
    Cell* x = FormulaCell(ws.Data(), k);
    Workbook* book = ws.Book();
    if (!x || !book || !Valueless(ws.Data(), k.first, k.second)) return false;
    out = {};
    out.formula = x->formula->Text(k.first, k.second);
    Worksheet* rootSheet = &ws;
    CellKey root = k;
    if (!x->formula->unevaluated) {
        auto waitsOn = WaitWalk().RootOf({&ws, k});
        if (!waitsOn) return false;
        rootSheet = waitsOn->first;
        root = waitsOn->second;
        out.root = BlockName(*rootSheet, {root.first, root.second, root.first, root.second}, &ws);
        out.rootFormula =
            rootSheet->Data().Find(root.first, root.second)->formula->Text(root.first, root.second);
    }
    out.uncomputed = Uncomputed(*ws.App(), *book, out.root.empty() ? out.formula : out.rootFormula);
    return true;
}

}  // namespace excel
