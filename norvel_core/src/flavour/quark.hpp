// The Standard-Model quarks, held as literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/keyed_hash.hpp"

namespace norvel {

struct Quark {
    std::string name;
    std::uint8_t generation = 0;
    std::int32_t phi_exponent = 0;
    double mass_mev = 0.0;
    double vev_fraction = 0.0;

    bool operator==(const Quark&) const = default;
};

// A keyed hash map laid out flat: the records sit in one array, searched by
// name while they are few. Past a few records each is hashed under a key drawn
// then, and an open-addressed index of slot numbers takes over the search.
class QuarkRegistry {
public:
    QuarkRegistry() = default;  // empty, with no key until the index needs one
    static QuarkRegistry standard_model();

    // Stores `quark` under a copy of its name, replacing any record of that name.
    void insert(Quark quark);
    std::size_t len() const noexcept { return slots_.size(); }
    // Every name, sorted byte-wise.
    std::vector<std::string> names() const;
    // The same as views of the stored keys, valid until the registry changes.
    std::vector<std::string_view> name_views() const;
    const Quark* find(std::string_view name) const;

private:
    struct Slot {
        std::uint64_t hash;  // 0 until the index exists
        std::string key;
        Quark quark;
    };
    // Up to this many records a scan, which compares sizes first, costs about
    // what hashing the name would.
    static constexpr std::size_t kScanMax = 8;

    // `hash` is read only once the index exists.
    std::size_t slot_of(std::uint64_t hash, std::string_view name) const noexcept;
    std::uint64_t hash_of(std::string_view name) const noexcept {
        return index_.empty() ? 0 : keyed_hash(key_, name);
    }
    void reindex();

    // Drawn fresh with the first index: a scan compares names, so no caller can
    // make it slow, and the standard set never needs a key.
    HashKey key_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> index_;  // slot + 1, or 0 when free; empty while scanning
};

}  // namespace norvel
