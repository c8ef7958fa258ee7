// The one cache of the run: values by key, at most a given number of them,
// the least recently used going first. What the run keeps of a drive's
// folders and of their names is kept in caches of this type.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace wrenfold {

// Hashes text keys so that they are looked up by a view, without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LruCache {
public:
    explicit LruCache(std::size_t mostEntries) : mostEntries_(mostEntries) {}
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // The value kept for key, made the most recently used; null for none.
    template <typename Lookup>
    Value* use(const Lookup& key)
    {
        const auto found = byKey_.find(key);
        if (found == byKey_.end())
            return nullptr;
        entries_.splice(entries_.begin(), entries_, found->second);
        return &found->second->second;
    }
    // The same, leaving the order as it is.
    template <typename Lookup>
    Value* peek(const Lookup& key)
    {
        const auto found = byKey_.find(key);
        return found == byKey_.end() ? nullptr : &found->second->second;
    }
    template <typename Lookup>
    const Value* peek(const Lookup& key) const
    {
        const auto found = byKey_.find(key);
        return found == byKey_.end() ? nullptr : &found->second->second;
    }

    // Keeps value for key, in place of what was kept for it, as the most
    // recently used; the least recently used goes while more than the most
    // entries are kept. Stays valid until it is dropped.
    Value& keep(Key key, Value value)
    {
        erase(key);
        entries_.emplace_front(key, std::move(value));
        byKey_.emplace(std::move(key), entries_.begin());
        while (entries_.size() > mostEntries_)
            dropLeastRecent();
        return entries_.front().second;
    }

    // Drops the least recently used entry but except: false when there is no other.
    bool dropLeastRecent(const Value* except = nullptr)
    {
        if (entries_.empty() || &entries_.back().second == except)
            return false;
        byKey_.erase(entries_.back().first);
        entries_.pop_back();
        return true;
    }

    template <typename Lookup>
    void erase(const Lookup& key)
    {
        const auto found = byKey_.find(key);
        if (found == byKey_.end())
            return;
        entries_.erase(found->second);
        byKey_.erase(found);
    }
    // Drops every entry for which drop(key, value) says so.
    template <typename Drop>
    void eraseIf(Drop drop)
    {
        for (auto entry = entries_.begin(); entry != entries_.end();) {
            if (drop(entry->first, entry->second)) {
                byKey_.erase(entry->first);
                entry = entries_.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    void clear()
    {
        byKey_.clear();
        entries_.clear();
    }

    // Calls visit(key, value) from the least recently used on, until it returns false.
    template <typename Visit>
    void visitLeastRecentFirst(Visit visit)
    {
        for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
            if (!visit(entry->first, entry->second))
                return;
    }

private:
    using Entries = std::list<std::pair<Key, Value>>;  // most recently used first

    std::size_t mostEntries_;
    Entries entries_;
    std::unordered_map<Key, typename Entries::iterator, Hash, std::equal_to<>> byKey_;
};

}  // namespace wrenfold
