#pragma once
// A ternary search tree from UTF-16 keys to the values stored under them,
// with prefix search. Nodes live in one array and refer to each other by
// index, so a tree of a few hundred thousand nodes stays compact and is
// dropped in one go. Main thread only (no internal locking).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

template <class V> class TernaryTree {
public:
    // Count of distinct keys added (informational).
    int N = 0;

    // Appends `value` to the values of `key` (a key added twice with the
    // same value holds it twice). An empty key throws std::logic_error
    // "Keys cannot be null or empty.".
    void Add(std::u16string_view key, V value);
    // Every value stored under a key that begins with `prefix`: the key
    // equal to the prefix first, then the longer keys in ascending code-unit
    // order, each key's values in the order they were added. Empty for an
    // empty prefix or when no key begins with it.
    std::vector<V> Search(std::u16string_view prefix) const;
    // Appends the same to `out` (no allocation when it has room).
    void SearchInto(std::u16string_view prefix, std::vector<V>& out) const;
    void Clear();
    bool Empty() const { return nodes.empty(); }
    size_t NodeCount() const { return nodes.size(); }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Node {
        char16_t c;
        std::uint32_t left = kNone, mid = kNone, right = kNone;
        std::uint32_t values = kNone;  // index into `valueLists`
    };
    // Every value of the subtree under `at`, in order (left, own, mid, right).
    void collect(std::uint32_t at, std::vector<V>& out) const;

    std::vector<Node> nodes;  // nodes[0] is the root when not empty
    std::vector<std::vector<V>> valueLists;
    mutable std::vector<std::uint32_t> stack;  // scratch of collect()
};

template <class V> void TernaryTree<V>::Add(std::u16string_view key, V value) {
    if (key.empty()) throw std::logic_error("Keys cannot be null or empty.");
    std::uint32_t at = 0;
    if (nodes.empty()) nodes.push_back(Node{key[0]});
    size_t i = 0;
    for (;;) {
        char16_t ch = key[i];
        Node& node = nodes[at];
        std::uint32_t* next;
        if (ch < node.c)
            next = &node.left;
        else if (ch > node.c)
            next = &node.right;
        else if (i + 1 < key.size()) {
            next = &node.mid;
            ++i;
        } else
            break;
        std::uint32_t child = *next;
        if (child == kNone) {
            child = static_cast<std::uint32_t>(nodes.size());
            *next = child;  // before push_back, which may move the nodes
            nodes.push_back(Node{key[i]});
        }
        at = child;
    }
    Node& end = nodes[at];
    if (end.values == kNone) {
        end.values = static_cast<std::uint32_t>(valueLists.size());
        valueLists.emplace_back();
        ++N;
    }
    valueLists[end.values].push_back(std::move(value));
}

template <class V> std::vector<V> TernaryTree<V>::Search(std::u16string_view prefix) const {
    std::vector<V> out;
    SearchInto(prefix, out);
    return out;
}

template <class V>
void TernaryTree<V>::SearchInto(std::u16string_view prefix, std::vector<V>& out) const {
    if (prefix.empty() || nodes.empty()) return;
    std::uint32_t at = 0;
    size_t i = 0;
    while (at != kNone) {
        const Node& node = nodes[at];
        if (prefix[i] < node.c)
            at = node.left;
        else if (prefix[i] > node.c)
            at = node.right;
        else if (i + 1 == prefix.size()) {
            if (node.values != kNone)
                out.insert(out.end(), valueLists[node.values].begin(),
                           valueLists[node.values].end());
            collect(node.mid, out);
            return;
        } else {
            at = node.mid;
            ++i;
        }
    }
}

template <class V> void TernaryTree<V>::collect(std::uint32_t at, std::vector<V>& out) const {
    // In-order walk with an explicit stack: a long chain of left or right
    // children must not exhaust the call stack. An entry with its low bit
    // set means "emit this node's values, then walk its mid and right".
    stack.clear();
    if (at != kNone) stack.push_back(at << 1);
    while (!stack.empty()) {
        std::uint32_t top = stack.back();
        stack.pop_back();
        std::uint32_t index = top >> 1;
        const Node& node = nodes[index];
        if ((top & 1) == 0) {
            // Visit order: left subtree, then this node (own values, mid, right).
            stack.push_back((index << 1) | 1);
            if (node.left != kNone) stack.push_back(node.left << 1);
            continue;
        }
        if (node.values != kNone)
            out.insert(out.end(), valueLists[node.values].begin(), valueLists[node.values].end());
        if (node.right != kNone) stack.push_back(node.right << 1);
        if (node.mid != kNone) stack.push_back(node.mid << 1);
    }
}

template <class V> void TernaryTree<V>::Clear() {
    nodes.clear();
    valueLists.clear();
    N = 0;
}
