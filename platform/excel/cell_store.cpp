// The cell store of a sheet (see CellStore).
#include <algorithm>
#include <new>

#include "platform/excel/internal.h"

namespace excel {

// Entries are built by placement new into slot storage, so each live entry listed in a page's
// places is destroyed by hand; freed slots are listed nowhere and are not destroyed again.
CellStore::~CellStore() {
    for (const auto& page : pages_)
        if (page)
            for (uint32_t place : page->places) Entry(place).~value_type();
}

size_t CellStore::Position(const Page& page, int32_t r, int32_t c) const {
    // Binary search inside row i's slice of places, start[i] to start[i + 1], for the first column
    // not below c. With columns 2, 5 and 9 in the row, c = 5 finds 5's place and c = 6 finds 9's;
    // past the last column the result is the slice end.
    const int32_t i = r % kPageRows;
    const uint32_t* places = page.places.data();
    size_t lo = page.start[i], hi = page.start[i + 1];
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (ColAt(places[mid]) < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

CellStore::value_type* CellStore::Lookup(int32_t r, int32_t c) const {
    if (r < 0) return nullptr;
    const size_t p = static_cast<size_t>(r / kPageRows);
    if (p >= pages_.size() || !pages_[p]) return nullptr;
    const Page& page = *pages_[p];
    const size_t at = Position(page, r, c);
    // The slice end means no column at or after c in this row.
    if (at == page.start[r % kPageRows + 1]) return nullptr;
    value_type& e = Entry(page.places[at]);
    return e.first.second == c ? &e : nullptr;
}

CellStore::iterator CellStore::find(const CellKey& k) const {
    const auto [r, c] = k;
    if (r < 0) return end();
    const size_t p = static_cast<size_t>(r / kPageRows);
    if (p >= pages_.size() || !pages_[p]) return end();
    const Page& page = *pages_[p];
    const size_t at = Position(page, r, c);
    if (at == page.start[r % kPageRows + 1] || ColAt(page.places[at]) != c) return end();
    return At(p, at);
}

CellStore::iterator CellStore::At(size_t page, size_t pos) const {
    iterator it;
    it.store_ = this;
    it.at_ = &Entry(pages_[page]->places[pos]);
    it.page_ = page;
    it.pos_ = pos;
    // The iterator stamps the current version_, which every insert and erase increments.
    it.version_ = version_;
    return it;
}

CellStore::iterator CellStore::First(size_t page) const {
    // A page that exists holds at least one place, since operator[] creates a page only to insert
    // into it and erase frees emptied pages, so position 0 is valid.
    for (size_t p = page; p < pages_.size(); ++p)
        if (pages_[p]) return At(p, 0);
    return end();
}

CellStore::iterator CellStore::From(int32_t r, int32_t c, bool after) const {
    if (after) {
        // Stepping past column INT32_MAX moves to the start of the next row rather than
        // overflowing c.
        if (c == INT32_MAX) {
            ++r;
            c = INT32_MIN;
        } else {
            ++c;
        }
    }
    // Stored rows are never negative, so a negative row starts from the first page.
    if (r < 0) return First(0);
    const size_t p = static_cast<size_t>(r / kPageRows);
    if (p >= pages_.size()) return end();
    if (!pages_[p]) return First(p + 1);
    const Page& page = *pages_[p];
    // Places after row r's lie in later rows: sorted by row first.
    const size_t at = Position(page, r, c);
    // A position past every place of the page moves on to the next existing page.
    if (at < page.places.size()) return At(p, at);
    return First(p + 1);
}

Cell& CellStore::operator[](const CellKey& k) {
    const auto [r, c] = k;
    // Negative rows raise errSubscript, so every stored row is at least 0.
    if (r < 0) runtime::Raise(runtime::errSubscript);
    const size_t p = static_cast<size_t>(r / kPageRows);
    if (p >= pages_.size()) pages_.resize(p + 1);
    if (!pages_[p]) pages_[p] = std::make_unique<Page>();
    Page& page = *pages_[p];
    const size_t at = Position(page, r, c);
    const int32_t i = r % kPageRows;
    if (at < page.start[i + 1] && ColAt(page.places[at]) == c) return Entry(page.places[at]).second;
    uint32_t place;
    // Freed slots form a list threaded through nextFree and headed by free_, with UINT32_MAX
    // ending it; reusing one avoids growing the blocks.
    if (free_ != UINT32_MAX) {
        place = free_;
        free_ = blocks_[place / kBlock][place % kBlock].nextFree;
    } else {
        // A block of kBlock slots is added only when every slot so far is in use; slot place lives
        // in block place / kBlock at index place % kBlock.
        if (slots_ % kBlock == 0) blocks_.push_back(std::make_unique<Slot[]>(kBlock));
        place = slots_++;
    }
    value_type* e = new (&blocks_[place / kBlock][place % kBlock].entry) value_type(k, Cell());
    // Grown by a quarter, not doubled: a page's places are most of what it costs.
    if (page.places.size() == page.places.capacity())
        page.places.reserve(page.places.size() + page.places.size() / 4 + 4);
    page.places.insert(page.places.begin() + static_cast<std::ptrdiff_t>(at), place);
    // One new place shifts the start of every later row of the page; start has kPageRows + 1
    // entries, the last being the page's total.
    for (int32_t j = i + 1; j <= kPageRows; ++j) ++page.start[j];
    ++size_;
    ++version_;
    return e->second;
}

void CellStore::erase(const CellKey& k) {
    const auto [r, c] = k;
    // Erasing a key that is not stored does nothing.
    if (!Lookup(r, c)) return;
    const size_t p = static_cast<size_t>(r / kPageRows);
    Page& page = *pages_[p];
    const size_t at = Position(page, r, c);
    const uint32_t place = page.places[at];
    Entry(place).~value_type();
    blocks_[place / kBlock][place % kBlock].nextFree = free_;
    free_ = place;
    page.places.erase(page.places.begin() + static_cast<std::ptrdiff_t>(at));
    for (int32_t j = r % kPageRows + 1; j <= kPageRows; ++j) --page.start[j];
    --size_;
    ++version_;
    if (page.places.empty()) {
        // An emptied page is freed and trailing empty pages are trimmed, keeping the rule that
        // every existing page has places.
        pages_[p].reset();
        while (!pages_.empty() && !pages_.back()) pages_.pop_back();
    }
}

}  // namespace excel
