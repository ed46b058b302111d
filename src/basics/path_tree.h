// A set of paths, each a node of a tree of names: a path is stored as its
// parent's node and its last name, so the folders a hundred thousand paths
// share are stored once. A hash table finds a name below a folder, so
// finding a path takes one probe a name, whatever the number of paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PathTree {
 public:
  // The node of "/", which every path is below.
  static constexpr uint32_t kRoot = 0;
  // No node: a path that was never added.
  static constexpr uint32_t kNone = UINT32_MAX;

  PathTree();

  // The node of `path`, added with the folders above it where they are
  // missing. Names are what lies between '/'s; empty names and "." are
  // skipped, so "/usr//bin/." is "/usr/bin" and "/." is "/". kNone when the
  // tree is full (four thousand million nodes or bytes of names).
  uint32_t Add(std::string_view path);
  // The node of `path` as Add would name it, or kNone when it was never
  // added.
  uint32_t Find(std::string_view path) const { return FindBelow(kRoot, path); }
  // The node of the path `below` the node `folder` (`below` read as a path
  // of its own), or kNone.
  uint32_t FindBelow(uint32_t folder, std::string_view below) const;

  // The number of nodes, the root's included: node numbers run from 0 to
  // Count() - 1 in the order the nodes were added.
  std::size_t Count() const { return parent_.size(); }
  // The bytes the tree holds on the heap.
  std::size_t MemoryBytes() const;
  // Gives back the room kept for more nodes.
  void Trim();

 private:
  std::string_view NameOf(uint32_t node) const;
  std::size_t SlotOf(uint32_t parent, std::string_view name) const;
  uint32_t Child(uint32_t parent, std::string_view name) const;
  uint32_t AddChild(uint32_t parent, std::string_view name);
  void Grow();

  friend class PathCursor;

  std::vector<uint32_t> parent_;    // of each node; kNone for the root
  std::vector<uint32_t> name_end_;  // node i's name ends where node i+1's starts
  std::string names_;               // every node's name, one after another
  std::vector<uint32_t> slots_;     // node + 1 by the hash of (parent, name); 0 empty
};

// Adds or finds paths one after another, each walked on from the deepest
// folder it shares with the path before: the paths of a sorted list mostly
// share all their folders with the one before, which are then never looked
// up again. Valid while its tree is.
class PathCursor {
 public:
  explicit PathCursor(PathTree& tree) : tree_(tree) {}

  // As PathTree::Add and PathTree::Find.
  uint32_t Add(std::string_view path) { return Walk(path, true); }
  uint32_t Find(std::string_view path) { return Walk(path, false); }

 private:
  uint32_t Walk(std::string_view path, bool add);

  PathTree& tree_;
  std::string names_;            // the last path's names, one after another
  std::vector<uint32_t> ends_;   // where each name of names_ ends
  std::vector<uint32_t> nodes_;  // the node of the path up to each name
};
