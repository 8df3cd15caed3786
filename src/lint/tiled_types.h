// The map editor's view of the level format: every object type the importer reads, each with
// the keys the engine applies to it (kind and default) and its trigger properties, written as
// a Tiled object types file. Everything is read off a level the engine itself builds from a map
// holding bare objects of every type, so the file cannot say anything the engine does not do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/properties.h"

namespace moravel {

struct ObjectTypeDescription {
    std::string name;
    std::string colour;  // "#rrggbb", the one colour the editor and the run picture use
    bool built = false;  // false: the importer reads it, the level builds nothing from it
    std::vector<PropertyField> fields;  // applied keys first, then the trigger properties
};

// Every type the format knows, sorted by name. A key whose default differs between two objects
// of one type (a surface's number, its place in the file) has no default to show and is left
// out. Throws only when the system's temporary folder cannot be written.
std::vector<ObjectTypeDescription> level_object_types();

// The colour of a type's objects, grey for types the level does not build.
std::string_view object_type_colour(std::string_view type);

// Tiled 1.8's object types file (XML) for these types; the same types give the same bytes.
std::string tiled_object_types_xml(const std::vector<ObjectTypeDescription>& types);

// Tiled's name for the kind of a property: "float", "int", "bool" or "string".
std::string_view tiled_property_type(PropertyKind kind);

// Text made safe for an XML attribute or element.
std::string xml_escaped(std::string_view text);

// "1", "0.25", "inf": the shortest text that reads back as the same number.
std::string shortest_number_text(double number);

}  // namespace moravel
