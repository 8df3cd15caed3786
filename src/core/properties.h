// Level-data property tables: each kind of map object (surface, Room, Player, agent) declares
// once which keys it reads into which of its members, and one applicator converts every value
// by the same rules. Numbers keep the units of the member they land in; tables belong to kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/messages.h"

namespace moravel {

// One row: the level-data key, where its value goes, and what a number that does not read
// becomes there. The target's type decides the conversion: number, integer (a number cut
// toward zero), flag, verbatim text, or a setter handed the text.
//
// The rule for values that do not read, for every table: text that is not a decimal number,
// and "nan" (which reads as a number but which no member can live with), give the row's
// `unreadable` value, 0 unless the row names another; an integer beyond the 64-bit range or
// infinite counts as unreadable too. Flags and text always read. A key the map lacks leaves
// the member as the kind set it beforehand.
template <typename Owner>
struct Property {
    using Target = std::variant<double Owner::*, std::int64_t Owner::*, bool Owner::*,
                                std::string Owner::*, void (Owner::*)(std::string_view)>;
    std::string_view key;
    Target target;
    double unreadable = 0.0;
};

// A level-data number; unreadable values (see above) give `unreadable`.
double property_number(const Value& value, double unreadable);
// A level-data integer; unreadable values give `unreadable`.
std::int64_t property_integer(const Value& value, std::int64_t unreadable);

// What one row reads, for tools that describe the level format to designers: the key, the kind
// of value it takes and what the member holds when the map leaves the key out.
enum class PropertyKind { number, integer, flag, text };

struct PropertyField {
    std::string key;
    PropertyKind kind = PropertyKind::text;
    Value current;  // the member's value in the owner described; empty text for setters
};

// The rows of a table, in order, with `owner`'s members as they stand: described on an object
// just built the engine's way, they are the engine's defaults.
template <typename Owner, std::size_t N>
std::vector<PropertyField> describe_property_table(const Owner& owner,
                                                   const Property<Owner> (&table)[N]) {
    std::vector<PropertyField> fields;
    for (const Property<Owner>& row : table) {
        PropertyField field{std::string(row.key), PropertyKind::text, std::string()};
        if (auto number = std::get_if<double Owner::*>(&row.target)) {
            field = {field.key, PropertyKind::number, owner.**number};
        } else if (auto integer = std::get_if<std::int64_t Owner::*>(&row.target)) {
            field = {field.key, PropertyKind::integer, owner.**integer};
        } else if (auto flag = std::get_if<bool Owner::*>(&row.target)) {
            field = {field.key, PropertyKind::flag, owner.**flag};
        } else if (auto text = std::get_if<std::string Owner::*>(&row.target)) {
            field.current = owner.**text;
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

// Applies, in table order, every row whose key the map holds; all other keys are passed over.
template <typename Owner, std::size_t N>
void apply_property_table(Owner& owner, const Property<Owner> (&table)[N],
                          const Params& properties) {
    for (const Property<Owner>& row : table) {
        const Value* value = param(properties, std::string(row.key));
        if (!value) continue;
        if (auto number = std::get_if<double Owner::*>(&row.target)) {
            owner.** number = property_number(*value, row.unreadable);
        } else if (auto integer = std::get_if<std::int64_t Owner::*>(&row.target)) {
            owner.** integer = property_integer(*value, integer_toward_zero(row.unreadable));
        } else if (auto flag = std::get_if<bool Owner::*>(&row.target)) {
            owner.** flag = value_flag(*value);
        } else if (auto text = std::get_if<std::string Owner::*>(&row.target)) {
            owner.** text = value_text(*value);
        } else if (auto setter = std::get_if<void (Owner::*)(std::string_view)>(&row.target)) {
            (owner.**setter)(value_text(*value));
        }
    }
}

}  // namespace moravel
