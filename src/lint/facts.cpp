/*
 * Builds, for one level, a list of hosts in map order: the Room first, then one per object, then
 * the Player last. Floors and the Room get real Surfaces, and agents get real agents, built on the
 * facts' own bus with their settable properties applied, so checks read the values the engine
 * would use. Each host carries a label and an order that its findings take, so findings can follow
 * the map. check_objects then checks types, the Room's bounds, floor heights and whether
 * collectibles and dilemmas can be reached.
 */
#include "lint/facts.h"

#include <cmath>
#include <cstdio>

#include "world/level.h"

namespace moravel {

std::string in_quotes(std::string_view text) {
    // An empty name shows as "(no name)" rather than as an empty pair of quotes.
    if (text.empty()) return "(no name)";
    return "'" + std::string(text) + "'";
}

std::string number_text(double value) {
    char buffer[64];
    // Whole finite values under 1e15 print with no decimals (3.0 gives "3"). Anything else goes
    // through %g with six significant digits (2.5 gives "2.5", 1234567.5 gives "1.23457e+06").
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%g", value);
    }
    return buffer;
}

namespace {

// Designers find an object in the editor by its name, or else by where it lies on the map.
std::string label_of(const LevelObject& object) {
    std::string type = object.type.empty() ? "object" : object.type;
    if (!object.name.empty()) return type + " " + in_quotes(object.name);
    // With no name, an untyped object placed at (32, 48) reads "object at (32, 48)".
    return type + " at (" + number_text(object.tiled_x) + ", " + number_text(object.tiled_y) + ")";
}

Host room_host(const LevelData& data, MessageBus& bus) {
    Host host;
    host.object = &*data.room;
    host.role = HostRole::room;
    host.label = data.room->name.empty() ? "Room" : "Room " + in_quotes(data.room->name);
    // The level is a surface spanning the Room with the Room's properties.
    host.surface = std::make_unique<Surface>(bus, data.rect, 0, 0, data.name);
    host.surface->apply_properties(data.room->settable());
    return host;
}

Host object_host(const LevelObject& object, MessageBus& bus, std::int64_t& floors) {
    Host host;
    host.object = &object;
    host.label = label_of(object);
    if (object.rect) {  // the reader gives a rectangle to exactly the floor types
        host.role = HostRole::floor;
        // ++floors runs before use, so floors get z 1, 2, 3 in map order, each above the Room's 0,
        // until their own properties set another z.
        host.surface = std::make_unique<Surface>(bus, *object.rect, ++floors, 0, object.name);
        host.surface->apply_properties(object.settable());
    } else if (object.type == "Path") {
        host.role = HostRole::route;
    } else if ((host.agent = make_agent(object, bus, nullptr, nullptr))) {
        host.role = HostRole::agent;
        host.agent->apply_properties(object.settable());
    }
    return host;
}

}  // namespace

LevelFacts::LevelFacts(std::string level_stem, LevelData level_data)
    : stem(std::move(level_stem)), data(std::move(level_data)) {
    // Orders run Room 0, then the objects, then the Player. add_level uses hosts.size(), which
    // places level-wide findings after every host.
    int order = 0;
    if (data.room) {
        hosts.push_back(room_host(data, bus));
        hosts.back().order = order++;
    }
    std::int64_t floors = 0;
    for (const LevelObject& object : data.objects) {
        hosts.push_back(object_host(object, bus, floors));
        hosts.back().order = order++;
    }
    if (data.player) {
        Host host;
        host.object = &*data.player;
        host.role = HostRole::player;
        host.label = "Player";
        host.order = order++;
        hosts.push_back(std::move(host));
    }
}

const Host* LevelFacts::room() const {
    // Both room() and player() rely on the constructor pushing the Room first and the Player last.
    return !hosts.empty() && hosts.front().role == HostRole::room ? &hosts.front() : nullptr;
}

const Host* LevelFacts::player() const {
    return !hosts.empty() && hosts.back().role == HostRole::player ? &hosts.back() : nullptr;
}

const Host* LevelFacts::agent_named(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (const Host& host : hosts) {
        if (host.role == HostRole::agent && host.name() == name) return &host;
    }
    return nullptr;
}

const Host* LevelFacts::object_named(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (const Host& host : hosts) {
        if (host.name() == name) return &host;
    }
    return nullptr;
}

// Unlike the other lookups, this one does not reject an empty name, and when two routes share a
// name the later one wins.
const std::vector<Pair>* LevelFacts::path_named(std::string_view name) const {
    const std::vector<Pair>* found = nullptr;
    for (const Host& host : hosts) {
        if (host.role == HostRole::route && host.name() == name) found = &host.object->polyline;
    }
    return found;
}

bool LevelFacts::declares_prefix(std::string_view prefix) const {
    // declared is ordered, so the first entry not below the prefix is the only one that can start
    // with it: for "atm" in {"alarm", "atmos_wind"}, lower_bound lands on "atmos_wind".
    auto it = declared.lower_bound(std::string(prefix));
    return it != declared.end() && it->starts_with(prefix);
}

