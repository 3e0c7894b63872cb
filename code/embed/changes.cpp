// What an edit changed in each of a document's lists, trimmed to what really
// changed: of the old items the edit's segments replace and the new ones,
// those at the front that lie wholly before the edit the same, and those at
// the back that lie wholly after it the same but moved, are no change.
#include <algorithm>
#include <cstring>
#include <utility>

#include "detail/rescan.hpp"
#include "tokenizer/detail/places.hpp"

namespace vek::detail {

namespace {

// A walk over the expressions of segments in order, each with its source
// bytes [begin, end) and its text.
struct ExpressionItem {
  std::int64_t begin, end;
  std::string_view text;
};

class ExpressionWalk {
 public:
  struct Part {
    const Segment* segment;
    std::int64_t start;
  };
  explicit ExpressionWalk(const std::vector<Part>& parts) : parts_(parts) {}

  bool next(ExpressionItem& out) {
    while (part_ < parts_.size()) {
      const Segment& s = *parts_[part_].segment;
      const Tokens& t = s.tokens;
      if (s.beyond || k_ >= t.list.count) {
        ++part_;
        k_ = 0;
        first_ = 0;
        trail_ = Trail();
        continue;
      }
      const std::int64_t last = t.list.ends().next(first_, t.list.text.len);
      const std::int64_t at = parts_[part_].start;
      const std::int64_t b = originInOrder(trail_, t.places.quotes(), first_, t.source, true);
      const std::int64_t e = originInOrder(trail_, t.places.quotes(), last, t.source, true);
      out = {at + b, at + e + 1,
             std::string_view(t.list.text.data + first_, static_cast<std::size_t>(last - first_ + 1))};
      first_ = last + 1;
      ++k_;
      return true;
    }
    return false;
  }

 private:
  const std::vector<Part>& parts_;
  std::size_t part_ = 0;
  std::int64_t k_ = 0, first_ = 0;
  Trail trail_;
};

// The change of a list whose items [0, oldCount) after index `first` were
// replaced by [0, newCount): items are paired from the front and from the
// back, and those pairs `same` calls unchanged are no change. `old()` and
// `fresh()` each give a walk over the items in order, afresh.
template <class MakeOld, class MakeNew, class Same>
Document::Change trimmed(std::size_t first, std::size_t oldCount, std::size_t newCount,
                         MakeOld old, MakeNew fresh, Same same, bool fromBack = true) {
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
                            std::int64_t start, const DocumentState& old,
                            const DocumentState& next, std::int64_t b, std::int64_t e,
                            std::int64_t delta) {
  Document::Changes c;

  // The expressions of the region, old and new.
  std::vector<ExpressionWalk::Part> oldParts, newParts;
  std::size_t oldCount = 0, newCount = 0;
  for (std::int64_t k = region.from.before.segments; k < region.kept.before.segments; ++k) {
    Listing::At a = region.old->byIndex(k);
    oldParts.push_back({a.segment, a.before.source});
    if (!a.segment->beyond) oldCount += static_cast<std::size_t>(a.segment->tokens.list.count);
  }
  std::int64_t at = start;
  for (const std::unique_ptr<Segment>& s : segments) {
    newParts.push_back({s.get(), at});
    if (!s->beyond) newCount += static_cast<std::size_t>(s->tokens.list.count);
    at += s->sourceBytes();
  }
  auto exprOld = [&] {
    ExpressionWalk w(oldParts);
    return walk<ExpressionItem>([w](ExpressionItem& x) mutable { return w.next(x); });
  };
  auto exprNew = [&] {
    ExpressionWalk w(newParts);
    return walk<ExpressionItem>([w](ExpressionItem& x) mutable { return w.next(x); });
  };
  c.expressions = trimmed(
      static_cast<std::size_t>(region.from.before.expressions), oldCount, newCount, exprOld,
      exprNew, [&](const ExpressionItem& x, const ExpressionItem& y) {
        const std::int64_t by = x.end <= b ? 0 : delta;
        return (x.end <= b || x.begin >= e) && x.begin + by == y.begin && x.end + by == y.end &&
               x.text == y.text;
      });

  if (lex.scansNothing()) {
    c.tokens = {static_cast<std::size_t>(region.from.before.lexTokens), 0, 0};
    c.diagnostics = {static_cast<std::size_t>(region.from.before.findings), 0, 0};
    return c;
  }

  // The tokens: the old ones the scan replaced, and its own.
  const Listing& l = *region.old;
  const std::int64_t restart = lex.restartIndex(), met = lex.metIndex();
  const std::vector<PlacedToken>& fresh = lex.tokens();
  auto tokOld = [&] {
    std::int64_t i = restart;
    return walk<PlacedToken>([&l, i](PlacedToken& t) mutable {
      t = tokenAt(l, i++);
      return true;
    });
  };
  auto tokNew = [&] {
    std::size_t i = 0;
    return walk<PlacedToken>([&fresh, i](PlacedToken& t) mutable {
      t = fresh[i++];
      return true;
    });
  };
  auto sameToken = [](const PlacedToken& x, const PlacedToken& y, std::int64_t by) {
    return x.pos + by == y.pos && x.end + by == y.end && x.kind == y.kind && x.depth == y.depth;
  };
  c.tokens = trimmed(
      static_cast<std::size_t>(restart), static_cast<std::size_t>(met - restart), fresh.size(),
      tokOld, tokNew, [&](const PlacedToken& x, const PlacedToken& y) {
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
    std::int64_t f = f0;
    bool left = oldLeft;
    return walk<PlacedFinding>([&l, f, left, &old, leftOf, oldFindings](PlacedFinding& x) mutable {
      if (f < oldFindings) {
        Listing::At a = l.byFinding(f);
        x = placedFinding(a, f - a.before.findings);
        ++f;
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
    std::int64_t f = f1;
    bool left = newLeft;
    return walk<PlacedFinding>(
        [&found, &l, i, f, left, &next, leftOf, asPlaced, oldFindings, delta](PlacedFinding& x) mutable {
          if (i < found.size()) {
            x = asPlaced(found[i++]);
            return true;
          }
          if (f < oldFindings) {
            Listing::At a = l.byFinding(f);
            x = placedFinding(a, f - a.before.findings);
            x.owner += delta, x.begin += delta, x.end += delta;
            ++f;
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
    c.diagnostics = trimmed(static_cast<std::size_t>(f0), replaced, found.size(), findOld, findNew,
                            unchanged);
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
