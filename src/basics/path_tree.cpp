// The tree of names behind a set of paths: open addressing with linear
// probing over node numbers, the table at most seven tenths full.
#include "basics/path_tree.h"

#include <functional>

namespace {

// Must be a power of two: SlotOf and the probing wrap with a mask of the size less one, and Grow's
// doubling keeps that true.
constexpr std::size_t kFirstSlots = 1024;

// The next name of `path` from `at` on (empty names and "." skipped), and
// `at` moved past it; false when no name is left.
bool NextName(std::string_view path, std::size_t& at, std::string_view& name) {
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    name = path.substr(at, end - at);
    at = end + 1;
    if (!name.empty() && name != ".") return true;
  }
  return false;
}

}  // namespace

// Node 0 is the root, with an empty name and no parent. It is never entered in the table, since
// every walk starts from its number.
PathTree::PathTree() : parent_{kNone}, name_end_{0}, slots_(kFirstSlots, 0) {}

std::string_view PathTree::NameOf(uint32_t node) const {
  uint32_t start = node == 0 ? 0 : name_end_[node - 1];
  return std::string_view(names_).substr(start, name_end_[node] - start);
}

std::size_t PathTree::SlotOf(uint32_t parent, std::string_view name) const {
  // The parent is mixed into the hash so that one name repeated below many folders, such as "bin",
  // spreads over different slots.
  uint64_t h = std::hash<std::string_view>{}(name) + parent * 0x9E3779B97F4A7C15ull;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

// An empty slot proves the name absent, because nodes are never removed; the table is never full,
// so the loop always meets one.
uint32_t PathTree::Child(uint32_t parent, std::string_view name) const {
  for (std::size_t slot = SlotOf(parent, name);; slot = (slot + 1) & (slots_.size() - 1)) {
    uint32_t held = slots_[slot];
    if (held == 0) return kNone;
    uint32_t node = held - 1;
    if (parent_[node] == parent && NameOf(node) == name) return node;
  }
}

// Does not look for the name first: callers must have had kNone from Child, or the same path would
// get two nodes.
uint32_t PathTree::AddChild(uint32_t parent, std::string_view name) {
  // Refused before anything changes, so that node numbers stay below kNone and the ends of names
  // fit 32 bits.
  if (parent_.size() >= kNone - 1 || names_.size() + name.size() >= kNone) return kNone;
  // With 1024 slots this first holds at 716 nodes (7170 > 7168). Growing comes before the node is
  // appended, as Grow enters every node it finds, and before SlotOf, whose mask depends on the
  // size.
  if ((parent_.size() + 1) * 10 > slots_.size() * 7) Grow();
  uint32_t node = static_cast<uint32_t>(parent_.size());
  parent_.push_back(parent);
  names_.append(name);
  name_end_.push_back(static_cast<uint32_t>(names_.size()));
  std::size_t slot = SlotOf(parent, name);
  while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
  slots_[slot] = node + 1;
  return node;
}

void PathTree::Grow() {
  slots_.assign(slots_.size() * 2, 0);
  // Slots depend on the table's size, so each node is placed anew; no names are compared, as all
  // nodes are distinct.
  for (uint32_t node = 1; node < parent_.size(); ++node) {
    std::size_t slot = SlotOf(parent_[node], NameOf(node));
    while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
    slots_[slot] = node + 1;
  }
}

uint32_t PathTree::Add(std::string_view path) {
  uint32_t node = kRoot;
  std::size_t at = 0;
  std::string_view name;
  while (NextName(path, at, name)) {
    uint32_t child = Child(node, name);
    if (child == kNone) child = AddChild(node, name);
    // The folders added before a failure stay in the tree.
    if (child == kNone) return kNone;
    node = child;
  }
  return node;
}

uint32_t PathTree::FindBelow(uint32_t folder, std::string_view below) const {
  // Also turns away kNone, so the result of a failed search can be passed in as it is.
  if (folder >= parent_.size()) return kNone;
  uint32_t node = folder;
  std::size_t at = 0;
  std::string_view name;
  while (node != kNone && NextName(below, at, name)) node = Child(node, name);
  return node;
}

std::size_t PathTree::MemoryBytes() const {
  return parent_.capacity() * sizeof(uint32_t) + name_end_.capacity() * sizeof(uint32_t) +
         names_.capacity() + slots_.capacity() * sizeof(uint32_t);
}

// The hash table keeps its size, which decides where every node lies.
void PathTree::Trim() {
  parent_.shrink_to_fit();
  name_end_.shrink_to_fit();
  names_.shrink_to_fit();
}

uint32_t PathCursor::Walk(std::string_view path, bool add) {
  std::size_t at = 0;
  std::string_view name;
  std::size_t depth = 0;
  uint32_t node = PathTree::kRoot;
  // The folders shared with the last path.
  while (NextName(path, at, name)) {
    const uint32_t start = depth == 0 ? 0 : ends_[depth - 1];
    // Compares with the remembered name at the same depth. When the whole path is shared, the
    // deeper names are kept: after "/a/b/c", asking for "/a/b" and then "/a/b/c" again needs no
    // lookup.
    if (depth < ends_.size() &&
        std::string_view(names_).substr(start, ends_[depth] - start) == name) {
      node = nodes_[depth++];
      continue;
    }
    // The rest is new: this name on, looked up and remembered.
    names_.resize(start);
    // The three members are cut to the same depth before they grow again: "/a/d" after "/a/b/c"
    // keeps "a" alone, then appends "d".
    ends_.resize(depth);
    nodes_.resize(depth);
    do {
      uint32_t child = tree_.Child(node, name);
      if (child == PathTree::kNone && add) child = tree_.AddChild(node, name);
      // Names are remembered only once their node is known, so after a failure the cursor still
      // holds a valid shorter path.
      if (child == PathTree::kNone) return PathTree::kNone;
      node = child;
      names_.append(name);
      ends_.push_back(static_cast<uint32_t>(names_.size()));
      nodes_.push_back(node);
    } while (NextName(path, at, name));
    return node;
  }
  return node;
}