void LevelFacts::add(const Host* host, FindingKind kind, std::string reason) {
    // With no host, the finding belongs to the level as a whole.
    if (host == nullptr) return add_level(kind, std::move(reason));
    findings.push_back({stem, host->label, kind, std::move(reason), host->order});
}

void LevelFacts::add_level(FindingKind kind, std::string reason) {
    findings.push_back({stem, "level", kind, std::move(reason), static_cast<int>(hosts.size())});
}

// --- Objects: types, the Room's bounds, floors ---------------------------------------------

namespace {

bool inside_room(const LevelRect& room, const LevelRect& area) {
    // Edges count as inside, so an area exactly the Room's size passes.
    return area.x >= room.x && area.y >= room.y && area.x + area.width <= room.x + room.width &&
           area.y + area.height <= room.y + room.height;
}

bool overlaps_room(const LevelRect& room, const LevelRect& area) {
    // The comparisons are strict, so an area that only touches the Room's edge does not overlap
    // it: with the Room from x 0 to 100, an area at x 100 is wholly outside.
    return area.x < room.x + room.width && area.x + area.width > room.x &&
           area.y < room.y + room.height && area.y + area.height > room.y;
}

// Distance from a point to the nearest point of the rectangle (0 inside).
double distance_to(const LevelRect& rect, Pair point) {
    // The middle 0 makes a point within the span give no distance: with the rect from x 0 to 10, a
    // point at 15 gives max(-15, 0, 5) = 5.
    double dx = std::max({rect.x - point.x, 0.0, point.x - (rect.x + rect.width)});
    double dy = std::max({rect.y - point.y, 0.0, point.y - (rect.y + rect.height)});
    return std::hypot(dx, dy);
}

void check_floor(LevelFacts& facts, const Host& host, const Surface& level) {
    const Surface& floor = *host.surface;
    const LevelRect& area = floor.rect;
    // A floor with no area stops here, and so does one wholly outside, so each floor gets only its
    // most basic finding.
    if (area.width <= 0.0 || area.height <= 0.0) {
        facts.add(&host, FindingKind::surface,
                  "has no area (" + number_text(area.width) + " x " + number_text(area.height) +
                      "), so the player is never on it");
        return;
    }
    if (!overlaps_room(facts.data.rect, area)) {
        facts.add(&host, FindingKind::room, "lies wholly outside the Room: nobody can walk on it");
        return;
    }
    if (!inside_room(facts.data.rect, area)) {
        facts.add(&host, FindingKind::room,
                  "lies partly outside the Room: the part outside can never be walked on");
    }
    // If the Room has z 0 and a floor has z 0, the floor never wins and the message asks for 1.
    if (floor.z <= level.z) {
        facts.add(&host, FindingKind::surface,
                  "is never underfoot: its z (" + std::to_string(floor.z) +
                      ") is not above the Room's (" + std::to_string(level.z) +
                      "), so its ground and statements are ignored; give it a z of " +
                      std::to_string(level.z + 1) + " or more");
    }
}

// A type the map format knows is left unbuilt on purpose; anything else is likely a typo.
std::string type_suggestion(const std::string& type) {
    // Trigger names and agent types are known types, so they get no suggestion. Whatever
    // suggestion() returns is appended straight to the message.
    if (TRIGGER_NAMES.count(type)) return "";
    for (std::string_view known : AGENT_TYPES)
        if (known == type) return "";
    return suggestion(type, {"Room", "Player", "Surface", "ActionSurface", "Path", "Sound",
                             "Collectible", "Monster", "ForgetfulMan", "Dilemma", "Comment"});
}

}  // namespace

void check_objects(LevelFacts& facts) {
    const Host* room = facts.room();
    for (const Host& host : facts.hosts) {
        if (host.role == HostRole::unbuilt) {
            facts.add(&host, FindingKind::type,
                      "the engine builds nothing for objects of type " + in_quotes(host.type()) +
                          ": the object, its properties and its statements are ignored" +
                          type_suggestion(host.type()));
        } else if (host.role == HostRole::floor && room) {
            check_floor(facts, host, *room->surface);
        } else if (host.role == HostRole::route && host.object->polyline.empty()) {
            facts.add(&host, FindingKind::route,
                      "has no points: draw routes as polylines, or nothing can follow it");
        }
    }
    if (const Host* player = facts.player()) {
        // The Player is tested against the level's walkable area through data.contains, not only
        // the Room's rectangle.
        if (!facts.data.contains(player->object->x, player->object->y)) {
            facts.add(player, FindingKind::room,
                      "starts outside the Room: every step it takes is refused as a wall");
        }
    }
    for (const Host& host : facts.hosts) {
        if (host.role != HostRole::agent) continue;
        if (host.type() != "Collectible" && host.type() != "Dilemma") continue;
        double reach = distance_to(facts.data.rect, host.object->position());
        // The distance is 0 inside the Room. With a collideRadius of 2, a collectible exactly 2
        // units outside is already reported.
        if (reach >= host.agent->collide_radius) {
            facts.add(&host, FindingKind::room,
                      "lies outside the Room, beyond its collideRadius (" +
                          number_text(host.agent->collide_radius) +
                          ") of the nearest floor: the player can never touch it");
        }
    }
}

}  // namespace moravel
