// Drawing the run picture: plain SVG 1.1 with presentation attributes only, so that librsvg and
// browsers draw it alike. Every element carries a class naming what it shows ("step", "trigger",
// "agent", ...), which is what tools and tests look for.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "lint/tiled_types.h"
#include "sim/sim_picture.h"

namespace moravel {

namespace {

// The room's longer side becomes 900 pixels; for example, a 60 by 40 room gets 15 pixels per world
// unit.
constexpr double MAP_PIXELS = 900.0;  // the Room's longer side
constexpr double MARGIN = 40.0;
constexpr double TITLE = 30.0;
constexpr double LEGEND_WIDTH = 700.0;
constexpr double LINE = 16.0;
constexpr std::size_t LEGEND_TEXT = 80;  // characters of a trigger's statement shown

constexpr const char* WALKING = "#0a84ff";
constexpr const char* RUNNING = "#ff2d95";
constexpr const char* TRIP = "#ff0000";
constexpr const char* TRIGGER = "#ffcc00";

// Soft colours for grounds, picked by the ground's name so a ground keeps its colour.
constexpr const char* GROUND_COLOURS[] = {"#c8a165", "#8fbf7f", "#7fa7c9", "#d0d070",
                                          "#c98fb6", "#9fd6cf", "#e0a07a", "#b0a0e0"};

// Hashes the name with FNV-1a into one of eight colours, so the same ground always gets the same
// colour, though two grounds may share one. An empty name, meaning the Room's ground, is light
// grey.
std::string ground_colour(const std::string& ground) {
    if (ground.empty()) return "#e8e8e8";
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : ground) hash = (hash ^ c) * 16777619u;
    return GROUND_COLOURS[hash % std::size(GROUND_COLOURS)];
}

std::string shortened(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // The result is exactly `limit` characters long: at a limit of 80, a 100-character text keeps
    // 77 and gains "...". The limit must be at least 3.
    return text.substr(0, limit - 3) + "...";
}

// Every coordinate and size is written with one decimal.
std::string num(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string seconds(double t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f s", t);
    return buffer;
}

// The longest round length (1, 2 or 5 times a power of ten) at most a fifth of the room.
double scale_bar_units(double room_units) {
    // Clamping keeps log10 away from zero for an empty room. For a width of 37, most is 7.4 and
    // power is 1, so 5 is chosen; for 120, most is 24, power is 10, and 5 times 10 is too long, so
    // 20 is chosen.
    const double most = std::max(room_units / 5.0, 1e-9);
    double power = std::pow(10.0, std::floor(std::log10(most)));
    for (double factor : {5.0, 2.0, 1.0}) {
        if (factor * power <= most) return factor * power;
    }
    return power;
}

class Drawing {
  public:
    explicit Drawing(const RunPicture& picture) : p_(picture) {
        // The 1.0 floor keeps a zero-sized room from dividing by zero. The height adds the title
        // band and 30 pixels for the scale bar: a 60 by 40 room gives 980 by 740.
        const double longest = std::max({p_.room.width, p_.room.height, 1.0});
        scale_ = MAP_PIXELS / longest;
        map_width_ = p_.room.width * scale_ + 2 * MARGIN;
        map_height_ = p_.room.height * scale_ + 2 * MARGIN + TITLE + 30.0;
    }

    // Elements are painted in this order, so later ones lie on top: the player's marks cover
    // agents and triggers. The legend comes last because its height depends on the trigger count.
    std::string draw() {
        std::ostringstream body;
        room(body);
        floors(body);
        paths(body);
        agents(body);
        triggers(body);
        player(body);
        scale_bar(body);
        const double legend_height = legend(body);
        const double width = map_width_ + LEGEND_WIDTH;
        // The image is as tall as the taller of the map and the legend.
        const double height = std::max(map_height_, legend_height);
        std::ostringstream svg;
        svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << num(width)
            << "\" height=\"" << num(height) << "\" viewBox=\"0 0 " << num(width) << " "
            << num(height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
            << "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" << num(width) << "\" height=\""
            << num(height) << "\" fill=\"#ffffff\"/>\n"
            << "<text class=\"title\" x=\"" << MARGIN << "\" y=\"" << 24
            << "\" font-size=\"18\" font-weight=\"bold\">" << xml_escaped(p_.level_name)
            << "</text>\n"
            << body.str() << "</svg>\n";
        return svg.str();
    }

  private:
    double x(double world) const { return MARGIN + (world - p_.room.x) * scale_; }
    // Flips y: the room's top edge (y + height) lands just below the title, and larger world y
    // goes up the screen.
    double y(double world) const {
        return MARGIN + TITLE + (p_.room.y + p_.room.height - world) * scale_;
    }
    std::string point(Pair at) const { return num(x(at.x)) + "," + num(y(at.y)); }
    std::string points(const std::vector<Pair>& line) const {
        std::string text;
        for (const Pair& at : line) text += (text.empty() ? "" : " ") + point(at);
        return text;
    }

    void label(std::ostream& out, const char* cls, Pair at, double dx, double dy,
               const std::string& text) const {
        out << "<text class=\"" << cls << "\" x=\"" << num(x(at.x) + dx) << "\" y=\""
            << num(y(at.y) + dy) << "\">" << xml_escaped(text) << "</text>\n";
    }

    void room(std::ostream& out) const {
        // An SVG rect's y is its top edge, which is the world rectangle's y + height after the
        // flip.
        out << "<rect class=\"room\" x=\"" << num(x(p_.room.x)) << "\" y=\""
            << num(y(p_.room.y + p_.room.height)) << "\" width=\"" << num(p_.room.width * scale_)
            << "\" height=\"" << num(p_.room.height * scale_) << "\" fill=\""
            << ground_colour(p_.room_ground)
            << "\" fill-opacity=\"0.25\" stroke=\"#404040\" stroke-width=\"2\"/>\n";
    }

    void floors(std::ostream& out) const {
        for (const RunPicture::Floor& floor : p_.floors) {
            const LevelRect& r = floor.rect;
            out << "<rect class=\"floor\" x=\"" << num(x(r.x)) << "\" y=\""
                << num(y(r.y + r.height)) << "\" width=\"" << num(r.width * scale_)
                << "\" height=\"" << num(r.height * scale_) << "\" fill=\""
                << ground_colour(floor.ground)
                << "\" fill-opacity=\"0.6\" stroke=\"#606060\" stroke-width=\"1\"/>\n";
            std::string ground = floor.ground.empty() ? "room's ground" : floor.ground;
            // Placed just inside the floor's top-left corner.
            label(out, "floor-label", {r.x, r.y + r.height}, 3, 12,
                  floor.name + " (" + ground + ")");
        }
    }

    void paths(std::ostream& out) const {
        for (const auto& [name, line] : p_.paths) {
            // An empty path has no front() to label.
            if (line.empty()) continue;
            out << "<polyline class=\"path\" points=\"" << points(line)
                << "\" fill=\"none\" stroke=\"" << object_type_colour("Path")
                << "\" stroke-width=\"2\" stroke-dasharray=\"8,4\"/>\n";
            label(out, "path-label", line.front(), 4, -4, "path " + name);
        }
    }

    // A symbol per kind: circle for sounds, diamond for collectibles, triangle for monsters,
    // square for dilemmas, a plus for anything else.
    void symbol(std::ostream& out, const RunPicture::Agent& agent, Pair at) const {
        const std::string colour(object_type_colour(agent.type));
        const double cx = x(at.x), cy = y(at.y), s = 7.0;
        // Corners are pixel offsets from the symbol's centre; screen y runs down, so {0, -s} is
        // above it.
        auto polygon = [&](std::initializer_list<Pair> corners) {
            out << "<polygon class=\"symbol\" points=\"";
            for (const Pair& c : corners) out << num(cx + c.x) << "," << num(cy + c.y) << " ";
            out << "\" fill=\"" << colour << "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
        };
        if (agent.type == "Sound") {
            out << "<circle class=\"symbol\" cx=\"" << num(cx) << "\" cy=\"" << num(cy) << "\" r=\""
                << s << "\" fill=\"" << colour << "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
        } else if (agent.type == "Collectible") {
            polygon({{0, -s}, {s, 0}, {0, s}, {-s, 0}});
        } else if (agent.type == "Monster" || agent.type == "ForgetfulMan") {
            polygon({{0, -s}, {s, s}, {-s, s}});
        } else if (agent.type == "Dilemma") {
            polygon({{-s, -s}, {s, -s}, {s, s}, {-s, s}});
        } else {
            // A plus outline of twelve corners: arms 4 pixels wide reaching 7 pixels out.
            polygon({{-2, -s},
                     {2, -s},
                     {2, -2},
                     {s, -2},
                     {s, 2},
                     {2, 2},
                     {2, s},
                     {-2, s},
                     {-2, 2},
                     {-s, 2},
                     {-s, -2},
                     {-2, -2}});
        }
    }

    void agents(std::ostream& out) const {
        for (const RunPicture::Agent& agent : p_.agents) {
            const std::string colour(object_type_colour(agent.type));
            // Ring, symbol and label sit at the agent's start, not where it ended. The track is
            // never empty, because level_loaded always adds the start.
            const Pair at = agent.track.front();
            out << "<g class=\"agent\" data-type=\"" << xml_escaped(agent.type) << "\" data-name=\""
                << xml_escaped(agent.name) << "\">\n";
            // A zero, negative or infinite radius gets no ring.
            if (agent.collide_radius > 0 && std::isfinite(agent.collide_radius)) {
                out << "<circle class=\"radius\" cx=\"" << num(x(at.x)) << "\" cy=\""
                    << num(y(at.y)) << "\" r=\"" << num(agent.collide_radius * scale_)
                    << "\" fill=\"none\" stroke=\"" << colour
                    << "\" stroke-width=\"1\" stroke-dasharray=\"3,3\"/>\n";
            }
            // A single-point track means the agent never moved far enough to record a move.
            if (agent.track.size() > 1) {
                out << "<polyline class=\"track\" points=\"" << points(agent.track)
                    << "\" fill=\"none\" stroke=\"" << colour
                    << "\" stroke-width=\"2\" stroke-opacity=\"0.6\"/>\n";
            }
            symbol(out, agent, at);
            label(out, "agent-label", at, 9, -6, agent.name + " (" + agent.type + ")");
            for (const RunPicture::Mark& change : agent.states) {
                out << "<rect class=\"state-change\" x=\"" << num(x(change.at.x) - 4) << "\" y=\""
                    << num(y(change.at.y) - 4) << "\" width=\"8\" height=\"8\" fill=\"#ffffff\" "
                    << "stroke=\"" << colour << "\" stroke-width=\"2\"/>\n";
                label(out, "state-label", change.at, 6, 12, seconds(change.t) + " " + change.text);
            }
            out << "</g>\n";
        }
    }

    // Marks at the same place are set side by side, left of the labels.
    void triggers(std::ostream& out) const {
        // Counts the marks already placed at each screen position, rounded to whole pixels.
        std::map<std::pair<long, long>, int> taken;
        int number = 0;
        for (const RunPicture::Mark& mark : p_.triggers) {
            ++number;
            const double mx = x(mark.at.x), my = y(mark.at.y);
            int& before = taken[{std::lround(mx), std::lround(my)}];
            // Eight marks fit in a row running left from the spot, then a new row starts 16 pixels
            // higher. The first sits at (mx-14, my-10), the second at mx-30, and the ninth starts
            // again at mx-14, 16 pixels higher.
            const double cx = mx - 14.0 - 16.0 * (before % 8), cy = my - 16.0 * (before / 8) - 10.0;
            ++before;
            out << "<g class=\"trigger\" data-number=\"" << number << "\">"
                << "<circle cx=\"" << num(cx) << "\" cy=\"" << num(cy) << "\" r=\"8\" fill=\""
                << TRIGGER << "\" stroke=\"#000000\" stroke-width=\"1\"/>"
                << "<text x=\"" << num(cx) << "\" y=\"" << num(cy + 4)
                << "\" font-size=\"10\" text-anchor=\"middle\">" << number << "</text></g>\n";
        }
    }

    void player(std::ostream& out) const {
        // One line from the start through every step in order; it stays blue throughout, and only
        // the step dots show running.
        std::vector<Pair> walked;
        if (p_.start) walked.push_back(*p_.start);
        for (const RunPicture::Step& step : p_.steps) walked.push_back(step.at);
        if (walked.size() > 1) {
            out << "<polyline class=\"player-path\" points=\"" << points(walked)
                << "\" fill=\"none\" stroke=\"" << WALKING << "\" stroke-width=\"2\"/>\n";
        }
        if (p_.start) {
            out << "<circle class=\"start\" cx=\"" << num(x(p_.start->x)) << "\" cy=\""
                << num(y(p_.start->y)) << "\" r=\"9\" fill=\"none\" stroke=\""
                << object_type_colour("Player") << "\" stroke-width=\"2\"/>\n";
            label(out, "start-label", *p_.start, 11, 4, "start");
        }
        for (const RunPicture::Step& step : p_.steps) {
            // data-t is written with the stream's default formatting rather than num, so it keeps
            // more of the level time.
            out << "<circle class=\"step\" data-t=\"" << step.t << "\" data-state=\""
                << xml_escaped(step.state) << "\" cx=\"" << num(x(step.at.x)) << "\" cy=\""
                << num(y(step.at.y)) << "\" r=\"4\" fill=\""
                << (step.state == "running" ? RUNNING : WALKING) << "\"/>\n";
        }
        for (const RunPicture::Mark& trip : p_.trips) {
            const double cx = x(trip.at.x), cy = y(trip.at.y);
            out << "<path class=\"trip\" d=\"M" << num(cx - 7) << "," << num(cy - 7) << " L"
                << num(cx + 7) << "," << num(cy + 7) << " M" << num(cx + 7) << "," << num(cy - 7)
                << " L" << num(cx - 7) << "," << num(cy + 7) << "\" stroke=\"" << TRIP
                << "\" stroke-width=\"3\"/>\n";
        }
        if (p_.ending) end_marker(out, *p_.ending);
    }

    // A ring with a line toward the final bearing (0 along +x, counter-clockwise).
    void end_marker(std::ostream& out, const RunPicture::Ending& end) const {
        const double cx = x(end.at.x), cy = y(end.at.y);
        // Degrees to radians. The sine is subtracted because screen y runs down, so a
        // counter-clockwise bearing in the world stays counter-clockwise on screen.
        const double angle = end.bearing * 3.14159265358979323846 / 180.0;
        out << "<g class=\"end\"><circle cx=\"" << num(cx) << "\" cy=\"" << num(cy)
            << "\" r=\"10\" fill=\"none\" stroke=\"#000000\" stroke-width=\"3\"/>"
            << "<line x1=\"" << num(cx) << "\" y1=\"" << num(cy) << "\" x2=\""
            << num(cx + 20 * std::cos(angle)) << "\" y2=\"" << num(cy - 20 * std::sin(angle))
            << "\" stroke=\"#000000\" stroke-width=\"3\"/></g>\n";
        label(out, "end-label", end.at, 13, 16, "end (" + end.state + ")");
    }

    void scale_bar(std::ostream& out) const {
        // The bar is sized from the room's width alone.
        const double units = scale_bar_units(p_.room.width);
        // Sits inside the 30-pixel band the constructor added below the room.
        const double left = MARGIN, top = map_height_ - 24.0;
        const double right = left + units * scale_;
        out << "<g class=\"scale-bar\"><line x1=\"" << num(left) << "\" y1=\"" << num(top)
            << "\" x2=\"" << num(right) << "\" y2=\"" << num(top)
            << "\" stroke=\"#000000\" stroke-width=\"3\"/>"
            << "<text x=\"" << num(right + 8) << "\" y=\"" << num(top + 4) << "\">"
            << shortest_number_text(units) << " level units</text></g>\n";
    }

    // Returns the bottom of its last line plus the margin, which draw uses as the legend's height.
    // The lines start at y 70; five lines and a half-line gap put the trigger header at 158. With
    // three triggers, the function returns 262.
    double legend(std::ostream& out) const {
        double line_y = MARGIN + TITLE;
        const double left = map_width_;
        auto line = [&](const std::string& text, const char* colour = "#000000") {
            out << "<text x=\"" << num(left) << "\" y=\"" << num(line_y) << "\" fill=\"" << colour
                << "\">" << xml_escaped(text) << "</text>\n";
            line_y += LINE;
        };
        out << "<g class=\"legend\">\n";
        line("Player: start ring, steps (blue walking, pink running), red cross: trip,");
        line("black ring: final position and facing.");
        line("Agents: circle sound, diamond collectible, triangle monster, square dilemma;");
        line("dashed ring: collide radius; line: where it went; box: monster state change.");
        line("Orange dashes: paths. Floors coloured by ground. World y runs up.");
        line_y += LINE / 2;
        // Entries are numbered from 1 in the same order as triggers() numbers the marks, so each
        // number names the same trigger on the map.
        line("Triggers fired (" + std::to_string(p_.triggers.size()) + "):");
        int number = 0;
        for (const RunPicture::Mark& mark : p_.triggers) {
            ++number;
            out << "<text class=\"trigger-entry\" x=\"" << num(left) << "\" y=\"" << num(line_y)
                << "\">" << number << ". " << seconds(mark.t) << "  "
                << xml_escaped(shortened(mark.text, LEGEND_TEXT)) << "</text>\n";
            line_y += LINE;
        }
        out << "</g>\n";
        return line_y + MARGIN;
    }

    // A reference to the picture: a Drawing must not outlive it, which svg() ensures by using a
    // temporary.
    const RunPicture& p_;
    double scale_ = 1.0;
    double map_width_ = 0.0;
    double map_height_ = 0.0;
};

}  // namespace

// Draws afresh on every call; nothing is cached.
std::string RunPicture::svg() const {
    return Drawing(*this).draw();
}

}  // namespace moravel
