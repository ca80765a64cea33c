// The index of the formulas that read each cell.
#include <algorithm>

#include "platform/excel/internal.h"

namespace excel {

namespace {

size_t HashOf(uint32_t sheet, int32_t row, int32_t col) {
    uint64_t h = (uint64_t(uint32_t(row)) << 32 | uint32_t(col)) ^ (uint64_t(sheet) << 56);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}

}  // namespace

uint32_t CellDependencies::SheetIndex(Worksheet* ws) const {
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i] == ws) return static_cast<uint32_t>(i);
    return kNone;
}

uint32_t CellDependencies::SheetIndex(Worksheet* ws, bool add) {
    uint32_t i = SheetIndex(ws);
    if (i != kNone || !add) return i;
    for (size_t j = 0; j < sheets_.size(); ++j)
        if (!sheets_[j]) {
            sheets_[j] = ws;
            return static_cast<uint32_t>(j);
        }
    sheets_.push_back(ws);
    return static_cast<uint32_t>(sheets_.size() - 1);
}

const CellDependencies::Source* CellDependencies::Find(uint32_t sheet, int32_t row,
                                                       int32_t col) const {
    if (table_.empty()) return nullptr;
    const size_t mask = table_.size() - 1;
    for (size_t i = HashOf(sheet, row, col) & mask;; i = (i + 1) & mask) {
        const Source& s = table_[i];
        if (s.sheet == kNone) return nullptr;
        if (s.sheet == sheet && s.row == row && s.col == col) return &s;
    }
}

void CellDependencies::Grow() {
    std::vector<Source> old = std::move(table_);
    table_.assign(old.empty() ? 64 : old.size() * 2, Source{0, 0, kNone, kNone});
    const size_t mask = table_.size() - 1;
    for (const Source& s : old) {
        if (s.sheet == kNone) continue;
        size_t i = HashOf(s.sheet, s.row, s.col) & mask;
        while (table_[i].sheet != kNone) i = (i + 1) & mask;
        table_[i] = s;
    }
}

CellDependencies::Source& CellDependencies::Insert(uint32_t sheet, int32_t row, int32_t col) {
    if ((used_ + 1) * 4 > table_.size() * 3) Grow();
    const size_t mask = table_.size() - 1;
    size_t i = HashOf(sheet, row, col) & mask;
    for (;; i = (i + 1) & mask) {
        Source& s = table_[i];
        if (s.sheet == sheet && s.row == row && s.col == col) return s;
        if (s.sheet == kNone) break;
    }
    ++used_;
    table_[i] = Source{row, col, sheet, kNone};
    return table_[i];
}

void CellDependencies::Add(Worksheet* ws, int32_t row, int32_t col, const Dependent& d) {
    const uint32_t dsheet = SheetIndex(d.sheet, true);
    Source& s = Insert(SheetIndex(ws, true), row, col);
    uint32_t last = kNone;
    for (uint32_t i = s.head; i != kNone; i = At(i).next) {
        Node& n = At(i);
        if (n.sheet == dsheet && n.row == d.row && n.col == d.col) {
            n.formulaId = d.formulaId;
            return;
        }
        last = i;
    }
    if (nodes_ % kChunk == 0) chunks_.push_back(std::make_unique<Node[]>(kChunk));
    const uint32_t i = nodes_++;
    At(i) = Node{d.row, d.col, d.formulaId, dsheet, kNone};
    if (last == kNone)
        s.head = i;
    else
        At(last).next = i;
}

void CellDependencies::AppendList(const Source& s, std::vector<Dependent>& out) const {
    for (uint32_t i = s.head; i != kNone; i = At(i).next) {
        const Node& n = At(i);
        out.push_back(Dependent{sheets_[n.sheet], n.row, n.col, n.formulaId});
    }
}

void CellDependencies::Of(Worksheet* ws, int32_t row, int32_t col,
                          std::vector<Dependent>& out) const {
    const uint32_t sheet = SheetIndex(ws);
    if (sheet == kNone) return;
    if (const Source* s = Find(sheet, row, col)) AppendList(*s, out);
}

void CellDependencies::In(Worksheet* ws, const Rect& rect, std::vector<Dependent>& out) const {
    const uint32_t sheet = SheetIndex(ws);
    if (sheet == kNone) return;
    std::vector<const Source*> hits;
    for (const Source& s : table_)
        if (s.sheet == sheet && rect.Contains(s.row, s.col)) hits.push_back(&s);
    std::sort(hits.begin(), hits.end(), [](const Source* a, const Source* b) {
        return a->row != b->row ? a->row < b->row : a->col < b->col;
    });
    for (const Source* s : hits) AppendList(*s, out);
}

bool CellDependencies::Has(Worksheet* ws, int32_t row, int32_t col) const {
    const uint32_t sheet = SheetIndex(ws);
    return sheet != kNone && Find(sheet, row, col) != nullptr;
}

size_t CellDependencies::Count(Worksheet* ws, int32_t row, int32_t col) const {
    std::vector<Dependent> out;
    Of(ws, row, col, out);
    return out.size();
}

void CellDependencies::Drop(Worksheet* ws) {
    const uint32_t sheet = SheetIndex(ws);
    if (sheet == kNone) return;
    // Built afresh without the sheet's cells and dependents, in the same order.
    CellDependencies kept;
    kept.sheets_ = sheets_;
    kept.sheets_[sheet] = nullptr;
    for (const Source& s : table_) {
        if (s.sheet == kNone || s.sheet == sheet) continue;
        for (uint32_t i = s.head; i != kNone; i = At(i).next) {
            const Node& n = At(i);
            if (n.sheet == sheet) continue;
            kept.Add(sheets_[s.sheet], s.row, s.col,
                     Dependent{sheets_[n.sheet], n.row, n.col, n.formulaId});
        }
    }
    *this = std::move(kept);
}

}  // namespace excel
