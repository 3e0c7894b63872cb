// What an edit changed in each of a document's lists, trimmed to what really
// changed: of the old items the edit's segments replace and the new ones,
// those at the front that lie wholly before the edit the same, and those at
// the back that lie wholly after it the same but moved, are no change.
#include <algorithm>
#include <cstring>
#include <utility>

#include "detail/rescan.hpp"

namespace vek::detail {

namespace {

// The expressions of segments in order, each with its source bytes
// [begin, end) and its text, by index (in time logarithmic in the
// segment's length).
struct ExpressionItem {
  std::int64_t begin, end;
  std::string_view text;
};

class ExpressionIndex {
 public:
  void add(const Segment* s, std::int64_t start) {
    if (s->beyond || s->tokens.list.count == 0) return;
    parts_.push_back({s, start, count_});
    count_ += static_cast<std::size_t>(s->tokens.list.count);
  }
  std::size_t size() const { return count_; }

  ExpressionItem operator[](std::size_t i) const {
    auto p = std::upper_bound(parts_.begin(), parts_.end(), i,
                              [](std::size_t x, const Part& q) { return x < q.first; }) -
             1;
    const Tokens& t = p->segment->tokens;
    const auto k = static_cast<std::int64_t>(i - p->first);
    const std::int64_t first = k == 0 ? 0 : t.list.ends().select(k - 1) + 1;
    const std::int64_t last = t.list.ends().select(k);
    return {p->start + t.places.origin(first), p->start + t.places.origin(last) + 1,
            std::string_view(t.list.text.data + first, static_cast<std::size_t>(last - first + 1))};
  }

