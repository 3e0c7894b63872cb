// The listing's tree: a treap, ordered by place in the source, heaped by
// random priorities of its own, each node summing its subtree.
#include "detail/listing.hpp"

#include <utility>

namespace vek::detail {

// Turns lists of segments into tree nodes, joins them, and finds a segment by a running total of
// one of its sums. Segments pass from make() to join() or replace(), which rebuild the tree
// through split() and merge(). Both restore each changed node's sum on the way back up, and find()
// relies on those sums to choose its way down. The tree's order is the only record of where a
// segment stands, so nodes hold no absolute position and an edit leaves the untouched subtrees as
// they are.
struct Listing::Node {
  std::unique_ptr<Segment> segment;
  std::unique_ptr<Node> left, right;
  std::uint64_t priority = 0;
  Before own;  // the segment alone (column: its bytes after its last newline)
  bool ownNewline = false;
  Before sum;  // the subtree, likewise
  bool sumNewline = false;
};

namespace {

using Node = Listing::Node;

// p followed by x: x's sums added, and the column from x's last newline on
// when it has one.
void follow(Before& p, const Before& x, bool newline) {
  p.segments += x.segments;
  p.source += x.source;
  p.scanned += x.scanned;
  p.live += x.live;
  p.rewritten += x.rewritten;
  p.expressions += x.expressions;
  p.lexTokens += x.lexTokens;
  p.findings += x.findings;
  for (int k = 0; k < 4; ++k) p.severities[k] += x.severities[k];
  p.newlines += x.newlines;
  // With p at column 5 and x at column 3, the result is 8 if x has no newline and 3 if it has one.
  // This makes the sum depend on order, so p must be what comes first.
  p.column = newline ? x.column : p.column + x.column;
}

// Works one level deep from the children's stored sums, so the children must be up to date first.
// The left, own, right order matters because of the column.
void update(Node& n) {
  Before s;
  bool newline = false;
  auto add = [&](const Before& x, bool xNewline) {
    follow(s, x, xNewline);
    newline = newline || xNewline;
  };
  if (n.left) add(n.left->sum, n.left->sumNewline);
  add(n.own, n.ownNewline);
  if (n.right) add(n.right->sum, n.right->sumNewline);
  n.sum = s;
  n.sumNewline = newline;
}

std::int64_t count(const std::unique_ptr<Node>& n) { return n ? n->sum.segments : 0; }

// t's first k segments into a, the rest into b.
void split(std::unique_ptr<Node> t, std::int64_t k, std::unique_ptr<Node>& a,
           std::unique_ptr<Node>& b) {
  if (!t) {
    a.reset();
    b.reset();
    return;
  }
  // With 3 segments on the left, k = 3 cuts within the left subtree and leaves this node in b,
  // while k = 5 keeps this node in a and takes 5 - 3 - 1 = 1 more from the right.
  if (k <= count(t->left)) {
    split(std::move(t->left), k, a, t->left);
    update(*t);
    b = std::move(t);
  } else {
    split(std::move(t->right), k - count(t->left) - 1, t->right, b);
    update(*t);
    a = std::move(t);
  }
}

// All of a's segments must come before b's, as priorities decide only which root goes on top and
// never the order.
std::unique_ptr<Node> merge(std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
  if (!a) return b;
  if (!b) return a;
  if (a->priority > b->priority) {
    a->right = merge(std::move(a->right), std::move(b));
    update(*a);
    return a;
  }
  b->left = merge(std::move(a), std::move(b->left));
  update(*b);
  return b;
}

// Walks down to the segment where `field` of the sums passes `wanted`.
template <class Field>
Listing::At find(const Node* n, std::int64_t wanted, Field field) {
  Listing::At at;
  while (n != nullptr) {
    const Before* left = n->left ? &n->left->sum : nullptr;
    std::int64_t before = left != nullptr ? field(*left) : 0;
    // The comparison is strict, so a segment whose field is zero is passed over: it cannot hold
    // the wanted item.
    if (wanted < before) {
      n = n->left.get();
      continue;
    }
    if (left != nullptr) follow(at.before, *left, n->left->sumNewline);
    wanted -= before;
    if (wanted < field(n->own)) {
      at.segment = n->segment.get();
      return at;
    }
    wanted -= field(n->own);
    follow(at.before, n->own, n->ownNewline);
    n = n->right.get();
  }
  // Reached when no segment holds the wanted item. For a value at or past the total, `before` has
  // then gathered the whole tree.
  return at;
}

}  // namespace

// Defaulted here rather than in the class because destroying a node's unique_ptr needs Node
// complete.
Listing::Made::Made() = default;
Listing::Made::Made(Made&&) noexcept = default;
Listing::Made& Listing::Made::operator=(Made&&) noexcept = default;
Listing::Made::~Made() = default;

Listing::Listing() = default;
Listing::Listing(Listing&&) noexcept = default;
Listing& Listing::operator=(Listing&&) noexcept = default;
Listing::~Listing() = default;

namespace {

std::vector<std::unique_ptr<Segment>> alone(Tokens whole) {
  std::vector<std::unique_ptr<Segment>> one;
  one.push_back(std::make_unique<Segment>(Segment{std::move(whole), {}, false, {}}));
  return one;
}

}  // namespace

Listing::Listing(Tokens whole) : Listing(alone(std::move(whole))) {}

Listing::Listing(std::vector<std::unique_ptr<Segment>> segments) {
  root_ = join(make(std::move(segments)));
}

std::unique_ptr<Node> Listing::join(Made made) {
  std::unique_ptr<Node> joined;
  for (std::unique_ptr<Node>& n : made.nodes_) joined = merge(std::move(joined), std::move(n));
  return joined;
}

const Before& Listing::total() const {
  // Static, so that the reference returned for an empty listing stays valid.
  static constexpr Before kNothing{};
  return root_ ? root_->sum : kNothing;
}

Listing::At Listing::byExpression(std::int64_t i) const {
  return find(root_.get(), i, [](const Before& b) { return b.expressions; });
}

Listing::At Listing::byRewritten(std::int64_t r) const {
  return find(root_.get(), r, [](const Before& b) { return b.rewritten; });
}

Listing::At Listing::bySource(std::int64_t s) const {
  return find(root_.get(), s, [](const Before& b) { return b.source; });
}

Listing::At Listing::byIndex(std::int64_t k) const {
  return find(root_.get(), k, [](const Before& b) { return b.segments; });
}

Listing::At Listing::byToken(std::int64_t i) const {
  return find(root_.get(), i, [](const Before& b) { return b.lexTokens; });
}

Listing::At Listing::byFinding(std::int64_t f) const {
  return find(root_.get(), f, [](const Before& b) { return b.findings; });
}

Listing::At Listing::bySeverity(int severity, std::int64_t i) const {
  // Severities count from 1 and the array from 0, so severity must be 1 to 4.
  return find(root_.get(), i, [severity](const Before& b) { return b.severities[severity - 1]; });
}

Listing::At Listing::byNewline(std::int64_t n) const {
  return find(root_.get(), n, [](const Before& b) { return b.newlines; });
}

// Changes only the seed, not the tree, so the allocations here are done before replace() begins.
Listing::Made Listing::make(std::vector<std::unique_ptr<Segment>> segments) {
  Made made;
  made.nodes_.reserve(segments.size());
  for (std::unique_ptr<Segment>& s : segments) {
    auto n = std::make_unique<Node>();
    const Tokens& t = s->tokens;
    n->own.segments = 1;
    n->own.source = s->sourceBytes();
    // A segment that is `beyond` keeps zero for its expressions, rewritten bytes, tokens and
    // findings, so lookups by those pass over it, while its source bytes and newlines still count.
    if (!s->beyond) {
      n->own.scanned = n->own.source;
      n->own.live = 1;
      n->own.rewritten = t.list.text.len;
      n->own.expressions = t.list.count;
      n->own.lexTokens = static_cast<std::int64_t>(s->lexed.tokens.size());
      n->own.findings = static_cast<std::int64_t>(s->lexed.findings.size());
      n->own.newlines = t.places.lines() - 1;
      n->ownNewline = n->own.newlines > 0;
      n->own.column = t.places.place(t.source).column - 1;  // bytes after its last newline
    } else {
      n->own.newlines = t.places.lines() - 1;
      n->ownNewline = n->own.newlines > 0;
      n->own.column = t.places.place(n->own.source).column - 1;
    }
    for (const LexFinding& f : s->lexed.findings) ++n->own.severities[f.severity() - 1];
    // A shift-and-xor generator: a nonzero seed never becomes zero, but a zero one would stay
    // zero, giving equal priorities and a tree as deep as a list.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    n->priority = seed_;
    n->segment = std::move(s);
    update(*n);
    made.nodes_.push_back(std::move(n));
  }
  return made;
}

// Replaces segments [from, to): from == to inserts, and an empty `made` erases. With 10 segments,
// replacing [3, 5) by 4 gives 3 + 4 + 5 = 12. The old ones are destroyed on return, so pointers to
// them from earlier lookups must not be used afterwards.
void Listing::replace(std::int64_t from, std::int64_t to, Made made) noexcept {
  std::unique_ptr<Node> before, rest, old, after;
  split(std::move(root_), from, before, rest);
  split(std::move(rest), to - from, old, after);
  root_ = merge(merge(std::move(before), join(std::move(made))), std::move(after));
}

}  // namespace vek::detail
