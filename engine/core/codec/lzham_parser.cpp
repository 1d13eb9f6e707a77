#include "core/codec/lzham_parser.h"

#include <algorithm>
#include <cstring>

#include "core/base/memory.h"

namespace ksw::lzham {

namespace {

// Positions one parse looks at, at most; every path of it ends within a match length after that.
constexpr uint32_t kChunk = 4096;
constexpr uint32_t kNodes = kChunk + kMaxMatchLen + 2;

// How far a and b agree, from `from` on, up to `limit`.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  uint32_t len = from;
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return len + uint32_t(__builtin_ctzll(x ^ y) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

}  // namespace

Parser::~Parser() {
  ZtkFree(nodes_);
  ZtkFree(ops_);
  ZtkFree(matches_);
}

bool Parser::Init(uint32_t niceLen) {
  nice_ = std::clamp<uint32_t>(niceLen, 8, kMaxMatchLen);
  if (!nodes_) nodes_ = HeapAlloc<Node>(kNodes);
  if (!ops_) ops_ = HeapAlloc<Op>(kChunk + 2);
  if (!matches_) matches_ = HeapAlloc<Match>(MatchFinder::kMaxMatches);
  return nodes_ && ops_ && matches_;
}

uint64_t Parser::MemoryBound() {
  return uint64_t(kNodes) * sizeof(Node) + (kChunk + 2) * sizeof(Op) + MatchFinder::kMaxMatches * sizeof(Match);
}

uint32_t Parser::RepLengths(const uint8_t* p, uint64_t position, const uint32_t* rep, uint32_t limit,
                            uint32_t* lens) const {
  uint32_t best = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    lens[k] = 0;
    const uint32_t d = rep[k];
    // A distance must stay within the data; a rep equal to a nearer one is never the cheaper choice.
    if (d > position || limit < kMinMatchLen) continue;
    bool seen = false;
    for (uint32_t j = 0; j < k; ++j) seen = seen || rep[j] == d;
    if (seen) continue;
    lens[k] = CommonLength(p, p - d, 0, limit);
    if (lens[k] > lens[best]) best = k;
  }
  return best;
}

uint32_t Parser::Backtrack(uint32_t end, const Op& tail) {
  uint32_t count = 0;
  for (uint32_t i = end; i > 0; i -= nodes_[i].len) ++count;
  uint32_t k = count;
  for (uint32_t i = end; i > 0; i -= nodes_[i].len) ops_[--k] = Op{nodes_[i].kind, nodes_[i].len, nodes_[i].dist};
  if (tail.len) ops_[count++] = tail;
  return count;
}

uint32_t Parser::Parse(MatchFinder& mf, const Models& m, const LzState& s, uint32_t limit, const Op** ops) {
  const uint8_t* const data = mf.Cur();
  const uint64_t position = mf.Position();
  Node* const opt = nodes_;
  *ops = ops_;
  opt[0].price = 0;
  opt[0].len = 0;
  opt[0].state = uint8_t(s.state);
  std::memcpy(opt[0].rep, s.rep, sizeof s.rep);
  uint32_t lenEnd = 0;  // the farthest node any path reaches so far

  auto relax = [&](uint32_t at, uint32_t price, OpKind kind, uint32_t len, uint32_t dist) {
    while (lenEnd < at) opt[++lenEnd].price = kInfinitePrice;
    Node& n = opt[at];
    if (price < n.price) {
      n.price = price;
      n.kind = kind;
      n.len = len;
      n.dist = dist;
    }
  };

  for (uint32_t cur = 0;;) {
    Node& node = opt[cur];
    if (cur > 0) {
      // The node's LZ state after the cheapest operation reaching it.
      const Node& from = opt[cur - node.len];
      LzState after{from.state, {from.rep[0], from.rep[1], from.rep[2], from.rep[3]}};
      AdvanceState(after, Op{node.kind, node.len, node.dist});
      node.state = uint8_t(after.state);
      std::memcpy(node.rep, after.rep, sizeof node.rep);
    }
    const uint32_t avail = limit - cur;
    const uint32_t look = std::min(nice_, avail);
    const uint8_t* const p = data + cur;
    const uint32_t found = mf.Find(look, matches_);
    uint32_t repLens[4];
    const uint32_t bestRep = RepLengths(p, position + cur, node.rep, look, repLens);
    const uint32_t matchLen = found ? matches_[found - 1].len : 0;

    if (std::max(repLens[bestRep], matchLen) >= nice_) {
      // Long enough: the path so far ends here and this match follows, as long as it goes.
      const uint32_t far = std::min(avail, kMaxHugeMatchLen);
      uint32_t repLen = repLens[bestRep];
      if (repLen >= nice_) repLen = CommonLength(p, p - node.rep[bestRep], repLen, far);
      uint32_t len = matchLen;
      const uint32_t dist = found ? matches_[found - 1].dist : 0;
      if (len >= nice_) len = CommonLength(p, p - dist, len, far);
      const Op tail = repLen >= len ? Op{OpKind(kRep0 + bestRep), repLen, 0} : Op{kMatch, len, dist};
      mf.Skip(tail.len - 1, nice_);
      return Backtrack(cur, tail);
    }

    const uint32_t st = node.state;
    const uint32_t base = node.price;
    const uint32_t rep0 = node.rep[0];
    const bool rep0Usable = rep0 <= position + cur;
    relax(cur + 1, base + LiteralPrice(m, st, p[0], st >= kFirstMatchState ? p[-ptrdiff_t(rep0)] : 0), kLiteral, 1, 0);
    if (rep0Usable && p[0] == p[-ptrdiff_t(rep0)]) relax(cur + 1, base + ShortRepPrice(m, st), kShortRep, 1, 0);
    for (uint32_t k = 0; k < 4; ++k) {
      if (repLens[k] < kMinMatchLen) continue;
      const uint32_t repBase = base + RepBasePrice(m, st, k);
      for (uint32_t l = kMinMatchLen; l <= repLens[k]; ++l) {
        relax(cur + l, repBase + RepLenPrice(m, st, l), OpKind(kRep0 + k), l, 0);
      }
    }
    // Full matches: each length with the nearest distance that reaches it; lengths a rep0 match
    // covers as well are left to it.
    uint32_t l = std::max(kMinMatchLen, repLens[0] + 1);
    const uint32_t matchBase = base + MatchBasePrice(m, st);
    for (uint32_t i = 0; i < found; ++i) {
      const Match mt = matches_[i];
      if (mt.len < l) continue;
      const uint32_t slot = uint32_t(SlotOfDistance(mt.dist));
      const uint32_t distBase = matchBase + DistExtraPrice(m, slot, mt.dist);
      for (; l <= mt.len; ++l) relax(cur + l, distBase + MatchLenPrice(m, st, slot, l), kMatch, l, mt.dist);
    }

    ++cur;
    if (cur == lenEnd || cur >= kChunk) return Backtrack(cur, Op{kLiteral, 0, 0});
  }
}

uint32_t Parser::ParseLazy(MatchFinder& mf, const Models& m, const LzState& s0, uint32_t limit, const Op** ops) {
  const uint8_t* const data = mf.Cur();
  const uint64_t position = mf.Position();
  *ops = ops_;
  LzState s = s0;
  uint32_t cur = 0, count = 0;
  uint32_t found = mf.Find(std::min(nice_, limit), matches_);  // the matches at cur
  for (;;) {
    const uint8_t* const p = data + cur;
    const uint32_t avail = limit - cur;
    const uint32_t look = std::min(nice_, avail);
    const uint32_t far = std::min(avail, kMaxHugeMatchLen);
    uint32_t repLens[4];
    const uint32_t bestRep = RepLengths(p, position + cur, s.rep, look, repLens);
    Match best = found ? matches_[found - 1] : Match{0, 0};
    // A short match far back costs more than its bytes as literals.
    if (best.len < 3 ? best.dist >= 256 : best.len == 3 && best.dist >= 65536) best.len = 0;
    Op op{kLiteral, 1, 0};
    uint32_t passed = 1;  // positions the match finder has passed from cur on
    const uint32_t repLen = repLens[bestRep];
    if (repLen >= kMinMatchLen && repLen + 1 >= best.len) {
      op = {OpKind(kRep0 + bestRep), repLen >= nice_ ? CommonLength(p, p - s.rep[bestRep], repLen, far) : repLen, 0};
    } else if (best.len >= kMinMatchLen) {
      if (best.len < nice_ && avail > best.len && count + 4 < kChunk) {
        found = mf.Find(std::min(nice_, avail - 1), matches_);
        passed = 2;
        const Match next = found ? matches_[found - 1] : Match{0, 0};
        if (next.len > best.len + 1 || (next.len == best.len + 1 && (next.dist >> 7) <= best.dist)) {
          // Better one byte later: a literal now, and the next position's matches are at hand.
          ops_[count++] = op;
          AdvanceState(s, op);
          ++cur;
          continue;
        }
      }
      op = {kMatch, best.len >= nice_ ? CommonLength(p, p - best.dist, best.len, far) : best.len, best.dist};
    } else if (s.rep[0] <= position + cur && p[0] == p[-ptrdiff_t(s.rep[0])]) {
      const uint8_t matchByte = s.state >= kFirstMatchState ? p[-ptrdiff_t(s.rep[0])] : 0;
      if (ShortRepPrice(m, s.state) < LiteralPrice(m, s.state, p[0], matchByte)) op = {kShortRep, 1, 0};
    }
    ops_[count++] = op;
    AdvanceState(s, op);
    if (op.len > passed) mf.Skip(op.len - passed, nice_);
    cur += op.len;
    if (cur >= limit || count + 2 >= kChunk) return count;
    found = mf.Find(std::min(nice_, limit - cur), matches_);
  }
}

}  // namespace ksw::lzham