  // The first index whose item `past` is false for, items being in order.
  template <class Past>
  std::size_t partition(Past past) const {
    std::size_t lo = 0, hi = count_;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (past((*this)[mid])) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

 private:
  struct Part {
    const Segment* segment;
    std::int64_t start;
    std::size_t first;  // the index of its first expression
  };
  std::vector<Part> parts_;
  std::size_t count_ = 0;
};

// The change of a list whose items [0, oldCount) after index `first` were
// replaced by [0, newCount): items are paired from the front and from the
// back, and those pairs `same` calls unchanged are no change. `old()` and
// `fresh()` each give a walk over the items in order, afresh.
template <class MakeOld, class MakeNew, class Same>
Document::Change trimmed(std::size_t first, std::size_t oldCount, std::size_t newCount, MakeOld old,
                         MakeNew fresh, Same same, bool fromBack = true) {
  std::size_t k = 0;
  {
    auto o = old();
    auto n = fresh();
    typename decltype(o)::Item x{}, y{};
    while (k < oldCount && k < newCount && o.next(x) && n.next(y) && same(x, y)) ++k;
  }
  std::size_t m = 0;
  if (fromBack && k < oldCount && k < newCount) {
    // Old item i pairs with new item i + (newCount - oldCount) from the back.
    auto o = old();
    auto n = fresh();
    typename decltype(o)::Item x{}, y{};
    std::size_t i = 0, j = 0;
    const std::size_t skipOld = oldCount > newCount ? oldCount - newCount : 0;
    const std::size_t skipNew = newCount > oldCount ? newCount - oldCount : 0;
    for (; i < skipOld; ++i) o.next(x);
    for (; j < skipNew; ++j) n.next(y);
    for (; i < oldCount; ++i) {
      o.next(x);
      n.next(y);
      m = same(x, y) ? m + 1 : 0;
    }
    m = std::min(m, std::min(oldCount, newCount) - k);
  }
  return {first + k, oldCount - k - m, newCount - k - m};
}

template <class T, class Next>
struct Walk {
  using Item = T;
  Next step;
  bool next(T& out) { return step(out); }
};
template <class T, class Next>
Walk<T, Next> walk(Next next) {
  return Walk<T, Next>{std::move(next)};
}

}  // namespace

Document::Changes changesOf(const Rescan& lex, const Rescan::Region& region,
                            const std::vector<std::unique_ptr<Segment>>& segments,
                            std::int64_t start, const DocumentState& old, const DocumentState& next,
                            std::int64_t b, std::int64_t e, std::int64_t delta) {
  Document::Changes c;

  // The expressions of the region, old and new. Those that end before the
  // edit are the same by construction (the scans start at the same place
  // and see the same bytes), but for the last of them, which may end where
  // the text did; so are those that start where, or after, the tokens' scan
  // met the old one (both scans see the same bytes in the same state from
  // there), but for the first of them. The pairs around the edit are
  // compared.
  ExpressionIndex older, newer;
  for (std::int64_t k = region.from.before.segments; k < region.kept.before.segments; ++k) {
    Listing::At a = region.old->byIndex(k);
    older.add(a.segment, a.before.source);
  }
  std::int64_t at = start;
  for (const std::unique_ptr<Segment>& s : segments) {
    newer.add(s.get(), at);
    at += s->sourceBytes();
  }
  auto same = [&](const ExpressionItem& x, const ExpressionItem& y) {
    const std::int64_t by = x.end <= b ? 0 : delta;
    return (x.end <= b || x.begin >= e) && x.begin + by == y.begin && x.end + by == y.end &&
           x.text == y.text;
  };
  const std::size_t oldCount = older.size(), newCount = newer.size();
  const std::size_t both = std::min(oldCount, newCount);
  std::size_t k = older.partition([&](const ExpressionItem& x) { return x.end <= b; });
  k = std::min(k > 0 ? k - 1 : 0, both);
  while (k < both && same(older[k], newer[k])) ++k;
  std::size_t m = 0;
  if (lex.met()) {
    m = oldCount - older.partition([&](const ExpressionItem& x) { return x.begin < lex.metOld(); });
    m = std::min(m > 0 ? m - 1 : 0, both - k);
  }
  while (m < both - k && same(older[oldCount - 1 - m], newer[newCount - 1 - m])) ++m;
  c.expressions = {static_cast<std::size_t>(region.from.before.expressions) + k, oldCount - k - m,
                   newCount - k - m};

  if (lex.scansNothing()) {
    c.tokens = {static_cast<std::size_t>(region.from.before.lexTokens), 0, 0};
    c.diagnostics = {static_cast<std::size_t>(region.from.before.findings), 0, 0};
    return c;
  }

  // The tokens: the old ones the scan replaced, and its own.
  const Listing& l = *region.old;
  const std::int64_t restart = lex.restartIndex(), met = lex.metIndex();
  const Rescan& fresh = lex;
  auto tokOld = [&] {
    TokenCursor i(l, restart);
    return walk<PlacedToken>([i](PlacedToken& t) mutable {
      t = placed(i.at(), i.local());
      i.next();
      return true;
    });
  };
  auto tokNew = [&] {
    std::size_t i = 0;
    return walk<PlacedToken>([&fresh, i](PlacedToken& t) mutable {
      t = fresh.token(i++);
      return true;
    });
  };
  auto sameToken = [](const PlacedToken& x, const PlacedToken& y, std::int64_t by) {
    return x.pos + by == y.pos && x.end + by == y.end && x.kind == y.kind && x.depth == y.depth;
  };
  c.tokens =
      trimmed(static_cast<std::size_t>(restart), static_cast<std::size_t>(met - restart),
              fresh.tokenCount(), tokOld, tokNew, [&](const PlacedToken& x, const PlacedToken& y) {
                return (x.end <= b && sameToken(x, y, 0)) || (x.pos >= e && sameToken(x, y, delta));
              });

  // The diagnostics: the old ones of the tokens the scan replaced, and its
  // own; then the expression left open, which is the last of the list.
  std::int64_t f0 = region.from.before.findings;  // the first old finding replaced
  std::int64_t f1 = region.from.before.findings;  // the first kept after them
  std::int64_t oldFindings = l.total().findings;
  for (std::int64_t k = region.from.before.segments; k < region.kept.before.segments; ++k) {
    Listing::At a = l.byIndex(k);
    for (std::size_t i = 0; i < a.segment->lexed.findings.size(); ++i) {
      const std::int64_t owner = a.before.source + a.segment->lexed.findings[i].owner;
      f0 += owner < lex.from() ? 1 : 0;
      f1 += !lex.met() || owner < lex.metOld() ? 1 : 0;
    }
  }
  if (!lex.met()) f1 = oldFindings;
  const std::vector<Finding>& found = lex.findings();
  auto asPlaced = [](const Finding& f) {
    return PlacedFinding{static_cast<std::int64_t>(f.owner), static_cast<std::int64_t>(f.begin),
                         static_cast<std::int64_t>(f.end), f.severity, f.message()};
  };
  const bool oldLeft = old.finalDepth != 0 && old.opener.has_value();
  const bool newLeft = next.finalDepth != 0 && next.opener.has_value();
  auto leftOf = [](std::int64_t at) {
    return PlacedFinding{at, at, at + 1, Severity::Warning, kLeftOpen};
  };
  bool leftSame = !oldLeft && !newLeft;
  if (oldLeft && newLeft) {
    leftSame = (*old.opener + 1 <= b && *next.opener == *old.opener) ||
               (*old.opener >= e && *next.opener == *old.opener + delta);
  }
  // Old findings from index f, to the end of the list when `all`, then the
  // expression left open; new ones, then (when `all`) the old ones kept,
  // moved, and the expression left open.
  const bool all = !leftSame;
  auto findOld = [&] {
    FindingCursor f(l, f0);
    bool left = oldLeft;
    return walk<PlacedFinding>([f, left, &old, leftOf](PlacedFinding& x) mutable {
      if (!f.done()) {
        x = placedFinding(f.at(), f.local());
        f.next();
        return true;
      }
      if (!left) return false;
      left = false;
      x = leftOf(*old.opener);
      return true;
    });
  };
  auto findNew = [&] {
    std::size_t i = 0;
    FindingCursor f(l, f1);
    bool left = newLeft;
    return walk<PlacedFinding>(
        [&found, i, f, left, &next, leftOf, asPlaced, delta](PlacedFinding& x) mutable {
          if (i < found.size()) {
            x = asPlaced(found[i++]);
            return true;
          }
          if (!f.done()) {
            x = placedFinding(f.at(), f.local());
            x.owner += delta, x.begin += delta, x.end += delta;
            f.next();
            return true;
          }
          if (!left) return false;
          left = false;
          x = leftOf(*next.opener);
          return true;
        });
  };
  auto sameFinding = [](const PlacedFinding& x, const PlacedFinding& y, std::int64_t by) {
    return x.begin + by == y.begin && x.end + by == y.end && x.severity == y.severity &&
           x.message == y.message;
  };
  auto unchanged = [&](const PlacedFinding& x, const PlacedFinding& y) {
    return (x.end <= b && sameFinding(x, y, 0)) || (x.begin >= e && sameFinding(x, y, delta));
  };
  const auto replaced = static_cast<std::size_t>(f1 - f0);
  if (!all) {
    c.diagnostics =
        trimmed(static_cast<std::size_t>(f0), replaced, found.size(), findOld, findNew, unchanged);
  } else {
    // The expression left open changed: the change runs to the end of the list.
    const std::size_t kept = static_cast<std::size_t>(oldFindings - f1);
    const std::size_t oldTail = static_cast<std::size_t>(oldFindings - f0) + (oldLeft ? 1 : 0);
    const std::size_t newTail = found.size() + kept + (newLeft ? 1 : 0);
    c.diagnostics =
        trimmed(static_cast<std::size_t>(f0), oldTail, newTail, findOld, findNew, unchanged, false);
  }
  return c;
}

}  // namespace vek::detail
